#pragma once
// A lock-free ring of stereo frames between one writing thread and one reading thread (the
// alarm player's worker and JACK's process callback; JACK's process callback and the GUI
// thread for a capture's float samples). Its storage is allocated once, when it
// is made; reading and writing never allocate or lock.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace ostrel {

class FrameRing {
 public:
  // Room for `frames` frames, rounded up to a power of two.
  explicit FrameRing(std::size_t frames) : capacity_(RoundUp(frames)), frames_(2 * capacity_) {}

  std::size_t Capacity() const { return capacity_; }

  // Writer: the frames that fit now.
  std::size_t Space() const {
    return capacity_ -
           (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
  }
  // Writer: appends up to `count` interleaved stereo frames; returns how many fitted.
  std::size_t Write(const float* interleaved, std::size_t count) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, Space());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = 2 * ((tail + i) & (capacity_ - 1));
      frames_[at] = interleaved[2 * i];
      frames_[at + 1] = interleaved[2 * i + 1];
    }
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

  // Reader: the frames waiting.
  std::size_t Readable() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed);
  }
  // Reader: takes up to `count` frames, interleaved; returns how many.
  std::size_t Read(float* interleaved, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, Readable());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = 2 * ((head + i) & (capacity_ - 1));
      interleaved[2 * i] = frames_[at];
      interleaved[2 * i + 1] = frames_[at + 1];
    }
    head_.store(head + n, std::memory_order_release);
    return n;
  }
  // Reader: takes up to `count` frames into separate left and right buffers; returns how
  // many.
  std::size_t Read(float* left, float* right, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, Readable());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = 2 * ((head + i) & (capacity_ - 1));
      left[i] = frames_[at];
      right[i] = frames_[at + 1];
    }
    head_.store(head + n, std::memory_order_release);
    return n;
  }

 private:
  static std::size_t RoundUp(std::size_t n) {
    std::size_t c = 2;
    while (c < n) c *= 2;
    return c;
  }

  static constexpr std::size_t kLine = 64;
  const std::size_t capacity_;
  std::vector<float> frames_;
  alignas(kLine) std::atomic<std::size_t> head_{0};  // frames read, by the reader
  alignas(kLine) std::atomic<std::size_t> tail_{0};  // frames written, by the writer
};

}  // namespace ostrel
