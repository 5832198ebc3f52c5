#pragma once
// Coalesces the screen copies of fast-changing controls to one per display frame. A meter
// composes its off-screen bar at every reading, but copying it to the screen a thousand
// times a second costs the program and the X server far more than the eye can use; the
// clock collects the changed rectangles and hands them on at most once per frame.
//
// A control that keeps a finished off-screen picture of itself (a meter's bar) may offer it
// as a FrameCopySource: at the frame its changed part is then copied straight into its
// window's backing store (or sent to the X server) and flushed with all the others in one go,
// without Qt's widget repaint (region bookkeeping, a painter per control, the bevel drawn
// again). The copy is only taken where nothing else can be on top of that part; every other
// part gets the ordinary update. Display.h states when each path is taken and what the paths
// promise; bench/RESULTS.md has what they cost.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/DisplayPace.h"

class QImage;

class QBackingStore;

namespace ostrel {

class FrameCoverCache;

class FrameCopySource {
 public:
  virtual ~FrameCopySource() = default;
  // The finished picture of the control's opaque area and, in `origin`, where its top-left
  // pixel lies in the control: what its paint event draws there.
  virtual const QImage& FramePicture(QPoint* origin) const = 0;
};

// A control that composes its picture once a frame while the frame's readings are gathered.
class FrameComposer {
 public:
  virtual ~FrameComposer() = default;
  // Composes what changed and asks for its copy (RequestUpdate).
  virtual void ComposeFrame() = 0;
};

// Copies `from` (a rectangle of `source`) into `target` with its top-left pixel at `to`;
// both must lie inside their images. Opaque pictures of 8 bits (with a colour table), 24 and
// 32 bits go into a 32-bit target row by row; anything else is drawn by QPainter. A painter would
// do the same copy, but it hands large drawings to Qt's thread pool, and waking those threads 60
// times a second cost more than the copies.
void CopyPixels(QImage& target, const QPoint& to, const QImage& source, const QRect& from);

// The engine's pump reaches it through DisplayPace: it paces the pump and ends its frames.
class FrameClock : public QObject, private DisplayPace::Sink {
  Q_OBJECT
 public:
  // 52.6 frames a second: at least the 50 that keep a bar's motion continuous to the eye,
  // with a margin so that a late frame does not take the rate below them, and no more, since
  // every frame wakes the GUI thread and the X server.
  static constexpr int kDefaultIntervalMs = DisplayPace::kDefaultIntervalMs;

  // The clock of the GUI thread.
  static FrameClock& Instance();

  // Schedules `rect` of `widget` for the next frame. Idle when nothing is pending. With a
  // `source` (the widget itself), the frame copies the part straight to the window when it
  // can; `rect` must then lie in the widget's opaque area that the source paints.
  void RequestUpdate(QWidget* widget, const QRect& rect, const FrameCopySource* source = nullptr);

  int IntervalMs() const { return timer_.interval(); }
  void SetIntervalMs(int ms) { timer_.setInterval(std::max(ms, 1)); }

  // Hands every pending rectangle to Qt now (the timer does this once per frame).
  void Flush();
  // While another loop of the GUI thread ticks at display pace (the connectors' pump) and
  // calls Flush at the end of its frame, the clock's own timer rests: one wake-up a frame.
  void SetExternalPace(bool external);
  bool ExternalPace() const { return external_; }
  bool Pending() const { return requested_ > 0; }
  // While a frame's readings are gathered (the pump's BeginFrame to EndFrame), controls they
  // change compose once, at its end: they ask for that here (once a frame each), and a
  // control that goes away before then says so.
  bool Gathering() const { return gathering_ > 0; }
  void ComposeAtFrameEnd(FrameComposer* composer);
  void ForgetComposer(FrameComposer* composer);
  // Whether the clock's own timer runs.
  bool Ticking() const { return timer_.isActive(); }

  // Direct copies on (the default) or off; off, every request becomes an ordinary update.
  // With SetX11Puts these force one of the three paths (Display.h).
  void SetDirectCopies(bool on) { direct_ = on; }
  bool DirectCopies() const { return direct_; }
  // Copies to X11 windows sent as requests of our own (the default) or through the backing
  // store's flush like on any other platform.
  void SetX11Puts(bool on) { x11Puts_ = on; }
  bool X11Puts() const { return x11Puts_; }
  // Parts copied straight to a window since start (for tests and benchmarks).
  long long DirectCopyCount() const { return directCopies_; }
  // Frames that had something to show, since start (for benchmarks).
  long long FramesShown() const { return framesShown_; }

 private:
  FrameClock();
  ~FrameClock() override;
  int FrameIntervalMs() const override { return IntervalMs(); }
  void SetPacedFromOutside(bool paced) override { SetExternalPace(paced); }
  void BeginGathering() override { ++gathering_; }
  // Composes what the frame changed, then Flush.
  void EndGathering() override;

  struct Dirty {
    QPointer<QWidget> widget;  // a control may go away between request and frame
    QRect rect;
    const FrameCopySource* source = nullptr;
  };
  struct Copy {
    QWidget* widget;
    const FrameCopySource* source;
    QRect rect;     // in the widget
    QPoint offset;  // of the widget in its window
  };
  // The part of `rect` of `widget` that can be copied straight to its window (set with the
  // widget's offset there); empty when the ordinary update must handle it (hidden or
  // covered). Whether its window is exposed is asked by CopyToWindow, once for all its parts.
  QRect DirectPart(QWidget* widget, const QRect& rect, QPoint* offset, QWidget** window);
  bool CopyToWindow(QWidget* window, const std::vector<Copy>& copies);
  // The same straight to an X11 window, past the backing store's flush (the pixels still go
  // into its image, within a paint of `region`, the parts' union); false when that window or
  // store does not allow it.
  bool CopyToX11Window(QWidget* window, QBackingStore* store, const std::vector<Copy>& copies,
                       const QRegion& region);

  int gathering_ = 0;
  // Plain pointers, not guards: a guard costs atomic counts per meter and frame, and a
  // control going away takes itself off (ForgetComposer).
  std::vector<FrameComposer*> held_;
  QHash<QWidget*, Dirty> pending_;  // an empty rectangle: nothing asked since the last frame
  int requested_ = 0;               // entries with a rectangle
  std::unique_ptr<FrameCoverCache> covers_;  // where controls lie, kept between frames
  QTimer timer_;
  bool external_ = false;
  bool direct_ = true;
  bool x11Puts_ = true;
  long long directCopies_ = 0;
  long long framesShown_ = 0;
};

}  // namespace ostrel
