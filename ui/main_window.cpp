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

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringView>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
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

// A result up to this many characters long is announced whole; a longer one
// by as many characters as this, then its length.
constexpr std::size_t kAnnouncedWhole = 60;
constexpr std::size_t kAnnouncedStart = 40;

// The object names of the status bar's message and of its announcer.
constexpr char kStatusMessage[] = "status_message";
constexpr char kAnnouncer[] = "status_announcer";

// What tells the two panels apart.
struct Panel {
  const char* frame;
  const char* tab_text;
  const char* input_label;
  const char* input_label_text;
  const char* entry;
  const char* choice;
  const char* choice_label;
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
    "encode_choice", "encode_choice_label", "Encoding method",
    "encode_button", "Encode", "Encodes the entered text with the chosen method",
    "result_label", "Encoded text:", "result_text", "Holds the result of the encoding",
    Direction::encoding, encode_text,
};
constexpr Panel kDecodingPanel{
    "decode_frame", "Decoding",
    "decode_label", "Enter text to decode:", "decode_entry",
    "decode_choice", "decode_choice_label", "Decoding method",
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
  // Where the toolkit speaks a combo box's value as its name (on X11, through
  // AT-SPI), screen readers name the box by the label that labels it, and
  // the focused text field inside carries the name too. The label is never
  // shown: the panel names its method box by its place alone.
  const QString name = QString::fromUtf8(panel.choice_accessible_name);
  choice->setAccessibleName(name);
  choice->lineEdit()->setAccessibleName(name);
  auto* const label = new QLabel(name);
  label->setObjectName(QString::fromLatin1(panel.choice_label));
  label->setParent(&frame);
  label->hide();
  label->setBuddy(choice);
  return choice;
}

QPushButton* make_button(QWidget& frame, QWidget& root, const Panel& panel) {
  auto* const button = new QPushButton(QString::fromUtf8(panel.button_text), &frame);
  button->setObjectName(QString::fromLatin1(panel.button));
  button->setAccessibleDescription(QString::fromUtf8(panel.button_accessible_description));
  // Return and Enter press a focused button, as Space does.
  button->setAutoDefault(true);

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
  // Assistive tools see the page as its tab, so that a screen reader names
  // the tab when the focus enters the page.
  frame->setAccessibleName(QString::fromUtf8(panel.tab_text));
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

// A scroll button of the notebook's tab bar. The toolkit lists both buttons
// among the bar's children after the tabs, also while they are hidden, as
// they are unless the tabs do not fit, and a screen reader then counts them
// with the tabs: "tab 2 of 4". A hidden button is therefore no child of the
// bar: it has no parent and no place among the tabs.
class TabScrollButtonAccessible final : public QAccessibleWidget {
 public:
  explicit TabScrollButtonAccessible(QWidget* button)
      : QAccessibleWidget(button, QAccessible::Button) {}

  [[nodiscard]] QAccessibleInterface* parent() const override {
    return widget()->isVisible() ? QAccessibleWidget::parent() : nullptr;
  }
};

// What assistive tools are told about some of the window's widgets, where
// the toolkit's own account misleads a screen reader:
// - The status bar's announcer is a notification, which screen readers
//   speak when it is shown, wherever the focus is; inside a status bar,
//   without saying "notification".
// - The notebook's stack of pages is only layout; as a "layered pane" a
//   screen reader names it each time the focus enters a page.
// - Each page is presented as its tab, so that the screen reader names the
//   tab when the focus moves into the page, also when a key switched tabs.
// - The tab bar's hidden scroll buttons are not counted among its tabs.
// The widgets carry their object names before anything asks for them.
QAccessibleInterface* accessible_of(const QString& class_name, QObject* object) {
  auto* const widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) {
    return nullptr;
  }
  if (class_name == QLatin1String("QToolButton") &&
      qobject_cast<QTabBar*>(widget->parentWidget()) != nullptr) {
    return new TabScrollButtonAccessible(widget);
  }
  if (class_name == QLatin1String("QWidget") && widget->objectName() == QLatin1String(kAnnouncer)) {
    return new QAccessibleWidget(widget, QAccessible::Notification);
  }
  if (class_name == QLatin1String("QStackedWidget") &&
      qobject_cast<QTabWidget*>(widget->parentWidget()) != nullptr) {
    return new QAccessibleWidget(widget, QAccessible::Client);
  }
  if (class_name == QLatin1String("QWidget") &&
      (widget->objectName() == QLatin1String(kEncodingPanel.frame) ||
       widget->objectName() == QLatin1String(kDecodingPanel.frame))) {
    return new QAccessibleWidget(widget, QAccessible::PageTab);
  }
  return nullptr;
}

// The status bar's message, which says why the last conversion failed and is
// empty after one that worked.
QLabel& status_message(const QWidget& root) {
  return find_widget<QLabel>(root, kStatusMessage);
}

// Puts `text` into the status bar's message. The toolkit sizes a main
// window's status bar by what a message would take on one long line, so a
// message of several lines would squeeze the page above it; its height is
// held for it instead, and the window grows where it must.
void set_status(QLabel& message, const QString& text) {
  message.setText(text);
  message.setMinimumHeight(text.isEmpty() ? 0 : message.heightForWidth(message.width()));
}

