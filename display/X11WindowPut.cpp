#include "display/X11WindowPut.h"

#include <QGuiApplication>
#include <QWindow>

// Qt's X11 interface exists only where Qt was built with its X11 platform.
#if defined(OSTREL_HAVE_XCB) && QT_CONFIG(xcb)
#define OSTREL_X11_PUTS 1
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace ostrel::x11_put {

#ifdef OSTREL_X11_PUTS

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

struct State {
  xcb_connection_t* connection = nullptr;
  // Made on the first usable window; good for every depth-24 drawable of its screen.
  xcb_gcontext_t gc = 0;
  xcb_window_t gcRoot = 0;
  std::size_t maxRequestBytes = 0;
  struct Answer {
    const QWindow* window;  // a native window's number may come back for another window
    bool usable;
  };
  std::unordered_map<xcb_window_t, Answer> answers;
  std::vector<std::uint32_t> rows;  // one rectangle's pixels, packed
  long long puts = 0;
};

State& Shared() {
  static State state;
  return state;
}

// Whether the server lays out a depth-24 ZPixmap of `visual` as a little-endian 0xRRGGBB
// word per pixel, rows padded to 32 bits: the layout of QImage::Format_RGB32 here.
bool SameLayout(xcb_connection_t* c, xcb_visualid_t visual) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  constexpr std::uint16_t kOne = 1;
  const bool littleEndian = *reinterpret_cast<const std::uint8_t*>(&kOne) == 1;
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
  bool format = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == 24) format = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  if (!format) return false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != 24) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                 v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    }
  return false;
}

bool Ask(State& s, xcb_window_t w) {
  xcb_connection_t* c = s.connection;
  const auto geometryCookie = xcb_get_geometry(c, w);
  const auto attributesCookie = xcb_get_window_attributes(c, w);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
  const bool ok = geometry && attributes && geometry->depth == 24 &&
                  attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
                  SameLayout(c, attributes->visual) && (!s.gc || geometry->root == s.gcRoot);
  if (ok && !s.gc) {
    s.gc = xcb_generate_id(c);
    s.gcRoot = geometry->root;
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, s.gc, w, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  std::free(geometry);
  std::free(attributes);
  return ok;
}

}  // namespace

bool Usable(const QWindow* window) {
  if (!window) return false;
  State& s = Shared();
  if (!s.connection) {
    s.connection = Connection();
    if (!s.connection) return false;
    s.maxRequestBytes = std::size_t(xcb_get_maximum_request_length(s.connection)) * 4;
  }
  const auto w = xcb_window_t(window->winId());
  // Each dialog opened makes a native window: keep the answers from piling up over days.
  if (s.answers.size() > 64 && !s.answers.count(w)) s.answers.clear();
  State::Answer& a = s.answers[w];
  if (a.window != window) a = State::Answer{window, Ask(s, w)};
  return a.usable;
}

void Put(const QWindow* window, const QImage& image, const QRect& rect) {
  State& s = Shared();
  const QRect r = rect & image.rect();
  if (r.isEmpty() || !s.connection) return;
  const auto w = xcb_window_t(window->winId());
  ++s.puts;
  // A request carries at most the server's largest request: tall rectangles go in bands.
  constexpr std::size_t kHeader = 24;
  const std::size_t rowBytes = std::size_t(r.width()) * 4;
  const int band = int(std::max<std::size_t>(1, (s.maxRequestBytes - kHeader) / rowBytes));
  for (int y = r.top(); y <= r.bottom(); y += band) {
    const int h = std::min(band, r.bottom() + 1 - y);
    s.rows.resize(std::size_t(r.width()) * std::size_t(h));
    for (int i = 0; i < h; ++i)
      std::memcpy(s.rows.data() + std::size_t(i) * std::size_t(r.width()),
                  reinterpret_cast<const std::uint32_t*>(image.constScanLine(y + i)) + r.x(),
                  rowBytes);
    xcb_put_image(s.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, w, s.gc, std::uint16_t(r.width()),
                  std::uint16_t(h), std::int16_t(r.x()), std::int16_t(y), 0, 24,
                  std::uint32_t(rowBytes * std::size_t(h)),
                  reinterpret_cast<const std::uint8_t*>(s.rows.data()));
  }
}

long long PutCount() {
  return Shared().puts;
}

void Flush() {
  if (xcb_connection_t* c = Shared().connection) xcb_flush(c);
}

#else  // no X11 here: every window takes Qt's backing store

bool Usable(const QWindow*) {
  return false;
}
void Put(const QWindow*, const QImage&, const QRect&) {}
long long PutCount() {
  return 0;
}
void Flush() {}

#endif

}  // namespace ostrel::x11_put
