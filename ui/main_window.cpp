#include "ui/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringView>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include "codecs/codecs.h"
#include "codecs/text.h"
#include "ui/qt_text.h"

namespace scrivane {

namespace {

// Every text box shows this many lines of this many characters.
constexpr int kTextLines = 5;
constexpr int kTextColumns = 40;

// Padding around each widget in its grid cell, in pixels: 10 to the left and
// right, 5 above and below; the buttons have 10 all round.
constexpr QMargins kCellPadding{10, 5, 10, 5};
constexpr QMargins kButtonPadding{10, 10, 10, 10};
// Extra room inside a button on either side of its text.
constexpr int kButtonTextPadding = 20;

// What tells the two panels apart.
struct Panel {
  const char* frame;
  const char* tab_text;
  const char* input_label;
  const char* input_label_text;
  const char* entry;
  const char* choice;
  const char* choice_accessible_name;
  const char* button;
  const char* button_text;
  const char* button_accessible_description;
  const char* output_label;
  const char* output_label_text;
  const char* output;
  const char* output_accessible_description;
  Direction direction;
  void (*handler)(QWidget&);
};

/* clang-format off */
constexpr Panel kEncodingPanel{
    "encode_frame", "Encoding",
    "input_label", "Enter text to encode:", "input_entry",
    "encode_choice", "Encoding method",
    "encode_button", "Encode", "Encodes the entered text with the chosen method",
    "result_label", "Encoded text:", "result_text", "Holds the result of the encoding",
    Direction::encoding, encode_text,
};
constexpr Panel kDecodingPanel{
    "decode_frame", "Decoding",
    "decode_label", "Enter text to decode:", "decode_entry",
    "decode_choice", "Decoding method",
    "decode_button", "Decode", "Decodes the entered text with the chosen method",
    "decoded_label", "Decoded text:", "decoded_text_widget", "Holds the result of the decoding",
    Direction::decoding, decode_text,
};
/* clang-format on */

const Panel& panel_of(Direction direction) {
  return direction == Direction::encoding ? kEncodingPanel : kDecodingPanel;
}

// The widget of type T named `name` inside `root`.
template <typename T>
T& find_widget(const QWidget& root, const char* name) {
  T* const widget = root.findChild<T*>(QString::fromLatin1(name));
  if (widget == nullptr) {
    throw std::logic_error(std::string("the window has no widget named ") + name);
  }
  return *widget;
}

// The program's icon from the desktop's icon theme, where the installed
// program put it (and where a theme may draw its own); else the same drawing
// built into the program.
QIcon window_icon() {
  QIcon built_in;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    built_in.addFile(QStringLiteral(":/icons/%1x%1/org.scrivane.Scrivane.png").arg(size));
  }
  return QIcon::fromTheme(QStringLiteral("org.scrivane.Scrivane"), built_in);
}

// Puts `widget` into row `row` of the one-column `grid`, inside a cell of its
// own that holds the padding, since a grid pads all its cells alike.
void add_cell(QGridLayout& grid, int row, QWidget* widget, Qt::Alignment alignment,
              QMargins padding) {
  auto* const cell = new QVBoxLayout;
  cell->setContentsMargins(padding);
  cell->addWidget(widget, 0, alignment);
  grid.addLayout(cell, row, 0);
}

QLabel* make_label(QWidget& frame, const char* name, const char* text) {
  auto* const label = new QLabel(QString::fromUtf8(text), &frame);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// The positions of the glyphs of one line of `text` in `font`, run by run.
QList<QList<QPointF>> glyph_positions(const QString& text, const QFont& font,
                                      QList<QList<quint32>>& glyphs) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QList<QList<QPointF>> positions;
  glyphs.clear();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    positions.append(run.positions());
    glyphs.append(run.glyphIndexes());
  }
  return positions;
}

// The fixed-pitch font of the text boxes. Shaping a long line of Latin text
// is most of the cost of showing it, and for most fixed-pitch fonts it changes
// nothing: they have no ligatures and no kerning. When the font gives the same
// glyphs at the same places without shaping, for a line of the pairs and runs
// that ligatures and kerning are made for, Qt is told to leave shaping out
// where the script does not need it; a font that does join or kern them keeps
// its full shaping.
QFont text_box_font() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  QFont unshaped = font;
  unshaped.setStyleStrategy(
      static_cast<QFont::StyleStrategy>(font.styleStrategy() | QFont::PreferNoShaping));
  const QString probe = QStringLiteral(
      "fi fl ff ffi ffl ft st ct Th -> => <- <= >= == != === !== := :: ... .. -- --- ++ ** "
      "/* */ // <!-- --> |> <| <> ## www && || ?? !! 0x 0b 1/2 AV AW AY Av Aw Ay LT LV LY "
      "P. T. To Ta Te Tr V. Va Ve W. Wa We Y. Ya Yo ff.");
  QList<QList<quint32>> shaped_glyphs;
  QList<QList<quint32>> unshaped_glyphs;
  const QList<QList<QPointF>> shaped = glyph_positions(probe, font, shaped_glyphs);
  const QList<QList<QPointF>> plain = glyph_positions(probe, unshaped, unshaped_glyphs);
  return shaped == plain && shaped_glyphs == unshaped_glyphs ? unshaped : font;
}

