#pragma once
// The display's frame as the engine sees it, without the drawing path: the connectors' pump
// runs at the display's pace and wraps each frame's deliveries in BeginFrame and EndFrame,
// so that every meter the frame's readings changed draws once, at the frame's end, and the
// frame goes to the screen in one go. The drawing path (display/FrameClock) attaches itself
// here; without one (a headless engine, a test of the pump alone) the pump keeps the
// default pace, or the one its owner chose for a program that never draws, and nothing is
// drawn.
//
// GUI thread only.

namespace ostrel {

class DisplayPace {
 public:
  // 52.6 frames a second (see display/FrameClock.h for why).
  static constexpr int kDefaultIntervalMs = 19;

  // ---- The pump's side ----------------------------------------------------------------------
  // The pause between two frames.
  static int IntervalMs();
  // The pause while no drawing path is attached. A program that never draws chooses a longer
  // one: its readings are only summed up between reports, and every wake-up costs.
  static void SetUndrawnIntervalMs(int ms) { undrawnIntervalMs_ = ms > 0 ? ms : kDefaultIntervalMs; }
  // While paced from outside (the pump runs and ends every frame itself), the drawing path's
  // own timer rests. Remembered, so a drawing path attached later takes it over.
  static void SetPaced(bool paced);
  static bool Paced() { return paced_; }
  // Readings of one frame follow; controls they change draw at EndFrame.
  static void BeginFrame();
  // Draws what the frame changed and hands it to the screen.
  static void EndFrame();

  // ---- The drawing path's side ------------------------------------------------------------
  class Sink {
   public:
    virtual int FrameIntervalMs() const = 0;
    virtual void SetPacedFromOutside(bool paced) = 0;
    virtual void BeginGathering() = 0;
    virtual void EndGathering() = 0;

   protected:
    ~Sink() = default;
  };
  // One sink at a time; attaching hands it the current pace. Null detaches.
  static void Attach(Sink* sink);
  static Sink* Attached() { return sink_; }

 private:
  static inline Sink* sink_ = nullptr;
  static inline bool paced_ = false;
  static inline int undrawnIntervalMs_ = kDefaultIntervalMs;
};

}  // namespace ostrel
