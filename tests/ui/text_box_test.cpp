// Tests of Scrivane's text box: that it keeps every code point it is given
// through every way in and out, that its paragraph index and its lazily
// worked-out line starts match what a fresh computation gives, that keys and
// the mouse do what they do in QPlainTextEdit (the same events are sent to
// both and the results compared), that very long texts show and edit, and
// what assistive tools read of it.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ui/line_layout.h"
#include "ui/qt_text.h"
#include "ui/text_box.h"
#include "ui/text_store.h"

namespace {

using scrivane::LineLayout;
using scrivane::Position;
using scrivane::TextBox;
using scrivane::TextStore;
using scrivane::to_qstring;
using scrivane::to_text;

// The code points of `text` in hexadecimal, for failure messages.
QString hex(std::u32string_view text) {
  QStringList values;
  for (const char32_t c : text.substr(0, 64)) {
    values << QString::number(static_cast<uint>(c), 16).toUpper();
  }
  if (text.size() > 64) {
    values << QStringLiteral("... (%1 code points)").arg(text.size());
  }
  return values.join(u' ');
}

#define COMPARE_TEXT(actual, expected) \
  QVERIFY2((actual) == (expected),     \
           qPrintable(QStringLiteral("got %1, expected %2").arg(hex(actual), hex(expected))))

// Keys go where the keyboard focus is, as they do from a real keyboard.
void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&widget, key, modifiers);
}

// A box shown in a window of its own, focused, the size the window gives it.
struct ShownBox {
  QWidget window;
  TextBox* box = nullptr;
  ShownBox() {
    auto* const layout = new QVBoxLayout(&window);
    box = new TextBox;
    box->setFixedSize(box->sizeHint());
    layout->addWidget(box);
    window.show();
    box->setFocus();
    QApplication::setActiveWindow(&window);
  }
};

// The paragraphs of `store` as [begin, content_end, end) triples.
std::vector<std::array<Position, 3>> paragraphs_of(const TextStore& store) {
  std::vector<std::array<Position, 3>> paragraphs;
  for (std::int64_t i = 0; i < store.paragraph_count(); ++i) {
    const scrivane::Paragraph p = store.paragraph(i);
    paragraphs.push_back({p.begin, p.content_end, p.end});
  }
  return paragraphs;
}

// Where two lists of line starts of `text` first differ, for a message.
QString first_different_line(std::u32string_view text, const std::vector<Position>& actual,
                             const std::vector<Position>& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
    ++i;
  }
  if (i == actual.size() && i == expected.size()) {
    return {};
  }
  const Position from = i > 0 ? actual[i - 1] : 0;
  const auto at = [](const std::vector<Position>& starts, std::size_t k) {
    return k < starts.size() ? QString::number(starts[k]) : QStringLiteral("none");
  };
  return QStringLiteral("line %1 starts at %2, not %3, after \"%4\"")
      .arg(i)
      .arg(at(actual, i), at(expected, i),
           to_qstring(text.substr(static_cast<std::size_t>(from), 90)));
}

