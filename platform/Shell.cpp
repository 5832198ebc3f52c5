/*
 * Sends an open request to the desktop through QDesktopServices, unless a handler has been set, in
 * which case the handler's answer is returned instead.
 */
#include "platform/Shell.h"

#include <QDesktopServices>

namespace ostrel {

namespace {
std::function<bool(const QUrl&)>& Handler() {
  static std::function<bool(const QUrl&)> handler;
  return handler;
}
}  // namespace

bool ShellOpen(const QUrl& url) {
  if (Handler()) return Handler()(url);
  return QDesktopServices::openUrl(url);
}

void SetShellOpenHandler(std::function<bool(const QUrl&)> handler) {
  Handler() = std::move(handler);
}

}  // namespace ostrel
