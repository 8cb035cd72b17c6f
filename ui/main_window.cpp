#include "ui/main_window.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "codecs/codecs.h"
#include "codecs/text.h"
#include "ui/qt_text.h"
#include "ui/text_box.h"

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

// A text box of the window: exactly `kTextLines` lines of `kTextColumns`
// characters of its fixed-pitch font, without scroll bars. Tab moves the
// focus on, as everywhere else in the window, so keyboard users are never
// caught in a box; pasted tab characters are kept.
TextBox* make_text_box(QWidget& frame, const char* name) {
  auto* const box = new TextBox(&frame);
  box->setObjectName(QString::fromLatin1(name));
  box->setFixedSize(box->sizeForText(kTextColumns, kTextLines));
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
void add_panel(QTabWidget& notebook, QWidget& root, const Panel& panel) {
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
  TextBox* const entry = make_text_box(*frame, panel.entry);
  add_cell(*grid, 1, entry, Qt::AlignHCenter, kCellPadding);
  QComboBox* const choice = make_method_box(*frame, panel);
  add_cell(*grid, 2, choice, Qt::AlignHCenter, kCellPadding);
  QPushButton* const button = make_button(*frame, root, panel);
  add_cell(*grid, 3, button, Qt::AlignHCenter, kButtonPadding);
  QLabel* const output_label = make_label(*frame, panel.output_label, panel.output_label_text);
  add_cell(*grid, 4, output_label, Qt::AlignLeft, kCellPadding);
  TextBox* const output = make_text_box(*frame, panel.output);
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

// The shared part of both handlers. The input is read where the box keeps
// it and the result moves into the output box: no copy of either is made.
void convert(QWidget& root, const Panel& panel,
             std::u32string (*dispatch)(std::u32string_view, std::u32string_view)) {
  const auto& entry = find_widget<TextBox>(root, panel.entry);
  const auto& choice = find_widget<QComboBox>(root, panel.choice);
  auto& output = find_widget<TextBox>(root, panel.output);
  std::u32string result = dispatch(to_text(choice.currentText()), trim(entry.text()));
  output.setText(std::move(result));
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

  add_panel(*notebook, *root, kEncodingPanel);
  add_panel(*notebook, *root, kDecodingPanel);
  notebook->setCurrentIndex(0);
  // The window opens ready for typing the text to encode.
  find_widget<TextBox>(*root, kEncodingPanel.entry).setFocus();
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
