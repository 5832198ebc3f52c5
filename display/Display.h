#pragma once
// The drawing path of the meters, and what each of its parts promises. Nothing to include
// here but this text: the parts have headers of their own.
//
//   MMDIBCanvas.h    TMMDIBCanvas, the off-screen pixel surface a meter composes its bar in
//   MMLevelBar.h     LevelBarComposer / LevelBarPainter / LevelBarStyle: the bar's spots in a
//                    surface, patched from one reading to the next
//   FrameClock.h     FrameClock: the screen copies of a display frame, and the choice of path
//   X11WindowPut.h   x11_put: a window's pixels sent to the X server as requests of our own
//
// Dependencies: display builds on platform/ alone (Color.h, MMError.h, Qt). The controls
// (platform/controls) and the meters (metering/) build on display; nothing here includes a
// header of metering/, audio/, app/ or the windows.
//
// ---- Threads -----------------------------------------------------------------------------
// Everything here runs on the GUI thread: FrameClock::Instance() is that thread's clock;
// RequestUpdate and Flush, the X requests (on Qt's own X connection) and the bar's
// composition all run there. A surface is drawn on only between BeginDraw and EndDraw (or in a
// TMMDIBDrawScope), which hold one recursive lock for all surfaces of the process; the tick
// thread moves the meters' peak words and never draws.
//
// ---- Who calls what ----------------------------------------------------------------------
// A meter (TMMCustomLevel) that took a reading composes its bar at once into its surface
// (LevelBarComposer::Compose, under the surface's lock), then asks the clock for the changed
// part with itself as the FrameCopySource. Flush runs once per display frame: from the clock's
// own timer (kDefaultIntervalMs), or, while the connectors' pump paces the GUI thread
// (SetExternalPace), at the end of each pump cycle. Qt's own paints (expose, resize, a
// property change) draw the meter through its paint event, from the same surface.
//
// ---- The three paths of a part -----------------------------------------------------------
// Each requested part reaches the window's pixels by exactly one of:
//   1. the ordinary update: QWidget::update(rect); Qt calls the control's paint event at its
//      next paint of the window and flushes the backing store.
//   2. the backing store: the part's pixels are copied (CopyPixels) into the window's backing
//      store between beginPaint and endPaint, and all parts of the window are flushed at once.
//   3. X requests: on an X11 window the part's pixels are copied into the backing store's image
//      between beginPaint and endPaint as in 2 (so that Qt's later flushes, and its copy of
//      the picture on the server, show the same) and sent with one PutImage request each
//      (x11_put::Put), past the store's flush; one xcb_flush a window.
// All three must leave the same pixels on screen and in the backing store; tests/display_x11
// drives meters through each path in turn and compares the windows pixel by pixel.
//
// A part takes path 2 or 3 (a direct copy) only when all of these hold at the frame:
//   - direct copies are on (FrameClock::SetDirectCopies, the default) and the request came
//     with a source; a control asked for both kinds of request in one frame takes path 1;
//   - the control is no window of its own, its updates are enabled, it has no graphics effect;
//   - it and every ancestor up to the window are visible and none has a native window of its
//     own, and their rectangles leave some of the part: a control clipped away by a hidden or
//     too small ancestor takes path 1;
//   - no visible child of its own meets the part, and no visible control stacked after it or
//     after one of its ancestors meets the part (what may cover it). Where controls lie is kept
//     between frames (FrameCoverCache) and forgotten when any control on the way shows, hides,
//     moves, resizes, is restacked or reparented, gains or loses a child, gets a native window
//     or goes away;
//   - its window has a native window that is exposed, and a backing store of the window's size
//     (a window just resized, whose store has not caught up, takes path 1); for path 2 the
//     store also has a paint device.
// A part that fails any of these is never split: all of it takes path 1.
// Path 3 instead of 2 when, besides, X requests are on (FrameClock::SetX11Puts, the default),
// the program was built with libxcb and runs on Qt's X11 platform, the window is a depth-24
// InputOutput TrueColor window whose pixels the server lays out as a QImage::Format_RGB32 does
// (x11_put::Usable, asked of the server once per native window), and the backing store is an
// image of the window's size at scale 1 in a 32-bit format. A window with an alpha channel
// (depth 32) takes path 2.
//
// Forcing a path (tests, benchmarks): SetDirectCopies(false) sends every part by path 1;
// SetDirectCopies(true) with SetX11Puts(false) never takes path 3; both on take path 3 wherever
// it is allowed. DirectCopyCount() counts parts of paths 2 and 3, x11_put::PutCount() the
// requests of path 3.
//
// ---- What a copy source promises ---------------------------------------------------------
// FramePicture() is exactly what the control's paint event draws over that area at that
// moment, and a requested part lies inside that area (a meter: its surface drawn 1:1 at its
// inner rectangle, inside its bevel). Paths 2 and 3 copy the picture and draw nothing else,
// so a control whose paint event adds anything over the picture must not offer one.
// A meter holds this only while its state stands as at its last reading: its paint event
// composes the bar afresh, so a peak marker that the tick moved after the last reading shows
// at once by path 1 and at the next reading by paths 2 and 3.
//
// ---- What the pixel surface guarantees ---------------------------------------------------
// A TMMDIBCanvas is at least 1 x 1, at scale 1, and holds either
//   - 8 bits: QImage::Format_Indexed8 whose colour table holds only opaque colours, at most
//     256, built in order of first use (entry 0 black), and every pixel's index is an entry
//     of the table; or
//   - 24 bits: QImage::Format_RGB888.
// Both are formats CopyPixels converts row by row exactly as QPainter::drawImage would; any
// other picture (alpha, another scale) is drawn by a painter instead.
