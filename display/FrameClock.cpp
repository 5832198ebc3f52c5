#include "display/FrameClock.h"

#include "display/X11WindowPut.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>

namespace ostrel {

// Where a control lies in its window and what may be drawn over it there, shared by its
// descendants (24 meters share their ancestors) and kept from frame to frame. Reading a
// control's children means reading every child object, and between two frames the machine's
// caches forget them: done at every frame it cost more than the copies. So the places are
// worked out once and kept until an event says a control they rest on changed: shown,
// hidden, moved, resized, restacked, reparented, a child added or removed, or a native
// surface made. Every control read here is watched for those.
class FrameCoverCache : public QObject {
 public:
  struct Child {
    const QWidget* widget;
    QRect geometry;
  };
  struct Place {
    bool copyable = false;  // nothing on the way up asks for Qt's own painting
    QWidget* window = nullptr;
    QPoint offset;  // of the control's origin in its window
    QRect clip;     // the control's rectangle cut by every ancestor's, in the window
    // Visible controls drawn after it (siblings stacked above it or above an ancestor)
    // that meet `clip`, in the window.
    std::vector<QRect> covers;
    // Its own visible children, drawn over it (an entry of the children's list, which lives
    // as long as this place).
    const std::vector<Child>* own = nullptr;
  };

  // Forgets everything if a watched control changed since the last frame. Called at the
  // start of a frame only, so that the references handed out stay valid through it.
  void StartFrame() {
    if (!stale_) return;
    places_.clear();
    children_.clear();
    stale_ = false;
  }

  const Place& Of(QWidget* w) {
    if (auto it = places_.find(w); it != places_.end()) return it->second;
    Watch(w);
    Place place;
    if (w->isWindow()) {
      // Whether the window is exposed is asked at every frame (CopyToWindow).
      place.copyable = true;
      place.window = w;
      place.clip = w->rect();
    } else {
      QWidget* parent = w->parentWidget();
      const Place& up = Of(parent);  // a reference into a node-based map stays valid
      place.window = up.window;
      place.offset = up.offset + w->pos();
      place.clip = up.clip & QRect(place.offset, w->size());
      // A native child has a surface of its own.
      place.copyable =
          up.copyable && !place.clip.isEmpty() && w->isVisible() && !w->internalWinId();
      if (place.copyable) {
        for (const QRect& c : up.covers)
          if (c.intersects(place.clip)) place.covers.push_back(c);
        const std::vector<Child>& siblings = VisibleChildren(parent);
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [w](const Child& c) { return c.widget == w; });
        if (it == siblings.end()) {
          place.copyable = false;  // not where we expect it: take no chance
        } else {
          for (++it; it != siblings.end(); ++it) {
            const QRect r = it->geometry.translated(up.offset);
            if (r.intersects(place.clip)) place.covers.push_back(r);
          }
        }
      }
      if (place.copyable) place.own = &VisibleChildren(w);
    }
    return places_.emplace(w, std::move(place)).first->second;
  }

