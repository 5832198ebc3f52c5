#include "platform/FrameClock.h"

#include <QBackingStore>
#include <QPainter>
#include <QWindow>

#include <algorithm>

namespace ostrel {

FrameClock& FrameClock::Instance() {
  static FrameClock* clock = new FrameClock;  // lives as long as the GUI thread's loop
  return *clock;
}

FrameClock::FrameClock() {
  // A steady cadence while controls keep changing; it stops after an idle frame.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kDefaultIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &FrameClock::Flush);
}

void FrameClock::RequestUpdate(QWidget* widget, const QRect& rect, const FrameCopySource* source) {
  if (!widget || rect.isEmpty()) return;
  auto it = pending_.find(widget);
  if (it == pending_.end() || it->widget.isNull()) {
    pending_.insert(widget, Dirty{widget, rect, source});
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
  else if (!pending_.isEmpty())
    timer_.start();
}

// What may be drawn over a control on the way up to the window, gathered once a frame per
// parent: 24 meters share their ancestors, and the window's other controls (mostly hidden)
// need walking once, not once per meter.
class FrameCoverCache {
 public:
  // Whether a visible child of `parent` stacked above `below` (later in the parent's list;
  // every child when `below` is null) meets `r`, in the parent's coordinates.
  bool Meets(const QWidget* parent, const QWidget* below, const QRect& r) {
    const std::vector<Child>& children = VisibleChildren(parent);
    auto it = children.begin();
    if (below) {
      it = std::find_if(children.begin(), children.end(),
                        [below](const Child& c) { return c.widget == below; });
      if (it == children.end()) return true;  // not where we expect it: take no chance
      ++it;
    }
    return std::any_of(it, children.end(),
                       [&r](const Child& c) { return c.geometry.intersects(r); });
  }

 private:
  struct Child {
    const QWidget* widget;
    QRect geometry;
  };
  const std::vector<Child>& VisibleChildren(const QWidget* parent) {
    for (const auto& [p, children] : entries_)
      if (p == parent) return children;
    std::vector<Child> children;
    for (const QObject* o : parent->children()) {
      if (!o->isWidgetType()) continue;
      const auto* c = static_cast<const QWidget*>(o);
      if (!c->isWindow() && c->isVisible()) children.push_back({c, c->geometry()});
    }
    entries_.emplace_back(parent, std::move(children));
    return entries_.back().second;
  }
  std::vector<std::pair<const QWidget*, std::vector<Child>>> entries_;
};

namespace {
// The union of disjoint parts, merged pairwise: adding 24 bars one by one to a region costs
// several times more.
QRegion UnionOf(const std::vector<QRect>& rects, std::size_t first, std::size_t last) {
  if (last - first == 1) return QRegion(rects[first]);
  const std::size_t mid = first + (last - first) / 2;
  return UnionOf(rects, first, mid).united(UnionOf(rects, mid, last));
}
}  // namespace

QRect FrameClock::DirectPart(QWidget* widget, const QRect& rect, QPoint* offset,
                             FrameCoverCache& covers) {
  QWidget* window = widget->window();
  if (widget == window || !widget->isVisible() || !widget->updatesEnabled() ||
      widget->graphicsEffect())
    return {};
  const QWindow* handle = window->windowHandle();
  const QBackingStore* store = window->backingStore();
  if (!handle || !handle->isExposed() || !store || store->size() != window->size()) return {};
  QRect r = rect & widget->rect();
  // Children of its own would be drawn over the part.
  if (covers.Meets(widget, nullptr, r)) return {};
  // Up to the window: every sibling stacked above (later in its parent's list) must stay clear
  // of the part, and every ancestor clips it.
  QPoint at;
  for (QWidget* w = widget; w != window; w = w->parentWidget()) {
    if (w->internalWinId()) return {};  // a native child has a surface of its own
    r.translate(w->pos());
    at += w->pos();
    if (covers.Meets(w->parentWidget(), w, r)) return {};
    r &= w->parentWidget()->rect();
    if (r.isEmpty()) return {};
  }
  *offset = at;
  return r.translated(-at);
}

bool FrameClock::CopyToWindow(QWidget* window, const std::vector<Copy>& copies) {
  QBackingStore* store = window->backingStore();
  std::vector<QRect> parts;
  parts.reserve(copies.size());
  for (const Copy& c : copies) parts.push_back(c.rect.translated(c.offset));
  const QRegion region = UnionOf(parts, 0, parts.size());
  store->beginPaint(region);
  QPaintDevice* device = store->paintDevice();
  if (device) {
    QPainter p(device);
    for (const Copy& c : copies) {
      p.setClipRect(c.rect.translated(c.offset));
      p.translate(c.offset);
      c.source->PaintFrameCopy(p, c.rect);
      p.translate(-c.offset);
    }
  }
  store->endPaint();
  if (!device) return false;
  store->flush(region, window->windowHandle());
  return true;
}

void FrameClock::Flush() {
  if (pending_.isEmpty()) {
    timer_.stop();
    return;
  }
  const QHash<QWidget*, Dirty> frame = std::exchange(pending_, {});
  ++framesShown_;
  // Copies grouped by window: one paint and one flush per window and frame.
  std::vector<std::pair<QWidget*, std::vector<Copy>>> windows;
  FrameCoverCache covers;
  for (const Dirty& d : frame) {
    QWidget* w = d.widget;
    if (!w) continue;
    QPoint offset;
    const QRect part = direct_ && d.source ? DirectPart(w, d.rect, &offset, covers) : QRect();
    if (part.isEmpty()) {
      w->update(d.rect);
      continue;
    }
    QWidget* window = w->window();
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
