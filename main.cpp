// Scrivane: turns text into six simple encodings and back, in one window.

#include <memory>

#include <QApplication>
#include <QWidget>

#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Scrivane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.scrivane.Scrivane"));

  const std::unique_ptr<QWidget> root = scrivane::build_main_window();
  root->show();
  return QApplication::exec();
}