// A QPlainTextEdit and a TextBox side by side, set up alike: same font,
// size, wrapping and Tab behaviour.
struct BoxPair {
  QWidget window;
  QPlainTextEdit* plain = nullptr;
  TextBox* box = nullptr;
  BoxPair() {
    auto* const layout = new QVBoxLayout(&window);
    box = new TextBox;
    box->setFixedSize(box->sizeHint());
    plain = new QPlainTextEdit;
    plain->setFont(box->font());
    plain->setFixedSize(box->sizeHint());
    plain->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain->setTabChangesFocus(true);
    layout->addWidget(plain);
    layout->addWidget(box);
    window.show();
  }
  // The text, caret and anchor of each, the caret and anchor in UTF-16.
  [[nodiscard]] QString plain_state() const {
    const QTextCursor cursor = plain->textCursor();
    return QStringLiteral("%1 | %2 %3")
        .arg(hex(to_text(plain->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'))))
        .arg(cursor.position())
        .arg(cursor.anchor());
  }
  [[nodiscard]] QString box_state() const {
    const TextStore& store = box->textStore();
    return QStringLiteral("%1 | %2 %3")
        .arg(hex(box->text()))
        .arg(store.utf16_offset(box->cursorPosition()))
        .arg(store.utf16_offset(box->anchorPosition()));
  }
};

// One user action of a differential case, written as a word: a key name
// with C- (Control) and S- (Shift) in front, 'text' typed (_ for a space),
// or a click at @column,row (a double click @@).
void act(QWidget& target, QWidget& viewport, const QString& action) {
  if (action.startsWith(u'\'')) {
    QTest::keyClicks(&target, action.mid(1, action.size() - 2).replace(u'_', u' '));
    return;
  }
  QString name = action;
  Qt::KeyboardModifiers modifiers;
  for (;;) {
    if (name.startsWith(QLatin1String("C-"))) {
      modifiers |= Qt::ControlModifier;
    } else if (name.startsWith(QLatin1String("S-"))) {
      modifiers |= Qt::ShiftModifier;
    } else {
      break;
    }
    name = name.mid(2);
  }
  if (name.startsWith(u'@')) {
    const bool double_click = name.startsWith(QLatin1String("@@"));
    const QStringList where = name.mid(double_click ? 2 : 1).split(u',');
    const QFontMetricsF metrics(target.font());
    const QPoint point(
        static_cast<int>(4 + (where[0].toDouble() + 0.3) * metrics.horizontalAdvance(u'0')),
        static_cast<int>(4 + (where[1].toDouble() + 0.5) * metrics.height()));
    if (double_click) {
      QTest::mouseDClick(&viewport, Qt::LeftButton, modifiers, point);
    } else {
      QTest::mouseClick(&viewport, Qt::LeftButton, modifiers, point);
    }
    return;
  }
  static const QHash<QString, Qt::Key> kKeys = {
      {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
      {"Down", Qt::Key_Down},     {"Home", Qt::Key_Home},   {"End", Qt::Key_End},
      {"PgDn", Qt::Key_PageDown}, {"PgUp", Qt::Key_PageUp}, {"BS", Qt::Key_Backspace},
      {"Del", Qt::Key_Delete},    {"Ret", Qt::Key_Return},  {"Z", Qt::Key_Z},
      {"Y", Qt::Key_Y},           {"A", Qt::Key_A},
  };
  QVERIFY2(kKeys.contains(name), qPrintable(action));
  QTest::keyClick(&target, kKeys[name], modifiers);
}

}  // namespace

class TextBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();

  void roundTrip_data();
  void roundTrip();
  void storeFindsParagraphs_data();
  void storeFindsParagraphs();
  void storeKeepsItsIndexThroughEdits();
  void controlsAreShownVisibly();

  void countedLinesBreakAsTheToolkit_data();
  void countedLinesBreakAsTheToolkit();
  void piecesBreakAsAWholeLayout_data();
  void piecesBreakAsAWholeLayout();
  void editsKeepLineStartsExact();

  void behavesAsAPlainTextEdit_data();
  void behavesAsAPlainTextEdit();
  void lineBreaksAreOneCharacter_data();
  void lineBreaksAreOneCharacter();

 private:
  std::u32string ascii_words(std::size_t length, std::mt19937& random, int word_mix);
};

void TextBoxTest::initTestCase() {
  QApplication::clipboard()->clear();
}

void TextBoxTest::roundTrip_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("utf32");  // the text's code points, raw
  const auto row = [](const char* name, std::u32string_view text) {
    QTest::newRow(name) << QString::fromLatin1(name)
                        << QByteArray(reinterpret_cast<const char*>(text.data()),
                                      static_cast<qsizetype>(text.size() * sizeof(char32_t)));
  };
  row("CR LF", U"line1\r\nline2\r\n");
  row("lone CR", U"a\rb\r");
  row("line and paragraph separators", U"a\u2028b\u2029c");
  row("no-break space", U"A\u00A0B");
  row("next line", U"a\u0085b");
  row("vertical tab and form feed", U"a\vb\fc");
  row("NUL and other controls", std::u32string_view(U"a\0b\x01\x1b\x7f\x9f", 7));
  row("noncharacters", U"\uFDD0\uFDD1\uFDEF\uFFFE\uFFFF");
  row("astral", U"\U0001F600\U00010000\U0010FFFF");
  row("emoji ZWJ sequence", U"\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD");
  row("combining marks", U"e\u0301 a\u0308\u0323 \u1100\u1161\u11A8");
  row("right-to-left words", U"abc \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 def");
  row("tabs", U"\ta\tbc\t");
}

// Every way text goes in and out keeps every code point: setting it, pasting
// it, copying it, undoing and redoing the paste, and reading it through the
// accessibility interface.
void TextBoxTest::roundTrip() {
  QFETCH(QByteArray, utf32);
  const std::u32string text(reinterpret_cast<const char32_t*>(utf32.constData()),
                            static_cast<std::size_t>(utf32.size()) / sizeof(char32_t));
  ShownBox shown;
  TextBox& box = *shown.box;

  box.setText(text);
  COMPARE_TEXT(box.text(), text);

  QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(&box);
  QVERIFY(accessible != nullptr && accessible->textInterface() != nullptr);
  QAccessibleTextInterface& reader = *accessible->textInterface();
  COMPARE_TEXT(to_text(reader.text(0, reader.characterCount())), text);

  press(box, Qt::Key_A, Qt::ControlModifier);
  press(box, Qt::Key_C, Qt::ControlModifier);
  COMPARE_TEXT(to_text(QApplication::clipboard()->text()), text);

  box.setText({});
  press(box, Qt::Key_V, Qt::ControlModifier);
  COMPARE_TEXT(box.text(), text);
  QCOMPARE(box.cursorPosition(), static_cast<Position>(text.size()));
  press(box, Qt::Key_Z, Qt::ControlModifier);
  COMPARE_TEXT(box.text(), std::u32string());
  press(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  COMPARE_TEXT(box.text(), text);

  // Pasted twice over a selection, then taken out again with Shift+Delete.
  box.setText({});
  press(box, Qt::Key_Insert, Qt::ShiftModifier);
  box.selectAll();
  press(box, Qt::Key_Insert, Qt::ShiftModifier);
  COMPARE_TEXT(box.text(), text);
  box.selectAll();
  press(box, Qt::Key_Delete, Qt::ShiftModifier);
  COMPARE_TEXT(box.text(), std::u32string());
  COMPARE_TEXT(to_text(QApplication::clipboard()->text()), text);
}

void TextBoxTest::storeFindsParagraphs_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QList<int>>("paragraphs");  // begin, content end, end of each
  QTest::newRow("empty") << QString() << QList<int>{0, 0, 0};
  QTest::newRow("one line") << QStringLiteral("abc") << QList<int>{0, 3, 3};
  QTest::newRow("LF at the end") << QStringLiteral("ab\n") << QList<int>{0, 2, 3, 3, 3, 3};
  QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb") << QList<int>{0, 1, 3, 3, 4, 4};
  QTest::newRow("LF CR is two") << QStringLiteral("a\n\rb")
                                << QList<int>{0, 1, 2, 2, 2, 3, 3, 4, 4};
  QTest::newRow("every kind of break")
      << QStringLiteral("a\vb\fc\u0085d\u2028e\u2029f")
      << QList<int>{0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10, 11, 11};
  QTest::newRow("no breaks among other controls")
      << QStringLiteral("a\tb\u001Cc\u200Bd") << QList<int>{0, 7, 7};
}

void TextBoxTest::storeFindsParagraphs() {
  QFETCH(QString, text);
  QFETCH(QList<int>, paragraphs);
  TextStore store;
  store.set_text(to_text(text));
  QList<int> found;
  for (const auto& p : paragraphs_of(store)) {
    found << static_cast<int>(p[0]) << static_cast<int>(p[1]) << static_cast<int>(p[2]);
  }
  QCOMPARE(found, paragraphs);
}

// Random replacements in texts dense with line breaks (CR and LF next to
// each other above all) leave the same index as indexing the result afresh.
void TextBoxTest::storeKeepsItsIndexThroughEdits() {
  std::mt19937 random(12);
  const std::u32string alphabet = U"ab\r\n\r\n\u2029\U0001F600";
  const auto random_text = [&](std::size_t length) {
    std::u32string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += alphabet[random() % alphabet.size()];
    }
    return text;
  };
  for (int round = 0; round < 2000; ++round) {
    TextStore store;
    store.set_text(random_text(random() % 12));
    for (int edit = 0; edit < 8; ++edit) {
      const auto at = static_cast<Position>(random() % (store.text().size() + 1));
      const auto count = static_cast<Position>(random() % (store.text().size() - at + 1));
      const std::u32string inserted = random_text(random() % 4);
      const std::u32string before(store.text());
      store.replace(at, count, inserted);
      TextStore fresh;
      fresh.set_text(std::u32string(store.text()));
      QVERIFY2(paragraphs_of(store) == paragraphs_of(fresh),
               qPrintable(QStringLiteral("replacing %1 at %2 of %3 with %4")
                              .arg(count)
                              .arg(at)
                              .arg(hex(before), hex(inserted))));
      QCOMPARE(store.supplementary_count(), fresh.supplementary_count());
      const Position size = store.size();
      for (Position p = 0; p <= size; ++p) {
        QCOMPARE(store.from_utf16_offset(store.utf16_offset(p)), p);
      }
    }
  }
}