  // The visible controls in `parent` (not windows of their own), bottom to top. Hidden ones
  // are watched too: showing one changes the list.
  const std::vector<Child>& VisibleChildren(QWidget* parent) {
    if (auto it = children_.find(parent); it != children_.end()) return it->second;
    Watch(parent);
    std::vector<Child> list;
    for (QObject* o : parent->children()) {
      if (!o->isWidgetType()) continue;
      auto* c = static_cast<QWidget*>(o);
      Watch(c);
      if (!c->isWindow() && c->isVisible()) list.push_back({c, c->geometry()});
    }
    return children_.emplace(parent, std::move(list)).first->second;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::ZOrderChange:
      case QEvent::ParentChange:
      case QEvent::ChildAdded:
      case QEvent::ChildRemoved:
      case QEvent::WinIdChange:
        MarkStale();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  // Installing a filter twice keeps one: Qt takes the old entry out first. A control that
  // goes away takes its place along: its address may come back as another control's. (A
  // parent deleting its children tells no one of each child's removal.)
  void Watch(QObject* o) {
    o->installEventFilter(this);
    connect(o, &QObject::destroyed, this, &FrameCoverCache::MarkStale, Qt::UniqueConnection);
  }
  void MarkStale() { stale_ = true; }

  std::unordered_map<const QWidget*, Place> places_;
  std::unordered_map<const QWidget*, std::vector<Child>> children_;
  bool stale_ = false;
};

FrameClock& FrameClock::Instance() {
  static FrameClock* clock = new FrameClock;  // lives as long as the GUI thread's loop
  return *clock;
}

FrameClock::FrameClock() : covers_(std::make_unique<FrameCoverCache>()) {
  // A steady cadence while controls keep changing; it stops after an idle frame.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kDefaultIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &FrameClock::Flush);
  DisplayPace::Attach(this);
}

FrameClock::~FrameClock() {
  if (DisplayPace::Attached() == this) DisplayPace::Attach(nullptr);
}

void FrameClock::ComposeAtFrameEnd(FrameComposer* composer) {
  if (composer) held_.push_back(composer);
}

void FrameClock::ForgetComposer(FrameComposer* composer) {
  std::replace(held_.begin(), held_.end(), composer, static_cast<FrameComposer*>(nullptr));
}

void FrameClock::EndGathering() {
  if (gathering_ > 0 && --gathering_ > 0) return;
  // Every control held is composed, even when one of them fails: each holds itself only
  // once a frame and waits for this.
  std::exception_ptr failure;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!held_[i]) continue;
    try {
      held_[i]->ComposeFrame();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  held_.clear();
  Flush();
  if (failure) std::rethrow_exception(failure);
}

void FrameClock::RequestUpdate(QWidget* widget, const QRect& rect, const FrameCopySource* source) {
  if (!widget || rect.isEmpty()) return;
  auto it = pending_.find(widget);
  if (it == pending_.end() || it->widget.isNull()) {
    pending_.insert(widget, Dirty{widget, rect, source});
    ++requested_;
  } else if (it->rect.isEmpty()) {
    it->rect = rect;
    it->source = source;
    ++requested_;
  } else {
    it->rect |= rect;
    // Either kind of request for the same control: the ordinary update covers both.
    if (it->source != source) it->source = nullptr;
  }
  if (!external_ && !timer_.isActive()) timer_.start();
}

void FrameClock::SetExternalPace(bool external) {
  if (external == external_) return;
  external_ = external;
  if (external)
    timer_.stop();
  else if (Pending())
    timer_.start();
}

namespace {
// The union of disjoint parts, merged pairwise: adding the bars one by one to a region
// costs more, as each addition walks the region built so far.
QRegion UnionOf(const std::vector<QRect>& rects, std::size_t first, std::size_t last) {
  if (last - first == 1) return QRegion(rects[first]);
  const std::size_t mid = first + (last - first) / 2;
  return UnionOf(rects, first, mid).united(UnionOf(rects, mid, last));
}
}  // namespace

QRect FrameClock::DirectPart(QWidget* widget, const QRect& rect, QPoint* offset, QWidget** window) {
  // Held updates and effects change what Qt would paint; they send no event, so they are
  // asked at every frame.
  if (widget->isWindow() || !widget->updatesEnabled() || widget->graphicsEffect()) return {};
  const FrameCoverCache::Place& place = covers_->Of(widget);
  if (!place.copyable) return {};
  const QRect inWidget = rect & widget->rect();
  // Children of its own would be drawn over the part.
  for (const FrameCoverCache::Child& c : *place.own)
    if (c.geometry.intersects(inWidget)) return {};
  const QRect r = inWidget.translated(place.offset) & place.clip;
  if (r.isEmpty()) return {};
  for (const QRect& c : place.covers)
    if (c.intersects(r)) return {};
  *offset = place.offset;
  *window = place.window;
  return r.translated(-place.offset);
}

void CopyPixels(QImage& target, const QPoint& to, const QImage& source, const QRect& from) {
  const QImage::Format t = target.format();
  const QImage::Format f = source.format();
  // Const: indexing a list shared with the image would copy it, at every meter and frame.
  const QList<QRgb> table = f == QImage::Format_Indexed8 ? source.colorTable() : QList<QRgb>();
  const bool opaqueTable =
      std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; });
  const bool plain = (t == QImage::Format_RGB32 || t == QImage::Format_ARGB32 ||
                      t == QImage::Format_ARGB32_Premultiplied) &&
                     (f == QImage::Format_RGB888 || f == QImage::Format_RGB32 ||
                      (f == QImage::Format_Indexed8 && opaqueTable)) &&
                     target.devicePixelRatio() == 1 && source.devicePixelRatio() == 1;
  if (!plain) {
    QPainter p(&target);
    p.drawImage(to, source, from);
    return;
  }
  // Every index has an entry, so the row loop needs no bounds check.
  std::array<QRgb, 256> colours;
  colours.fill(qRgb(0, 0, 0));
  std::copy_n(table.begin(), std::min<qsizetype>(table.size(), 256), colours.begin());
  // Rows found once: every scanLine() call on the target would check that it is not shared.
  uchar* const targetBits = target.bits();
  const uchar* const sourceBits = source.constBits();
  for (int y = 0; y < from.height(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(targetBits + (to.y() + y) * target.bytesPerLine()) + to.x();
    const uchar* in = sourceBits + (from.y() + y) * source.bytesPerLine();
    switch (f) {
      case QImage::Format_RGB32:
        std::memcpy(out, reinterpret_cast<const QRgb*>(in) + from.x(), sizeof(QRgb) * from.width());
        break;
      case QImage::Format_RGB888:
        in += 3 * from.x();
        for (int x = 0; x < from.width(); ++x, in += 3) out[x] = qRgb(in[0], in[1], in[2]);
        break;
      default:  // 8 bits with an opaque colour table; an index past its end is black
        in += from.x();
        for (int x = 0; x < from.width(); ++x) out[x] = colours[in[x]];
        break;
    }
  }
}

