#pragma once
// The desktop's "open" request for a document or a web page. The answer says only whether
// the desktop took the request (a program to open it was found and started), not whether
// that program then showed anything.

#include <QUrl>

#include <functional>

namespace ostrel {

bool ShellOpen(const QUrl& url);

// Replaces the desktop request (tests record the request and give the answer instead); an
// empty handler restores the desktop's.
void SetShellOpenHandler(std::function<bool(const QUrl&)> handler);

}  // namespace ostrel