// A plain multi-line text box that shows exactly `kTextLines` lines of
// `kTextColumns` characters of its fixed-pitch font, without scroll bars.
QPlainTextEdit* make_text_box(QWidget& frame, const char* name, const QFont& font) {
  auto* const box = new QPlainTextEdit(&frame);
  box->setObjectName(QString::fromLatin1(name));
  box->setFont(font);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Breaking a line only between words costs time quadratic in the length of
  // a word, and one Base64 or Hexadecimal result can be a single long word.
  box->setWordWrapMode(QTextOption::WrapAnywhere);
  // Tab moves the focus on, as everywhere else in the window, so keyboard
  // users are never caught in a box; pasted tab characters are kept.
  box->setTabChangesFocus(true);

  // A plain text document's line is as tall as the font's ascent, descent
  // and leading together, rounded up to whole pixels (QTextLine::height), and
  // the document keeps its margin on every side inside the frame. Digits are
  // as wide as any character of a fixed-pitch font. Qt starts to scroll when
  // the last line comes within one pixel of the bottom margin, so that pixel
  // is added.
  const QFontMetricsF metrics(box->font());
  const qreal line_height =
      std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading()));
  const qreal margin = box->document()->documentMargin();
  const int frame_width = box->frameWidth();
  const int width = static_cast<int>(
      std::ceil(kTextColumns * metrics.horizontalAdvance(QLatin1Char('0')) + 2 * margin));
  const int height = static_cast<int>(std::ceil(kTextLines * line_height + 2 * margin)) + 1;
  box->setFixedSize(width + 2 * frame_width, height + 2 * frame_width);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

// An editable method box holding the catalogue's names in order and showing
// the first. What it reads back is exactly what the user typed: no completer
// turns "morse" into "Morse", and Return adds nothing to the list.
QComboBox* make_method_box(QWidget& frame, const Panel& panel) {
  auto* const choice = new QComboBox(&frame);
  choice->setObjectName(QString::fromLatin1(panel.choice));
  choice->setEditable(true);
  choice->setInsertPolicy(QComboBox::NoInsert);
  choice->setCompleter(nullptr);
  for (const std::u32string& name : method_names()) {
    choice->addItem(to_qstring(name));
  }
  choice->setCurrentIndex(0);
  // Where the toolkit speaks a combo box's value as its name and looks for a
  // label beside it (on X11, through AT-SPI), the focused text field inside
  // carries the name.
  choice->setAccessibleName(QString::fromUtf8(panel.choice_accessible_name));
  choice->lineEdit()->setAccessibleName(QString::fromUtf8(panel.choice_accessible_name));
  return choice;
}

QPushButton* make_button(QWidget& frame, QWidget& root, const Panel& panel) {
  auto* const button = new QPushButton(QString::fromUtf8(panel.button_text), &frame);
  button->setObjectName(QString::fromLatin1(panel.button));
  button->setAccessibleDescription(QString::fromUtf8(panel.button_accessible_description));

  // As wide as the style makes a button whose text is wider by the padding.
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
  const QSize padded = button->style()->sizeFromContents(
      QStyle::CT_PushButton, &option, text + QSize(2 * kButtonTextPadding, 0), button);
  button->setMinimumWidth(padded.width());

  QObject::connect(button, &QPushButton::clicked, &root,
                   [&root, direction = panel.direction, handler = panel.handler]() noexcept {
                     run_reporting(root, direction, handler);
                   });
  return button;
}