bool FrameClock::CopyToX11Window(QWidget* window, QBackingStore* store,
                                 const std::vector<Copy>& copies, const QRegion& region) {
  const QWindow* handle = window->windowHandle();
  if (!x11Puts_ || !x11_put::Usable(handle)) return false;
  QPaintDevice* device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return false;
  QImage& image = *static_cast<QImage*>(device);
  // Qt keeps even an opaque window's picture with an alpha channel; a depth-24 window takes
  // the 32-bit words as they are and ignores their top byte, and the parts are opaque.
  const QImage::Format f = image.format();
  if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied &&
       f != QImage::Format_ARGB32) ||
      image.devicePixelRatio() != 1 || image.size() != window->size())
    return false;
  // The parts are written between beginPaint and endPaint, though the store flushes none of
  // them: Qt's X11 store keeps a copy of the picture on the server, which it moves there when a
  // control moves and flushes from, and only a paint tells it which pixels changed. Written
  // behind its back, a moved control brought old pixels back on screen.
  store->beginPaint(region);
  for (const Copy& c : copies) {
    QPoint origin;
    const QImage& picture = c.source->FramePicture(&origin);
    const QRect part = c.rect & QRect(origin, picture.size());
    if (part.isEmpty()) continue;
    CopyPixels(image, part.topLeft() + c.offset, picture, part.translated(-origin));
    x11_put::Put(handle, image, part.translated(c.offset));
  }
  store->endPaint();
  x11_put::Flush();
  return true;
}

bool FrameClock::CopyToWindow(QWidget* window, const std::vector<Copy>& copies) {
  // Asked once per window and frame, for all of its parts: a window off screen, or whose
  // backing store has not caught up with a resize, gets the ordinary updates.
  QBackingStore* store = window->backingStore();
  const QWindow* handle = window->windowHandle();
  if (!handle || !handle->isExposed() || !store || store->size() != window->size()) return false;
  std::vector<QRect> parts;
  parts.reserve(copies.size());
  for (const Copy& c : copies) parts.push_back(c.rect.translated(c.offset));
  const QRegion region = UnionOf(parts, 0, parts.size());
  if (CopyToX11Window(window, store, copies, region)) return true;
  store->beginPaint(region);
  QPaintDevice* device = store->paintDevice();
  if (device) {
    // A raster backing store is an image of the whole window: the parts go straight in.
    QImage* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    std::optional<QPainter> painter;
    if (!image) painter.emplace(device);
    for (const Copy& c : copies) {
      QPoint origin;
      const QImage& picture = c.source->FramePicture(&origin);
      const QRect part = c.rect & QRect(origin, picture.size());
      if (part.isEmpty()) continue;
      const QRect from = part.translated(-origin);
      if (image)
        CopyPixels(*image, part.topLeft() + c.offset, picture, from);
      else
        painter->drawImage(part.topLeft() + c.offset, picture, from);
    }
  }
  store->endPaint();
  if (!device) return false;
  store->flush(region, window->windowHandle());
  return true;
}

void FrameClock::Flush() {
  if (!Pending()) {
    timer_.stop();
    return;
  }
  // A control keeps its entry from frame to frame (an emptied rectangle), so that a meter
  // asking again at the next frame costs no allocation and no new guard; entries of
  // controls that went away go.
  struct Request {
    QWidget* widget;
    QRect rect;
    const FrameCopySource* source;
  };
  std::vector<Request> frame;
  frame.reserve(std::size_t(requested_));
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->widget.isNull()) {
      it = pending_.erase(it);
      continue;
    }
    if (!it->rect.isEmpty())
      frame.push_back({it->widget.data(), std::exchange(it->rect, {}), it->source});
    ++it;
  }
  requested_ = 0;
  ++framesShown_;
  // Copies grouped by window: one paint and one flush per window and frame.
  std::vector<std::pair<QWidget*, std::vector<Copy>>> windows;
  covers_->StartFrame();
  for (const Request& d : frame) {
    QWidget* w = d.widget;
    QPoint offset;
    QWidget* window = nullptr;
    const QRect part = direct_ && d.source ? DirectPart(w, d.rect, &offset, &window) : QRect();
    if (part.isEmpty()) {
      w->update(d.rect);
      continue;
    }
    auto it = std::find_if(windows.begin(), windows.end(),
                           [window](const auto& e) { return e.first == window; });
    if (it == windows.end()) it = windows.insert(windows.end(), {window, {}});
    it->second.push_back(Copy{w, d.source, part, offset});
  }
  for (const auto& [window, copies] : windows) {
    if (CopyToWindow(window, copies)) {
      directCopies_ += qsizetype(copies.size());
      continue;
    }
    for (const Copy& c : copies) c.widget->update(c.rect);
  }
}

}  // namespace ostrel
