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
    return WriteSpans(count, [&](float* to, std::size_t done, std::size_t n) {
      std::copy_n(interleaved + 2 * done, 2 * n, to);
    });
  }
  // Writer: appends up to `count` frames from separate left and right buffers (null for a
  // silent side), interleaving them straight into the ring; returns how many fitted.
  std::size_t Write(const float* left, const float* right, std::size_t count) {
    return WriteSpans(count, [&](float* to, std::size_t done, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        to[2 * i] = left ? left[done + i] : 0.0f;
        to[2 * i + 1] = right ? right[done + i] : 0.0f;
      }
    });
  }

  // Reader: the frames waiting.
  std::size_t Readable() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed);
  }
  // Reader: takes up to `count` frames, interleaved; returns how many.
  std::size_t Read(float* interleaved, std::size_t count) {
    return Consume(count, [&](const float* from, std::size_t n) {
      interleaved = std::copy_n(from, 2 * n, interleaved);
    });
  }
  // Reader: hands up to `count` waiting frames to `use(const float* interleaved, frames)`
  // where they lie, in at most two calls (the ring's end, then its start); the writer may
  // use their room only once `use` is done. Returns how many.
  template <class Use>
  std::size_t Consume(std::size_t count, Use&& use) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, Readable());
    ForSpans(head, n, [&](float* from, std::size_t, std::size_t frames) { use(from, frames); });
    head_.store(head + n, std::memory_order_release);
    return n;
  }
  // Reader: takes up to `count` frames into separate left and right buffers; returns how
  // many.
  std::size_t Read(float* left, float* right, std::size_t count) {
    return Consume(count, [&](const float* from, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        *left++ = from[2 * i];
        *right++ = from[2 * i + 1];
      }
    });
  }

 private:
  // Calls `put(float* to, frames done before, frames)` for the room of up to `count` frames,
  // in at most two contiguous stretches, then publishes them.
  template <class Put>
  std::size_t WriteSpans(std::size_t count, Put&& put) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(count, Space());
    ForSpans(tail, n, put);
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }
  // Calls `at(float* where, frames before, frames)` for the `n` frames from position `from`,
  // in at most two contiguous stretches: up to the ring's end, then from its start.
  template <class At>
  void ForSpans(std::size_t from, std::size_t n, At&& at) {
    const std::size_t start = from & (capacity_ - 1);
    const std::size_t first = std::min(n, capacity_ - start);
    if (first > 0) at(frames_.data() + 2 * start, 0, first);
    if (n > first) at(frames_.data(), first, n - first);
  }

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