// Builds one panel, rows 0 to 5 top to bottom, on a new page of `notebook`.
void add_panel(QTabWidget& notebook, QWidget& root, const Panel& panel, const QFont& text_font) {
  auto* const frame = new QWidget;
  frame->setObjectName(QString::fromLatin1(panel.frame));
  notebook.addTab(frame, QString::fromUtf8(panel.tab_text));

  auto* const grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // No row or column stretches: in a larger page the panel keeps its
  // natural size at the top, centred across.
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  QLabel* const input_label = make_label(*frame, panel.input_label, panel.input_label_text);
  add_cell(*grid, 0, input_label, Qt::AlignLeft, kCellPadding);
  QPlainTextEdit* const entry = make_text_box(*frame, panel.entry, text_font);
  add_cell(*grid, 1, entry, Qt::AlignHCenter, kCellPadding);
  QComboBox* const choice = make_method_box(*frame, panel);
  add_cell(*grid, 2, choice, Qt::AlignHCenter, kCellPadding);
  QPushButton* const button = make_button(*frame, root, panel);
  add_cell(*grid, 3, button, Qt::AlignHCenter, kButtonPadding);
  QLabel* const output_label = make_label(*frame, panel.output_label, panel.output_label_text);
  add_cell(*grid, 4, output_label, Qt::AlignLeft, kCellPadding);
  QPlainTextEdit* const output = make_text_box(*frame, panel.output, text_font);
  output->setAccessibleDescription(QString::fromUtf8(panel.output_accessible_description));
  add_cell(*grid, 5, output, Qt::AlignHCenter, kCellPadding);

  // A label names the box below it for assistive tools. The texts carry no
  // mnemonic, so the buddies add no keyboard shortcut.
  input_label->setBuddy(entry);
  output_label->setBuddy(output);

  QWidget::setTabOrder(entry, choice);
  QWidget::setTabOrder(choice, button);
  QWidget::setTabOrder(button, output);
}

// The line breaks of a text: line feeds, and the other units that the
// document starts a new block at, carriage returns and U+2029.
struct LineBreaks {
  std::size_t line_feeds = 0;
  std::size_t others = 0;

  // Whether there are none: the text is one line, as most results of the
  // encoders are.
  [[nodiscard]] bool none() const noexcept { return line_feeds == 0 && others == 0; }
};

// The line breaks among the `count` UTF-16 units at `units`. One pass without
// a branch, which turns into vector code; built for AVX-512, AVX2 and any
// x86-64, picked by glibc (an ifunc) when the program loads.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
LineBreaks
count_line_breaks(const char16_t* units, std::size_t count) noexcept {
  // Counted a block at a time in 32-bit lanes, which vectorise well.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  LineBreaks breaks;
  for (std::size_t begin = 0; begin < count; begin += kBlock) {
    const std::size_t end = std::min(count, begin + kBlock);
    std::uint32_t line_feeds = 0;
    std::uint32_t others = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const char32_t c = units[i];
      line_feeds += c == u'\n' ? 1 : 0;
      others += (c == u'\r' || c == QChar::ParagraphSeparator) ? 1 : 0;
    }
    breaks.line_feeds += line_feeds;
    breaks.others += others;
  }
  return breaks;
}

// Qt's text boxes do not survive running out of memory: laying out a long
// line writes through the null pointer of an allocation that failed, and a
// failure halfway through replacing a box's text leaves the box empty. So the
// memory that showing `text` takes is asked for, and given back, before the
// box is touched; when it is not there, `std::bad_alloc` ends the conversion
// as any failed allocation does, and the box keeps what it shows. `breaks`
// are the line breaks of `text`.
void ensure_room_to_show(QStringView text, const LineBreaks& breaks) {
  // Measured with Qt 6.4: the document takes up to 8 bytes per UTF-16 unit,
  // and laying out a paragraph briefly takes up to 40 more per unit of it.
  // Paragraphs end where the document starts a new block.
  constexpr std::size_t kDocumentBytesPerUnit = 8;
  constexpr std::size_t kLayoutBytesPerUnit = 40;
  std::size_t longest = 0;
  if (breaks.none()) {
    longest = static_cast<std::size_t>(text.size());
  } else if (breaks.others == 0) {
    // The usual case of several lines, line feeds only: Qt's searches for one
    // character, which go many units at a time, find the ends of the lines.
    qsizetype begin = 0;
    for (;;) {
      const qsizetype end = text.indexOf(u'\n', begin);
      longest = std::max(longest, static_cast<std::size_t>((end < 0 ? text.size() : end) - begin));
      if (end < 0) {
        break;
      }
      begin = end + 1;
    }
  } else {
    std::size_t current = 0;
    for (const QChar c : text) {
      if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator) {
        longest = std::max(longest, current);
        current = 0;
      } else {
        ++current;
      }
    }
    longest = std::max(longest, current);
  }
  const std::size_t bytes =
      kDocumentBytesPerUnit * static_cast<std::size_t>(text.size()) + kLayoutBytesPerUnit * longest;
  // A direct call of the allocation function, which, unlike a new-expression,
  // the compiler may not leave out.
  void* const room = ::operator new(bytes, std::nothrow);
  if (room == nullptr) {
    throw std::bad_alloc();
  }
  ::operator delete(room);
}