// Tells assistive tools `text` without moving the focus: the status bar's
// announcer, a notification that takes no room, is named by it and shown for
// an instant, which a screen reader speaks, and an alert is raised for the
// platforms that speak those. Hidden again, the announcer is not read with
// the status bar. An announcement that cannot be made, for want of memory,
// is left out: the conversion it tells of has been done all the same.
void announce(const QWidget& root, const QString& text) noexcept {
  try {
    auto& announcer = find_widget<QWidget>(root, kAnnouncer);
    announcer.setAccessibleName(text);
    announcer.show();
    QAccessibleEvent alert(&announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    announcer.hide();
  } catch (...) {
  }
}

// How a result is announced: whole when it is short, else its start and its
// length in characters.
QString result_announcement(std::u32string_view result) {
  if (result.empty()) {
    return QStringLiteral("The result is empty");
  }
  if (result.size() <= kAnnouncedWhole) {
    return to_qstring(result);
  }
  return QStringLiteral("%1\u2026 (%2 characters)")
      .arg(to_qstring(result.substr(0, kAnnouncedStart)))
      .arg(QLocale().toString(static_cast<qulonglong>(result.size())));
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
  QString announcement;
  {
    std::u32string result;
    {
      const BoxText input = read_text(entry);
      const std::u32string method = to_text(choice.currentText());
      result = dispatch(method, trim(input.view()));
    }
    shown = to_qstring(result);
    announcement = result_announcement(result);
  }
  const QStringView units(shown);
  const LineBreaks breaks =
      count_line_breaks(units.utf16(), static_cast<std::size_t>(units.size()));
  ensure_room_to_show(shown, breaks);
  show_text(output, shown, breaks);
  announce(root, announcement);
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

// The failure's line as the status bar shows it: the diagnostic without the
// program's name.
QString failure_message(const std::string& method, Direction direction, const char* reason) {
  return QString::fromStdString(method) +
         QLatin1String(direction == Direction::encoding ? " encoding failed: "
                                                        : " decoding failed: ") +
         QString::fromUtf8(reason);
}

// Shows `message` in the status bar and announces it. Showing it takes
// memory, which may have run out: then the line on standard error has to do.
void show_failure(const QWidget& root, const std::string& method, Direction direction,
                  const char* reason) noexcept {
  try {
    const QString message = failure_message(method, direction, reason);
    set_status(status_message(root), message);
    announce(root, message);
  } catch (...) {
  }
}

// The wait cursor over the whole program for as long as it lives.
struct BusyCursor {
  BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Ctrl+PageDown and Ctrl+Tab show the next tab, Ctrl+PageUp and
// Ctrl+Shift+Tab the previous one, from wherever the focus is in the window,
// and each comes round from the last tab to the first. When the focus was in
// the page it moves into the new page, where it last was.
void add_tab_keys(QWidget& root, QTabWidget& notebook) {
  const auto bind = [&root, &notebook](const QKeySequence& keys, int step) {
    auto* const shortcut = new QShortcut(keys, &root);
    // Nothing may reach the event loop: a tab that cannot be shown for want
    // of memory stays where it was.
    QObject::connect(shortcut, &QShortcut::activated, &notebook, [&notebook, step]() noexcept {
      try {
        const int count = notebook.count();
        notebook.setCurrentIndex((notebook.currentIndex() + step + count) % count);
      } catch (...) {
      }
    });
  };
  bind(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
  bind(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
  bind(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
  bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
}

}  // namespace

std::unique_ptr<QWidget> build_main_window() {
  // Before any widget exists, so that none is described the toolkit's way
  // first.
  static const bool factory_installed = [] {
    QAccessible::installFactory(accessible_of);
    return true;
  }();
  (void)factory_installed;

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
  add_tab_keys(*root, *notebook);

  // The status bar below the notebook holds the message of the last failure,
  // in as many lines as it takes, and nothing else; an empty one shows
  // nothing. The message is plain text: it quotes what the user typed.
  auto* const status_bar = new QStatusBar;
  status_bar->setObjectName(QStringLiteral("status_bar"));
  auto* const message = new QLabel;
  message->setObjectName(QString::fromLatin1(kStatusMessage));
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_bar->addWidget(message, 1);
  // What a screen reader is told of each outcome, failure or result, which
  // the message shows only for a failure.
  auto* const announcer = new QWidget;
  announcer->setObjectName(QString::fromLatin1(kAnnouncer));
  announcer->setParent(status_bar);
  announcer->setFixedSize(0, 0);
  announcer->hide();
  root->setStatusBar(status_bar);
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
    // The message of the last failure goes with the next conversion, and
    // comes back only if that fails too.
    if (auto* const message = root.findChild<QLabel*>(QString::fromLatin1(kStatusMessage))) {
      set_status(*message, QString());
    }
    const BusyCursor busy;
    handler(root);
  } catch (const std::bad_alloc&) {
    report_failure(method, direction, "out of memory");
    show_failure(root, method, direction, "out of memory");
  } catch (const std::exception& error) {
    report_failure(method, direction, error.what());
    show_failure(root, method, direction, error.what());
  } catch (...) {
    report_failure(method, direction, "unknown error");
    show_failure(root, method, direction, "unknown error");
  }
}

}  // namespace scrivane
