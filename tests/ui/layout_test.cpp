// Tests that the window's layout holds wherever it runs: at any device pixel
// ratio (the test runs at several), with a larger desktop font, and with the
// window shrunk or grown by the user, no widget reaches outside its parent
// and no label, button, method box or tab is squeezed below the size its text
// needs. Also that the window carries the program's icon.

#include <memory>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include "ui/main_window.h"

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

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void everythingFits_data();
  void everythingFits();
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

// The built-in drawing is linked in from the window's library, so that the
// window has an icon even where no icon theme holds the installed one.
void LayoutTest::windowCarriesTheProgramsIcon() {
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStringLiteral(":/icons/%1x%1/org.scrivane.Scrivane.png").arg(size);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QCOMPARE(QPixmap(file).size(), QSize(size, size));
  }
  const std::unique_ptr<QWidget> root = scrivane::build_main_window();
  const QIcon icon = root->windowIcon();
  QVERIFY(!icon.isNull());
  QVERIFY(!icon.pixmap(16).isNull());
  QVERIFY(!icon.pixmap(256).isNull());
}

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