// Controls that would draw nothing are drawn as their pictures; a character
// beyond U+FFFF is one code point however many units it takes to draw.
void TextBoxTest::controlsAreShownVisibly() {
  const scrivane::DisplayText shown(std::u32string_view(U"\0a\x1b\t\x7f\x9f\U0001F600\uFFFE", 8));
  QCOMPARE(shown.string(), QStringLiteral("\u2400a\u241B\t\u2421\uFFFD\U0001F600\uFFFE"));
  QCOMPARE(shown.to_units(7), 8);
  QCOMPARE(shown.to_index(8), 7);
  QCOMPARE(shown.to_index(7), 6);  // inside the pair: the pair's code point
}

std::u32string TextBoxTest::ascii_words(std::size_t length, std::mt19937& random, int word_mix) {
  // word_mix 0: Binary, 1: Hexadecimal, 2: one long word, 3: words of any length.
  std::u32string text;
  const std::u32string letters = U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  while (text.size() < length) {
    switch (word_mix) {
      case 0:
        for (int i = 0; i < 8; ++i) {
          text += random() % 2 ? U'1' : U'0';
        }
        text += U' ';
        break;
      case 1:
        for (int i = 0, n = 2 + static_cast<int>(random() % 4); i < n; ++i) {
          text += letters[random() % 16];
        }
        text += U' ';
        break;
      case 2:
        text += letters[random() % letters.size()];
        break;
      default:
        for (int i = 0, n = static_cast<int>(random() % 60); i < n; ++i) {
          text += letters[random() % letters.size()];
        }
        for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
          text += U' ';
        }
    }
  }
  text.resize(length);
  return text;
}

