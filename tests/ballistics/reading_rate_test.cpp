// Metering is defined in time: the same signal read at 48000 Hz and at 96000 Hz (or 44100 and
// 88200, 48000 and 192000) lights the same spots and holds the same marker, reading after
// reading, on all five standards, with integration and decay, whatever the rate.
#include "app/uMain.h"
#include "ballistics/uSet_Level.h"
#include "metering/MMLevel.h"
#include "metering/TickService.h"
#include "platform/controls/RadioGroup.h"
#include "setlevel_fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

TPCMWaveFormat Stereo16(int rate) {
  TPCMWaveFormat f;
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = std::uint32_t(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = std::uint32_t(rate) * 4;
  return f;
}

// One reading of a signal whose peak over the reading is `peak` on both channels, sampled
// `factor` times as densely as at the base rate: the peak falls on a different frame of each
// reading, anywhere in it, so a meter that read only part of it would miss it.
std::vector<std::int16_t> Reading(int frames, int peak, int seed) {
  std::vector<std::int16_t> block(std::size_t(2 * frames));
  const int at = (seed * 37) % frames;
  for (int f = 0; f < frames; ++f) {
    const int v = f == at ? peak : peak / 3;
    block[std::size_t(2 * f)] = std::int16_t(f % 2 ? -v : v);
    block[std::size_t(2 * f + 1)] = std::int16_t(f % 2 ? v : -v);
  }
  return block;
}

// The envelope of the test signal, one peak per reading: bursts, a ramp, and silence.
int PeakOf(int reading) {
  if (reading % 700 < 40) return 30000;
  if (reading % 700 < 400) return 200 + (reading % 700) * 50;
  return reading % 700 < 500 ? 0 : 3000;
}

class ReadingRate : public SetLevelFixture {
 protected:
  void SetUp() override {
    SetLevelFixture::SetUp();
    for (int n : {1, 2}) TickService::Instance().PauseTick(fMain->Level(n)->Tick());
  }
  void TearDown() override {
    for (int n : {1, 2}) TickService::Instance().ResumeTick(fMain->Level(n)->Tick());
    SetLevelFixture::TearDown();
  }
};

TEST_F(ReadingRate, EveryStandardReadsTheSameAtEveryRate) {
  const std::pair<int, int> rates[] = {{48000, 96000}, {44100, 88200}, {48000, 192000}};
  for (int standard = 0; standard < 5; ++standard) {
    for (int integral : {0, 3}) {
      for (const auto& [base, high] : rates) {
        SCOPED_TRACE(testing::Message() << "standard " << standard << ", integration entry "
                                        << integral << ", " << base << " / " << high);
        fSetLevel->rg_Meter->SetItemIndex(standard);
        fSetLevel->rg_MeterClick();
        fSetLevel->rg_integral->SetItemIndex(integral);
        fSetLevel->rg_integralClick();
        TMMLevel* low = fMain->Level(1);
        TMMLevel* dense = fMain->Level(2);
        low->SetPCMFormat(Stereo16(base));
        dense->SetPCMFormat(Stereo16(high));
        const int factor = ReadingRateFactor(high) / ReadingRateFactor(base);
        ASSERT_EQ(dense->BlockFrames(), low->BlockFrames() * factor);
        for (TMMLevel* m : {low, dense}) m->ResetDisplay();
        int differing = 0;
        for (int r = 0; r < 2100; ++r) {
          const int peak = PeakOf(r);
          low->FeedData(Reading(low->BlockFrames(), peak, r).data());
          dense->FeedData(Reading(dense->BlockFrames(), peak, r).data());
          if (r % 25 == 0) {
            low->PeakTick();
            dense->PeakTick();
          }
          if (low->BlockPeak() != dense->BlockPeak() || low->LevelSpots() != dense->LevelSpots() ||
              low->PeakSpot() != dense->PeakSpot())
            ++differing;
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(low->PeakSpot(), 0);
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
