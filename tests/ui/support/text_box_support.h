// What the text box's QtTest programs share: texts in failure messages and
// keys sent as a keyboard sends them.

#ifndef SCRIVANE_TESTS_UI_SUPPORT_TEXT_BOX_SUPPORT_H_
#define SCRIVANE_TESTS_UI_SUPPORT_TEXT_BOX_SUPPORT_H_

#include <string_view>

#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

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

}  // namespace scrivane::test

// Two texts compared, shown as code points when they differ.
#define COMPARE_TEXT(actual, expected)                      \
  QVERIFY2((actual) == (expected),                          \
           qPrintable(QStringLiteral("got %1, expected %2") \
                          .arg(scrivane::test::hex(actual), scrivane::test::hex(expected))))

#endif  // SCRIVANE_TESTS_UI_SUPPORT_TEXT_BOX_SUPPORT_H_
