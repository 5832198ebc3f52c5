#pragma once
// Copies rectangles of a window's backing-store picture straight to its window on an X11
// server, with one PutImage request each and one flush a frame.
//
// The meters change a few rows of 24 bars at every display frame. Through Qt's backing
// store each frame costs a paint (which, with shared memory, now and then waits for the X
// server to finish reading the last frame), a region of the parts built twice, and a flush
// that goes over that region again, for pixels of a few kilobytes (what that cost is in
// bench/RESULTS.md). The caller still writes them into the backing store's image first,
// within a paint of their region, so that Qt's own flushes (an expose, a repaint of other
// controls, a control moved on the server's copy of the picture) show what the screen shows;
// it skips the store's flush.
// Display.h says when the frame clock takes this path.

#include <QImage>
#include <QRect>

class QWindow;

namespace ostrel {

namespace x11_put {

// Whether rectangles of a 32-bit image (QImage::Format_RGB32, or with alpha, which the window
// ignores) can go straight to this window: it is an X11 window of depth 24 whose pixels the
// server lays out as such an image does. Asked of the server once for each native window.
bool Usable(const QWindow* window);

// Sends `rect` of `image` (window coordinates; the image is the window's picture at scale 1)
// to the window. Usable(window) must hold.
void Put(const QWindow* window, const QImage& image, const QRect& rect);

// Hands the requests sent so far to the server.
void Flush();

// Rectangles sent since start (for tests and benchmarks).
long long PutCount();

}  // namespace x11_put
}  // namespace ostrel
