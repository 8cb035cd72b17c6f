// Tests that the window's layout holds wherever it runs: at any device pixel
// ratio (the test runs at several), with a larger desktop font, and with the
// window shrunk or grown by the user, no widget reaches outside its parent
// and no label, button, method box or tab is squeezed below the size its text
// needs. A failure's message, however long, wraps inside the window: it never
// widens the window or moves the panels, and the window goes back to its own
// size after the next conversion that works. Also that the window carries
// the program's icon.

#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include "tests/support/stderr_capture.h"
#include "ui/main_window.h"
#include "ui/text_box.h"

namespace {

// A widget's path of object or class names from the window down, for messages.
QString path_of(const QWidget& widget) {
  QString path;
  for (const QWidget* w = &widget; w != nullptr; w = w->parentWidget()) {
    const QString name = w->objectName().isEmpty()
                             ? QString::fromLatin1(w->metaObject()->className())
                             : w->objectName();
    path = path.isEmpty() ? name : name + QLatin1Char('/') + path;
  }
  return path;
}

// Sets the application's font for as long as it lives, also when a check
// fails half-way and leaves the test function early.
class ApplicationFont {
 public:
  explicit ApplicationFont(const QFont& font) : saved_(QApplication::font()) {
    QApplication::setFont(font);
  }
  ApplicationFont(const ApplicationFont&) = delete;
  ApplicationFont& operator=(const ApplicationFont&) = delete;
  ~ApplicationFont() { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

QString describe(const QRect& r) {
  return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

template <typename T>
T& child(const QWidget& root, const char* name) {
  T* const found = root.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) {
    qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
  }
  return *found;
}

// Where each visible control of the panels and the tab bar stand, in the
// window's coordinates, with their paths.
QStringList placement(const QWidget& root) {
  QStringList placed;
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    const QWidget* const parent = w->parentWidget();
    const bool in_a_panel = parent != nullptr && (parent->objectName() == "encode_frame" ||
                                                  parent->objectName() == "decode_frame");
    if (w->isVisible() && (in_a_panel || w->inherits("QTabBar"))) {
      placed << path_of(*w) + QLatin1Char(' ') +
                    describe(QRect(w->mapTo(&root, QPoint(0, 0)), w->size()));
    }
  }
  return placed;
}

// Decodes `input` as Hexadecimal on the Decoding page, as a click does.
void decode_hexadecimal(QWidget& root, std::u32string input) {
  child<scrivane::TextBox>(root, "decode_entry").setText(std::move(input));
  auto& choice = child<QComboBox>(root, "decode_choice");
  choice.setCurrentIndex(choice.findText(QStringLiteral("Hexadecimal")));
  const scrivane::testing::StderrCapture quiet;
  QTest::mouseClick(&child<QPushButton>(root, "decode_button"), Qt::LeftButton);
}

// The box around the pixels of `image` inside `area` that differ from the
// colour at `area`'s top left, leaving out `except`.
QRect ink_in(const QImage& image, const QRect& area, const QRect& except) {
  const QRgb background = image.pixel(area.topLeft());
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!except.contains(x, y) && image.pixel(x, y) != background) {
        ink |= QRect(x, y, 1, 1);
      }
    }
  }
  return ink;
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void everythingFits_data();
  void everythingFits();
  void failureMessageKeepsTheWindowsSize_data();
  void failureMessageKeepsTheWindowsSize();
  void windowCarriesTheProgramsIcon();
};

void LayoutTest::everythingFits_data() {
  QTest::addColumn<double>("font_scale");
  QTest::addColumn<QSize>("window_size");  // an empty size keeps the natural one
  QTest::newRow("natural size") << 1.0 << QSize();
  QTest::newRow("shrunk to nothing") << 1.0 << QSize(1, 1);
  QTest::newRow("grown large") << 1.0 << QSize(1600, 1200);
  QTest::newRow("large font") << 1.6 << QSize();
  QTest::newRow("large font, shrunk") << 1.6 << QSize(1, 1);
  QTest::newRow("very large font") << 2.5 << QSize();
}

void LayoutTest::everythingFits() {
  QFETCH(double, font_scale);
  QFETCH(QSize, window_size);

  QFont font = QApplication::font();
  font.setPointSizeF(font.pointSizeF() * font_scale);
  const ApplicationFont scaled_font(font);

  const std::unique_ptr<QWidget> root = scrivane::build_main_window();
  root->show();
  QVERIFY(QTest::qWaitForWindowExposed(root.get()));
  if (window_size.isValid()) {
    root->resize(window_size);
    QCoreApplication::processEvents();
  }
  // The window never becomes smaller than its contents need.
  QVERIFY2(root->width() >= root->minimumSizeHint().width() &&
               root->height() >= root->minimumSizeHint().height(),
           qPrintable(QStringLiteral("window %1, needs %2x%3")
                          .arg(describe(root->geometry()))
                          .arg(root->minimumSizeHint().width())
                          .arg(root->minimumSizeHint().height())));

  auto* const notebook = root->findChild<QTabWidget*>(QStringLiteral("notebook"));
  QVERIFY(notebook != nullptr);
  for (int tab = 0; tab < notebook->count(); ++tab) {
    notebook->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    for (const QWidget* w : root->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->isWindow()) {
        continue;
      }
      const QRect bounds = w->parentWidget()->rect();
      QVERIFY2(bounds.contains(w->geometry()),
               qPrintable(QStringLiteral("%1 at %2 reaches outside its parent's %3")
                              .arg(path_of(*w), describe(w->geometry()), describe(bounds))));
      // Below its minimum size hint a widget cuts its text or its frame. Text
      // boxes are left out: their size is their own business, tested apart.
      if (w->inherits("QLabel") || w->inherits("QAbstractButton") || w->inherits("QComboBox") ||
          w->inherits("QTabBar")) {
        const QSize needed = w->minimumSizeHint();
        QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(),
                 qPrintable(QStringLiteral("%1 is %2, needs %3x%4")
                                .arg(path_of(*w), describe(w->geometry()))
                                .arg(needed.width())
                                .arg(needed.height())));
      }
    }
  }
}

