#include "platform/audio/LiveBuffer.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

LiveBuffer::LiveBuffer(int rate, int channels)
    : rate_(std::max(rate, 1)), channels_(std::max(channels, 1)) {
  ring_.resize(Frames(kMaxMs) * std::size_t(channels_));
}

void LiveBuffer::Clear() {
  head_ = frames_ = 0;
  running_ = settled_ = false;
  runFrames_ = sinceStep_ = caughtUp_ = 0;
  smoothed_ = 0;
}

void LiveBuffer::Drop(std::size_t frames) {
  frames = std::min(frames, frames_);
  const std::size_t capacity = ring_.size() / std::size_t(channels_);
  head_ = (head_ + frames) % capacity;
  frames_ -= frames;
}

void LiveBuffer::CopyOut(std::int16_t* out, std::size_t frames) {
  const std::size_t capacity = ring_.size() / std::size_t(channels_);
  const std::size_t ch = std::size_t(channels_);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t run = std::min(frames - done, capacity - head_);
    std::memcpy(out + done * ch, ring_.data() + head_ * ch, run * ch * sizeof(std::int16_t));
    done += run;
    head_ = (head_ + run) % capacity;
  }
  frames_ -= frames;
}

void LiveBuffer::Count(std::size_t dropped, bool settled) {
  if (settled) {
    corrected_ += dropped;
    return;
  }
  const std::size_t backlog = Frames(kBacklogMs);
  const std::size_t free =
      std::min<std::size_t>(dropped, backlog > caughtUp_ ? backlog - std::size_t(caughtUp_) : 0);
  caughtUp_ += free;
  corrected_ += dropped - free;
}

void LiveBuffer::Push(const std::int16_t* data, std::size_t frames) {
  const std::size_t ch = std::size_t(channels_);
  const std::size_t capacity = ring_.size() / ch;
  const std::size_t target = Frames(kTargetMs);
  // Filling up, only the newest target's worth counts; running, the buffer may reach its
  // maximum and then goes back to the target.
  const std::size_t limit = running_ ? capacity : target;
  const std::size_t total = frames_ + frames;
  if (total > limit) {
    const std::size_t excess = total - target;
    Count(excess, running_ && runFrames_ >= Frames(kSettleMs));
    const std::size_t fromHeld = std::min(frames_, excess);
    Drop(fromHeld);
    const std::size_t fromNew = excess - fromHeld;
    data += fromNew * ch;
    frames -= fromNew;
  }
  std::size_t tail = (head_ + frames_) % capacity;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t run = std::min(frames - done, capacity - tail);
    std::memcpy(ring_.data() + tail * ch, data + done * ch, run * ch * sizeof(std::int16_t));
    done += run;
    tail = (tail + run) % capacity;
  }
  frames_ += frames;
}

std::size_t LiveBuffer::Pull(std::int16_t* out, std::size_t frames) {
  const std::size_t target = Frames(kTargetMs);
  if (!running_) {
    if (frames_ < target || frames == 0) return 0;
    running_ = true;
    settled_ = false;
    runFrames_ = sinceStep_ = 0;
    smoothed_ = double(frames_);
  }
  if (!settled_ && runFrames_ >= Frames(kSettleMs)) {
    // Settled: what is held beyond the target's reach is the rest of a burst at connect
    // that came on after the playing began, caught up as its first part was.
    settled_ = true;
    if (frames_ > target + Frames(kHighMs)) {
      Count(frames_ - target, false);
      Drop(frames_ - target);
      smoothed_ = double(frames_);
    }
  }
  const double weight = std::min(1.0, double(frames) / double(Frames(kSmoothMs)));
  smoothed_ += (double(frames_) - smoothed_) * weight;

  const std::size_t step = Frames(kStepMs);
  const bool mayCorrect =
      sinceStep_ >= Frames(kStepEveryMs) && runFrames_ >= Frames(kSettleMs) && step > 0;
  std::size_t written = 0;
  if (mayCorrect && smoothed_ > double(target + Frames(kHighMs)) && frames_ >= frames + step) {
    // The sender runs fast: a few milliseconds go.
    Drop(step);
    corrected_ += step;
    smoothed_ -= double(step);
    sinceStep_ = 0;
  } else if (mayCorrect && smoothed_ < double(target - std::min(target, Frames(kLowMs))) &&
             frames >= 2 * step && frames_ >= frames - step) {
    // The sender runs slow: the last few milliseconds are played twice.
    const std::size_t taken = frames - step;
    CopyOut(out, taken);
    const std::size_t ch = std::size_t(channels_);
    std::memcpy(out + taken * ch, out + (taken - step) * ch, step * ch * sizeof(std::int16_t));
    corrected_ += step;
    smoothed_ += double(step);
    sinceStep_ = 0;
    written = frames;
  }
  if (written == 0) {
    written = std::min(frames, frames_);
    CopyOut(out, written);
    // Ran dry: waits for the target again rather than trickling out what comes.
    if (written < frames) running_ = false;
  }
  runFrames_ += written;
  sinceStep_ += written;
  return written;
}

}  // namespace ostrel
