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

QTEST_MAIN(TextBoxTest)
#include "text_box_test.moc"
