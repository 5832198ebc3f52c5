// Counts the frames a display really shows: watches the root window of the X display with
// the Damage extension and counts bursts of screen updates (updates closer together than
// 4 ms belong to one frame). Prints the frames per second of each window of the given
// seconds, one line per window. Usage: count_damage <seconds-per-window> <windows>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const double window = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int windows = argc > 2 ? std::atoi(argv[2]) : 3;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "count_damage: cannot open the display\n");
    return 1;
  }
  int event = 0, error = 0;
  if (!XDamageQueryExtension(dpy, &event, &error)) {
    std::fprintf(stderr, "count_damage: no Damage extension\n");
    return 1;
  }
  const Damage damage = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
  XFlush(dpy);
  using Clock = std::chrono::steady_clock;
  const auto gap = std::chrono::milliseconds(4);
  for (int w = 0; w < windows; ++w) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::microseconds(std::int64_t(window * 1e6));
    long frames = 0;
    Clock::time_point last{};
    while (Clock::now() < end) {
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (XPending(dpy) == 0 && ::poll(&p, 1, int(std::max<long>(left.count(), 1))) <= 0) continue;
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type != event + XDamageNotify) continue;
        const auto now = Clock::now();
        if (now - last > gap) ++frames;
        last = now;
        // Taking the damage away re-arms the report for the next update.
        XDamageSubtract(dpy, damage, None, None);
      }
    }
    std::printf("%.1f\n", frames / window);
    std::fflush(stdout);
  }
  XDamageDestroy(dpy, damage);
  XCloseDisplay(dpy);
  return 0;
}