// Shows `text`, whose line breaks are `breaks`, in `box`: the text replaces
// everything, the undo history is cleared, the document counts as
// unmodified, and the cursor is at the start with the view scrolled to it.
// QPlainTextEdit::setPlainText does all that, and in the same edit also
// gives the whole new text the character format at the cursor, one more
// pass over every line; in a plain box that is the format the text is
// inserted with anyway. For a text of many lines, setting the document's
// text and then moving the cursor to the start leaves that pass out and
// shows the text about a tenth sooner. But the cursor is at the end of the
// text until it moves, and moving it works out where it was, which takes Qt
// through the whole last line once more: for a text of one long line,
// setPlainText is quicker.
void show_text(QPlainTextEdit& box, const QString& text, const LineBreaks& breaks) {
  if (breaks.none()) {
    box.setPlainText(text);
    return;
  }
  QTextDocument& document = *box.document();
  document.setPlainText(text);
  document.setModified(false);
  box.moveCursor(QTextCursor::Start);
}

// The shared part of both handlers.
void convert(QWidget& root, const Panel& panel,
             std::u32string (*dispatch)(std::u32string_view, std::u32string_view)) {
  const auto& entry = find_widget<QPlainTextEdit>(root, panel.entry);
  const auto& choice = find_widget<QComboBox>(root, panel.choice);
  auto& output = find_widget<QPlainTextEdit>(root, panel.output);

  // The input's and the result's code points are given back as soon as they
  // are done with, so that the box can have their memory for showing the
  // result: a long text takes several times its size in there.
  QString shown;
  {
    std::u32string result;
    {
      const BoxText input = read_text(entry);
      const std::u32string method = to_text(choice.currentText());
      result = dispatch(method, trim(input.view()));
    }
    shown = to_qstring(result);
  }
  const QStringView units(shown);
  const LineBreaks breaks =
      count_line_breaks(units.utf16(), static_cast<std::size_t>(units.size()));
  ensure_room_to_show(shown, breaks);
  show_text(output, shown, breaks);
}

// Writes one diagnostic line with stdio alone, so that it also works when
// memory has run out.
void report_failure(const std::string& method, Direction direction, const char* reason) noexcept {
  std::fputs("scrivane: ", stderr);
  std::fputs(method.c_str(), stderr);
  std::fputs(direction == Direction::encoding ? " encoding failed: " : " decoding failed: ",
             stderr);
  std::fputs(reason, stderr);
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<QWidget> build_main_window() {
  // A main window, unlike a bare widget, is announced to assistive tools as
  // a window (a frame, in AT-SPI's terms).
  auto root = std::make_unique<QMainWindow>();
  root->setObjectName(QStringLiteral("root"));
  root->setWindowTitle(QStringLiteral("Scrivane"));
  root->setWindowIcon(window_icon());

  auto* const notebook = new QTabWidget;
  notebook->setObjectName(QStringLiteral("notebook"));
  root->setCentralWidget(notebook);

  // One font for all four text boxes, probed once.
  const QFont text_font = text_box_font();
  add_panel(*notebook, *root, kEncodingPanel, text_font);
  add_panel(*notebook, *root, kDecodingPanel, text_font);
  notebook->setCurrentIndex(0);
  // The window opens ready for typing the text to encode.
  find_widget<QPlainTextEdit>(*root, kEncodingPanel.entry).setFocus();
  return root;
}

void encode_text(QWidget& root) {
  convert(root, kEncodingPanel, encode_dispatch);
}

void decode_text(QWidget& root) {
  convert(root, kDecodingPanel, decode_dispatch);
}

void run_reporting(QWidget& root, Direction direction, void (*handler)(QWidget&)) noexcept {
  // The method is put into its diagnostic form before the conversion runs,
  // so that running out of memory can still be reported in full.
  std::string method;
  try {
    const auto* const choice =
        root.findChild<const QComboBox*>(QString::fromLatin1(panel_of(direction).choice));
    if (choice != nullptr) {
      method = escape_for_diagnostic(to_text(choice->currentText()));
    }
    handler(root);
  } catch (const std::bad_alloc&) {
    report_failure(method, direction, "out of memory");
  } catch (const std::exception& error) {
    report_failure(method, direction, error.what());
  } catch (...) {
    report_failure(method, direction, "unknown error");
  }
}

}  // namespace scrivane