void TextBoxTest::countedLinesBreakAsTheToolkit_data() {
  QTest::addColumn<int>("mix");
  QTest::addColumn<int>("columns");
  for (const int columns : {13, 40, 80}) {
    QTest::addRow("Binary, %d columns", columns) << 0 << columns;
    QTest::addRow("Hexadecimal, %d columns", columns) << 1 << columns;
    QTest::addRow("one long word, %d columns", columns) << 2 << columns;
    QTest::addRow("words of any length, %d columns", columns) << 3 << columns;
  }
}

// Where lines of letters, digits and spaces are broken by counting, the
// starts are those the toolkit finds.
void TextBoxTest::countedLinesBreakAsTheToolkit() {
  QFETCH(int, mix);
  QFETCH(int, columns);
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  LineLayout layout;
  layout.set_font(font);
  layout.set_width(columns * QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')));
  if (!layout.counts_columns()) {
    QSKIP("the font's letters and digits are not all equally wide");
  }
  std::mt19937 random(static_cast<unsigned>(mix * 100 + columns));
  for (int round = 0; round < 20; ++round) {
    TextStore store;
    store.set_text(ascii_words(3000 + random() % 3000, random, mix));
    layout.clear();
    const std::vector<Position> counted = layout.line_starts(store, 0, store.size());
    QVERIFY(layout.complete(store, 0));
    const std::vector<Position> shaped = layout.shaped_line_starts(store.text());
    QVERIFY2(counted == shaped, qPrintable(first_different_line(store.text(), counted, shaped)));
  }
}

void TextBoxTest::piecesBreakAsAWholeLayout_data() {
  QTest::addColumn<QString>("unit");
  QTest::addColumn<int>("columns");
  const QString mixed = QStringLiteral(
      "Grazie mille! \u00C8 cos\u00EC. \u0391\u03B8\u03AE\u03BD\u03B1 \u4E2D\u6587\u5B57 "
      "\U0001F600\U0001F44D\U0001F3FD e\u0301 \u05E9\u05DC\u05D5\u05DD ");
  for (const int columns : {13, 40}) {
    QTest::addRow("mixed text, %d columns", columns) << mixed << columns;
    QTest::addRow("a long word of mixed letters, %d columns", columns)
        << QStringLiteral("\u00E9a\u4E2Db\u0391") << columns;
    QTest::addRow("tabs and punctuation, %d columns", columns)
        << QStringLiteral("a\tbc/de-fg, (h) \"i\"; j.k:l\t") << columns;
  }
}

// A paragraph broken piece by piece breaks where the toolkit breaks it whole.
void TextBoxTest::piecesBreakAsAWholeLayout() {
  QFETCH(QString, unit);
  QFETCH(int, columns);
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const qreal width = columns * QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  QString whole;
  while (whole.size() < 12000) {
    whole += unit;
  }
  LineLayout layout;
  layout.set_font(font);
  layout.set_width(width);
  TextStore store;
  store.set_text(to_text(whole));
  const std::vector<Position> pieces = layout.line_starts(store, 0, store.size());

  QTextLayout reference(scrivane::DisplayText(store.text()).string(), font);
  QTextOption option = layout.line_option(Qt::LayoutDirectionAuto);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  reference.setTextOption(option);
  reference.beginLayout();
  std::vector<Position> expected;
  const scrivane::DisplayText shown(store.text());
  for (QTextLine line = reference.createLine(); line.isValid(); line = reference.createLine()) {
    line.setLineWidth(width);
    expected.push_back(shown.to_index(line.textStart()));
  }
  reference.endLayout();
  QCOMPARE(pieces, expected);
}

// After edits anywhere in a paragraph, the line starts kept and worked out
// again are those of the edited text worked out afresh.
void TextBoxTest::editsKeepLineStartsExact() {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const qreal width = 40 * QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  std::mt19937 random(7);
  LineLayout layout;
  layout.set_font(font);
  layout.set_width(width);
  TextStore store;
  store.set_text(ascii_words(20000, random, 3) + U"\n" + ascii_words(9000, random, 0) + U"\n" +
                 ascii_words(5000, random, 2));
  const std::u32string pieces[] = {U" ", U"x", U"\n", U"  abc ", U"\u00E9\u05E9 ", U""};
  for (int edit = 0; edit < 200; ++edit) {
    // Some of the lines are known before each edit, as in a box in use.
    for (std::int64_t p = 0; p < store.paragraph_count(); ++p) {
      const scrivane::Paragraph paragraph = store.paragraph(p);
      layout.line_starts(
          store, p,
          static_cast<Position>(random() % (paragraph.content_end - paragraph.begin + 1)));
    }
    const auto at = static_cast<Position>(random() % (store.text().size() + 1));
    const auto count = std::min<Position>(static_cast<Position>(random() % 3), store.size() - at);
    const std::u32string removed(
        store.text().substr(static_cast<std::size_t>(at), static_cast<std::size_t>(count)));
    const std::u32string& inserted = pieces[random() % std::size(pieces)];
    store.replace(at, count, inserted);
    layout.edited(store, at, removed, static_cast<Position>(inserted.size()));

    LineLayout fresh;
    fresh.set_font(font);
    fresh.set_width(width);
    for (std::int64_t p = 0; p < store.paragraph_count(); ++p) {
      const scrivane::Paragraph paragraph = store.paragraph(p);
      const Position length = paragraph.content_end - paragraph.begin;
      const std::vector<Position> kept = layout.line_starts(store, p, length);
      QCOMPARE(kept, fresh.line_starts(store, p, length));
      QCOMPARE(layout.direction(store, p), fresh.direction(store, p));
    }
  }
}

void TextBoxTest::behavesAsAPlainTextEdit_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("actions");
  const QString words = QStringLiteral("hello world, this is a test of moving");
  QTest::newRow("characters and words")
      << words
      << "Right Right Right S-Right S-Right Left C-Right C-Right C-Left S-C-Right End Home";
  QTest::newRow("selections collapse and extend")
      << words << "S-End Right S-Home Left S-C-Left S-C-Left S-Right C-Right";
  QTest::newRow("typing, deleting and undoing")
      << words << "C-Right 'abc' BS BS 'de_f' Del Del C-Z C-Z C-S-Z End 'x' S-Home 'y' C-Z C-Z";
  QTest::newRow("select all and type over") << words << "C-A 'new' C-A Del C-Z";
  QTest::newRow("punctuation between words")
      << QStringLiteral("a.b,c (d) e-f g/h \"i\"")
      << "C-Right C-Right C-Right C-Right C-Right C-Right C-Left C-Left C-Left";
  QTest::newRow("combining marks") << QStringLiteral("e\u0301a\u0308\u0323 o\u0302x")
                                   << "Right Right S-Right Del Left BS Right Right C-Right";
  QTest::newRow("emoji sequences")
      << QStringLiteral("a\U0001F469\u200D\U0001F469\u200D\U0001F467b \U0001F44D\U0001F3FDc")
      << "Right Right Right Del Left S-Right S-Right BS C-Right C-Left";
  QTest::newRow("Hebrew paragraph")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD")
      << "Left Left S-Left Right C-Left C-Left C-Right End Home";
  QTest::newRow("Arabic inside Latin") << QStringLiteral("abc \u0645\u0631\u062D\u0628\u0627 def")
                                       << "C-Right Right Right Right S-C-Right BS 'z'";
  QTest::newRow("no-break space and tab")
      << QStringLiteral("a\u00A0b\tc d") << "Right Right Right Right C-Right Del BS";
  QTest::newRow("lines") << QStringLiteral("first line\nsecond\n\nthird line here")
                         << "Down Down Down Up End Up Home C-End C-Home S-Down S-Down Right "
                            "C-Right C-Left Ret 'a' Up";
  QTest::newRow("wrapped lines")
      << QStringLiteral(
             "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
             "fifteen sixteen seventeen eighteen nineteen twenty twentyone twentytwo")
      << "Down End Down Home Right Right Down Up Up S-Down S-Down End C-End Up C-Home";
  QTest::newRow("pages") << QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15")
                         << "PgDn Up S-PgUp Down";
  QTest::newRow("past the first and last lines")
      << QStringLiteral("ab cd\nef gh") << "Right Up Down Down Right Down End Down Up Up";
  QTest::newRow("clicks") << QStringLiteral("alpha beta gamma\ndelta epsilon")
                          << "@3,0 S-@8,0 @2,1 S-@30,0 @@7,0 @@1,1 @50,1 @50,5";
}