void LayoutTest::failureMessageKeepsTheWindowsSize_data() {
  QTest::addColumn<QSize>("window_size");  // an empty size keeps the natural one
  QTest::addColumn<int>("lines");          // how many lines the message takes at least
  QTest::newRow("natural size") << QSize() << 3;
  QTest::newRow("as narrow as it goes") << QSize(1, 1) << 3;
  QTest::newRow("grown large") << QSize(900, 700) << 1;
}

// The message of a failure that quotes a long token, three lines or more at
// the window's width, wraps inside that token, takes room below the panels
// and leaves them where they were; the next conversion that works gives the
// window back its size. The message keeps the style's margins from the
// window's edges.
void LayoutTest::failureMessageKeepsTheWindowsSize() {
  QFETCH(QSize, window_size);
  QFETCH(int, lines);
  const std::unique_ptr<QWidget> root = scrivane::build_main_window();
  root->show();
  QVERIFY(QTest::qWaitForWindowExposed(root.get()));
  if (window_size.isValid()) {
    root->resize(window_size);
  }
  child<QTabWidget>(*root, "notebook").setCurrentIndex(1);
  QCoreApplication::processEvents();
  const QSize size = root->size();
  const QStringList placed = placement(*root);
  const auto& status_bar = child<QStatusBar>(*root, "status_bar");
  const int status_bar_height = status_bar.height();

  decode_hexadecimal(*root, U"41 " + std::u32string(200, U'Z'));
  QCoreApplication::processEvents();
  auto& message = child<QWidget>(*root, "status_message");
  const QString text = QAccessible::queryAccessibleInterface(&message)->text(QAccessible::Name);
  QVERIFY(text.endsWith(QStringLiteral("is not a hexadecimal number")));
  QVERIFY(text.contains(QString(40, u'Z')));
  QCOMPARE(root->width(), size.width());
  QCOMPARE(placement(*root), placed);
  QVERIFY(root->height() >= size.height());
  QVERIFY2(status_bar.height() >= status_bar_height + (lines - 1) * message.fontMetrics().height(),
           qPrintable(QString::number(status_bar.height())));
  QVERIFY(root->rect().contains(QRect(message.mapTo(root.get(), QPoint(0, 0)), message.size())));

  // The text stands the style's margins away from the window's left and
  // bottom edges, beside the size grip.
  const QImage image = root->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const auto pixels = [ratio](const QRect& r) {
    return QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toAlignedRect();
  };
  const QRect bar(status_bar.mapTo(root.get(), QPoint(0, 0)), status_bar.size());
  QRect grip;
  if (const auto* size_grip = status_bar.findChild<QSizeGrip*>();
      size_grip != nullptr && size_grip->isVisible()) {
    grip = QRect(size_grip->mapTo(root.get(), QPoint(0, 0)), size_grip->size());
  }
  const QRect ink = ink_in(image, pixels(bar.adjusted(0, 1, 0, 0)), pixels(grip));
  QVERIFY(!ink.isEmpty());
  const int left = message.style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &message);
  const int bottom = message.style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, &message);
  QVERIFY2(ink.left() >= left * ratio && image.height() - 1 - ink.bottom() >= bottom * ratio,
           qPrintable(QStringLiteral("text at %1 in a window of %2x%3")
                          .arg(describe(ink))
                          .arg(image.width())
                          .arg(image.height())));

  decode_hexadecimal(*root, U"41");
  QTRY_COMPARE(root->size(), size);
  QTRY_COMPARE(status_bar.height(), status_bar_height);
  QCOMPARE(placement(*root), placed);
}

// The built-in drawing is linked in from the window's library, so that the
// window has an icon even where no icon theme holds the installed one. The
// icon is set once the window has been painted.
void LayoutTest::windowCarriesTheProgramsIcon() {
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral(":/icons/%1x%1/org.scrivane.Scrivane.png").arg(size);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(QPixmap(file).size(), QSize(size, size));
  }
  const std::unique_ptr<QWidget> root = scrivane::build_main_window();
  root->show();
  QVERIFY(QTest::qWaitForWindowExposed(root.get()));
  QTRY_VERIFY(!root->windowIcon().isNull());
  const QIcon icon = root->windowIcon();
  QVERIFY(!icon.isNull());
  QVERIFY(!icon.pixmap(16).isNull());
  QVERIFY(!icon.pixmap(256).isNull());
}

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
