/*
 * Passes the pump's frame calls on to the attached sink, or does nothing without one. The pace
 * flag is kept so that a sink attached later receives it in Attach.
 */
#include "platform/DisplayPace.h"

namespace ostrel {

int DisplayPace::IntervalMs() {
  return sink_ ? sink_->FrameIntervalMs() : undrawnIntervalMs_;
}

void DisplayPace::SetPaced(bool paced) {
  paced_ = paced;
  if (sink_) sink_->SetPacedFromOutside(paced);
}

void DisplayPace::BeginFrame() {
  if (sink_) sink_->BeginGathering();
}

void DisplayPace::EndFrame() {
  if (sink_) sink_->EndGathering();
}

void DisplayPace::Attach(Sink* sink) {
  sink_ = sink;
  if (sink_) sink_->SetPacedFromOutside(paced_);
}

}  // namespace ostrel
