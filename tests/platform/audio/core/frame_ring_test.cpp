// The ring of stereo frames between a writing and a reading thread: whatever the sizes of the
// writes and reads, frames come out in the order they went in, across the ring's end, in each
// of its ways of writing and reading; a full ring takes only what fits.
#include "platform/audio/FrameRing.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

// Frame i is (i, -i).
std::vector<float> Frames(std::size_t first, std::size_t count) {
  std::vector<float> v;
  for (std::size_t i = first; i < first + count; ++i) {
    v.push_back(float(i));
    v.push_back(-float(i));
  }
  return v;
}

TEST(FrameRing, FramesComeOutInOrderAcrossTheEndInEveryWay) {
  struct Case {
    std::size_t write, read;
  };
  // Sizes that put the ring's end inside a write, inside a read, and on a boundary.
  for (const Case c : {Case{3, 5}, Case{5, 3}, Case{7, 7}, Case{16, 16}, Case{1, 13}}) {
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(testing::Message() << "write " << c.write << ", read " << c.read << ", way "
                                      << way);
      FrameRing ring(16);
      ASSERT_EQ(ring.Capacity(), 16u);
      std::size_t written = 0, read = 0;
      std::vector<float> out;
      while (read < 100) {
        if (ring.Space() >= c.write) {
          if (way == 1) {  // from separate sides
            std::vector<float> left, right;
            for (std::size_t i = written; i < written + c.write; ++i) {
              left.push_back(float(i));
              right.push_back(-float(i));
            }
            ASSERT_EQ(ring.Write(left.data(), right.data(), c.write), c.write);
          } else {
            ASSERT_EQ(ring.Write(Frames(written, c.write).data(), c.write), c.write);
          }
          written += c.write;
        }
        std::size_t n = 0;
        if (way == 2) {
          std::vector<float> left(c.read), right(c.read);
          n = ring.Read(left.data(), right.data(), c.read);
          for (std::size_t i = 0; i < n; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
          }
        } else {
          n = ring.Consume(c.read, [&](const float* f, std::size_t frames) {
            out.insert(out.end(), f, f + 2 * frames);
          });
        }
        read += n;
      }
      EXPECT_EQ(out, Frames(0, read));
    }
  }
}

TEST(FrameRing, AFullRingTakesWhatFitsAndASilentSideIsZero) {
  FrameRing ring(8);
  EXPECT_EQ(ring.Write(Frames(0, 5).data(), 5), 5u);
  EXPECT_EQ(ring.Write(Frames(5, 5).data(), 5), 3u);  // three fit
  EXPECT_EQ(ring.Space(), 0u);
  std::vector<float> out(16);
  EXPECT_EQ(ring.Read(out.data(), 8), 8u);
  EXPECT_EQ(out, Frames(0, 8));

  const std::vector<float> left{1.0f, 2.0f};
  EXPECT_EQ(ring.Write(left.data(), nullptr, 2), 2u);
  EXPECT_EQ(ring.Read(out.data(), 8), 2u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4),
            (std::vector<float>{1.0f, 0.0f, 2.0f, 0.0f}));
  EXPECT_EQ(ring.Readable(), 0u);
}

}  // namespace
}  // namespace ostrel