// The same keys, typing and clicks given to a QPlainTextEdit and to the box
// leave the same text, caret and selection after every step.
void TextBoxTest::behavesAsAPlainTextEdit() {
  QFETCH(QString, text);
  QFETCH(QString, actions);
  BoxPair pair;
  QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
  pair.plain->setPlainText(text);
  pair.box->setText(to_text(text));
  QCOMPARE(pair.box_state(), pair.plain_state());
  for (const QString& action : actions.split(u' ', Qt::SkipEmptyParts)) {
    pair.plain->setFocus();
    act(*pair.plain, *pair.plain->viewport(), action);
    pair.box->setFocus();
    act(*pair.box, *pair.box->viewport(), action);
    QVERIFY2(pair.box_state() == pair.plain_state(),
             qPrintable(QStringLiteral("after %1: box %2, QPlainTextEdit %3")
                            .arg(action, pair.box_state(), pair.plain_state())));
    // Double clicks must not run into each other as a triple click.
    QTest::qWait(0);
  }
}

void TextBoxTest::lineBreaksAreOneCharacter_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("actions");
  QTest::addColumn<QString>("text_after");
  QTest::addColumn<int>("cursor_after");
  QTest::newRow("Right over CR LF") << QStringLiteral("a\r\nb") << "Right Right"
                                    << "" << 3;
  QTest::newRow("Left over CR LF") << QStringLiteral("a\r\nb") << "C-End Left Left"
                                   << "" << 1;
  QTest::newRow("Backspace takes CR LF")
      << QStringLiteral("a\r\nb") << "C-End Left BS" << QStringLiteral("ab") << 1;
  QTest::newRow("Delete takes CR LF")
      << QStringLiteral("a\r\nb") << "Right Del" << QStringLiteral("ab") << 1;
  QTest::newRow("Backspace takes one code point of a cluster")
      << QStringLiteral("e\u0301") << "C-End BS" << QStringLiteral("e") << 1;
  QTest::newRow("Down from a CR line") << QStringLiteral("ab\rcd\u2028ef") << "Right Down Down"
                                       << "" << 7;
  QTest::newRow("End stops before the break")
      << QStringLiteral("ab\u2029cd") << "End 'x'" << QStringLiteral("abx\u2029cd") << 3;
  QTest::newRow("Return types a line feed")
      << QStringLiteral("ab\r\ncd") << "End Ret" << QStringLiteral("ab\n\r\ncd") << 3;
  QTest::newRow("Shift+Return types a line separator")
      << QStringLiteral("ab") << "End S-Ret" << QStringLiteral("ab\u2028") << 3;
}

// Line breaks that QPlainTextEdit does not keep: the box moves over them as
// over one character, and Backspace and Delete take CR LF whole.
void TextBoxTest::lineBreaksAreOneCharacter() {
  QFETCH(QString, text);
  QFETCH(QString, actions);
  QFETCH(QString, text_after);
  QFETCH(int, cursor_after);
  ShownBox shown;
  TextBox& box = *shown.box;
  box.setText(to_text(text));
  for (const QString& action : actions.split(u' ', Qt::SkipEmptyParts)) {
    act(box, *box.viewport(), action);
  }
  COMPARE_TEXT(box.text(), to_text(text_after.isEmpty() ? text : text_after));
  QCOMPARE(box.cursorPosition(), cursor_after);
}

QTEST_MAIN(TextBoxTest)
#include "text_box_test.moc"
