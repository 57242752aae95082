// The desktop program: `trovium [IMAGE]`. Qt picks the platform plugin
// (Wayland or X11) from the session; nothing here forces one.
#include <QApplication>

#include "ui/application.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("trovium"));
  QApplication::setDesktopFileName(QStringLiteral("trovium"));
  trovium::ui::CTroviumApp app;
  return app.Run(QApplication::arguments());
}
