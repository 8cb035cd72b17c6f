// What the text box's QtTest programs share: texts in failure messages,
// keys sent as a keyboard sends them, and a box shown alone or beside a
// QPlainTextEdit set up alike.

#ifndef SCRIVANE_TESTS_UI_SUPPORT_TEXT_BOX_SUPPORT_H_
#define SCRIVANE_TESTS_UI_SUPPORT_TEXT_BOX_SUPPORT_H_

#include <string_view>

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/qt_text.h"
#include "ui/text_box.h"
#include "ui/text_store.h"

namespace scrivane::test {

// The code points of `text` in hexadecimal, for failure messages.
inline QString hex(std::u32string_view text) {
  QStringList values;
  for (const char32_t c : text.substr(0, 64)) {
    values << QString::number(static_cast<uint>(c), 16).toUpper();
  }
  if (text.size() > 64) {
    values << QStringLiteral("... (%1 code points)").arg(text.size());
  }
  return values.join(u' ');
}

// Keys go where the keyboard focus is, as they do from a real keyboard.
inline void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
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

}  // namespace scrivane::test

// Two texts compared, shown as code points when they differ.
#define COMPARE_TEXT(actual, expected)                      \
  QVERIFY2((actual) == (expected),                          \
           qPrintable(QStringLiteral("got %1, expected %2") \
                          .arg(scrivane::test::hex(actual), scrivane::test::hex(expected))))

#endif  // SCRIVANE_TESTS_UI_SUPPORT_TEXT_BOX_SUPPORT_H_
