#include "app/ProgramIdentity.h"

#include <QApplication>
#include <QIcon>

namespace ostrel {

void SetProgramIdentity() {
  // The name is also the class of every window's WM_CLASS on X11, which task bars and
  // window switchers match against the menu entry's StartupWMClass.
  QApplication::setApplicationName(QStringLiteral("Ostrel"));
  QApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
  // Tells Wayland compositors and X11 desktops that read it which menu entry (and so which
  // name and icon) the windows belong to.
  QGuiApplication::setDesktopFileName(QStringLiteral("ostrel"));
  // Built into the program, so every window carries the icon whether or not an icon theme
  // is installed or found.
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/ostrel/icons/ostrel-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
}

}  // namespace ostrel
