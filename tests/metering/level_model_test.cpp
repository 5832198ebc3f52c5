// The level meter's measurement: block peak, multipliers, curves, integration, decay,
// bar mapping, peak hold and fall, property clamps and format checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "level_test_support.h"

namespace ostrel {
namespace {

using test::Format;
using test::ManualMeter;
using test::Mono16Peak;
using test::Stereo16;

// Each test gets its own ManualMeter with its defaults; SetUp changes only the format, so
// FeedPeak's 16-bit mono blocks are read one sample per frame.
class LevelModel : public ::testing::Test {
 protected:
  // 16-bit mono, N9, dB bar of 100 spots (200 x 17, no bevel, 1-pixel spots, 1 space).
  void SetUp() override { m->SetPCMFormat(Format(16, 1)); }
  // Builds a fresh block for each reading; the meter only reads it during FeedData, so a local
  // vector is enough.
  void FeedPeak(int peak) {
    auto block = Mono16Peak(peak);
    m->FeedData(block.data());
  }
  ManualMeter m;
};

// ---- Block peak and overflow -----------------------------------------------------------

struct PeakCase {
  const char* name;
  int bits, channels;
  TMMChannel channel;
  // Offsets are subtracted from their channel before the level is taken: "16 mono DC" feeds 1100
  // with offset 100 and expects 1000.
  int dcLeft, dcRight;
  // The loop below asserts that 50 copies of this frame fill exactly BlockBytes, so each frame
  // must hold every channel of the format.
  std::vector<std::uint8_t> bytes;  // one frame, repeated 50 times
  int expectedPeak;
  bool overflow;
};

// Little-endian, low byte first; masking keeps the two's-complement bits of negative samples, so
// -32768 becomes 0x00, 0x80.
std::vector<std::uint8_t> Le16(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> out;
  for (int s : samples) {
    out.push_back(std::uint8_t(s & 0xFF));
    out.push_back(std::uint8_t((s >> 8) & 0xFF));
  }
  return out;
}

TEST(LevelBlockPeak, EveryFormatAndChannelGivesItsPeakAndOverflow) {
  // Worked cases: "16 stereo both DC" gives ((1000 - 10) + (1000 - 20)) / 2 = 985; "8 stereo both"
  // gives (200 + 100) / 2 = 150, minus 128 is 22, times 256 is 5632.
  const PeakCase cases[] = {
      {"16 mono -32768", 16, 1, chBoth, 0, 0, Le16({-32768}), 32768, true},
      {"16 mono 32767", 16, 1, chBoth, 0, 0, Le16({32767}), 32767, true},
      {"16 mono 32766", 16, 1, chBoth, 0, 0, Le16({32766}), 32766, false},
      {"16 mono ignores channel", 16, 1, chRight, 0, 0, Le16({-1234}), 1234, false},
      {"16 stereo both averaged", 16, 2, chBoth, 0, 0, Le16({1000, -1000}), 0, false},
      {"16 stereo both odd sum", 16, 2, chBoth, 0, 0, Le16({-1001, 0}), 500, false},
      {"16 stereo left", 16, 2, chLeft, 0, 0, Le16({-32768, 5}), 32768, true},
      {"16 stereo right", 16, 2, chRight, 0, 0, Le16({-32768, 700}), 700, false},
      {"16 mono DC", 16, 1, chBoth, 100, 0, Le16({1100}), 1000, false},
      {"16 stereo right DC", 16, 2, chRight, 0, -50, Le16({0, 1000}), 1050, false},
      {"16 stereo both DC", 16, 2, chBoth, 10, 20, Le16({1000, 1000}), 985, false},
      {"8 mono 0", 8, 1, chBoth, 0, 0, {0}, 32768, true},
      {"8 mono 255", 8, 1, chBoth, 0, 0, {255}, 32512, false},
      {"8 mono 128 silent", 8, 1, chBoth, 0, 0, {128}, 0, false},
      {"8 stereo both", 8, 2, chBoth, 0, 0, {200, 100}, 22 * 256, false},
      // (0 - 2 + 1) div 2 is 0 (toward zero), not -1.
      {"8 stereo both truncates", 8, 2, chBoth, 2, 0, {0, 1}, 128 * 256, true},
      {"8 stereo left", 8, 2, chLeft, 0, 0, {138, 0}, 10 * 256, false},
      {"8 stereo right DC", 8, 2, chRight, 0, 28, {0, 100}, 56 * 256, false},
  };
  // A fresh meter per case, so one case's channel and offsets cannot carry into the next.
  for (const PeakCase& c : cases) {
    ManualMeter m;
    m->SetPCMFormat(Format(c.bits, c.channels));
    m->SetChannel(c.channel);
    m->SetDCOffsetL(c.dcLeft);
    m->SetDCOffsetR(c.dcRight);
    int overflows = 0;
    // The notice must name the meter itself as its sender, and must come once per overflowing
    // block.
    m->SetOnPcmOverflow([&](QObject* sender) {
      EXPECT_EQ(sender, m.meter.get());
      ++overflows;
    });
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 50; ++i) block.insert(block.end(), c.bytes.begin(), c.bytes.end());
    // Guards the case data: a frame of the wrong width would otherwise feed a block of the wrong
    // size.
    ASSERT_EQ(int(block.size()), m->BlockBytes()) << c.name;
    m->FeedData(block.data());
    EXPECT_EQ(m->BlockPeak(), c.expectedPeak) << c.name;
    EXPECT_EQ(overflows, c.overflow ? 1 : 0) << c.name;
  }
}

// Blocks of random frames in every format, with small and very large DC offsets: the peak
// is the largest magnitude over the frames, each frame's level worked out on its own as
// the meter defines it (left, right, or both averaged before rectifying, halves rounded
// toward zero; 8-bit samples centred on 128 and scaled by 256).
TEST(LevelBlockPeak, RandomBlocksGiveTheLargestMagnitudeOfTheirFrames) {
  // A fixed seed keeps the random blocks, and any failure they find, the same on every run.
  std::mt19937 random(7);
  for (int bits : {8, 16})
    for (int channels : {1, 2, 4})
      for (TMMChannel channel : {chLeft, chRight, chBoth})
        for (int dc : {0, 37, -5000, 2000000000}) {
          ManualMeter m;
          m->SetPCMFormat(Format(bits, channels));
          m->SetChannel(channel);
          m->SetDCOffsetL(dc);
          // The right channel gets a different offset, with the opposite sign, so a mix-up of left
          // and right offsets would show.
          m->SetDCOffsetR(-dc / 3);
          const int width = bits / 8;
          for (int block = 0; block < 20; ++block) {
            // Narrow ranges now and then, so that the extremes lie anywhere in the block.
            const int spread = block % 3 == 0 ? 40 : 1 << (bits - 1);
            std::uniform_int_distribution<int> sample(-spread, spread - 1);
            std::vector<std::uint8_t> bytes;
            std::vector<std::vector<long long>> frames(50);
            for (auto& frame : frames) {
              for (int c = 0; c < channels; ++c) {
                const int v = sample(random);
                // 8-bit samples are stored unsigned, centred on 128 and clamped to 0..255; the
                // frame keeps that unsigned byte, as the meter sees it.
                if (width == 1) {
                  const int u = std::clamp(v + 128, 0, 255);
                  bytes.push_back(std::uint8_t(u));
                  frame.push_back(u);
                } else {
                  const auto le = Le16({v});
                  bytes.insert(bytes.end(), le.begin(), le.end());
                  frame.push_back(v);
                }
              }
            }
            long long expected = 0;
            // The meter subtracts its offsets, so the expected sums add their negations; long long
            // keeps these sums exact.
            const long long dl = -(long long)dc, dr = -(long long)(-dc / 3);
            for (const auto& f : frames) {
              long long s;
              // Mono always reads channel 0, whatever channel is chosen; "both" averages left and
              // right before rectifying, and C++ division truncates toward zero as the meter does.
              if (channels == 1 || channel == chLeft)
                s = f[0] + dl;
              else if (channel == chRight)
                s = f[1] + dr;
              else
                s = (f[0] + dl + f[1] + dr) / 2;
              // For 8-bit the 128 centre comes off after the offset and the average, then the
              // result is scaled by 256.
              if (width == 1) s = (s - 128) * 256;
              expected = std::max(expected, std::llabs(s));
            }
            m->FeedData(bytes.data());
            ASSERT_EQ(m->BlockPeak(), int(std::min<long long>(expected, INT_MAX)))
                << bits << " bits, " << channels << " channels, channel " << int(channel) << ", DC "
                << dc << ", block " << block;
          }
        }
}

// The extremes lie at the first and last frames, and the negative one wins by magnitude, so both
// ends of the block are read and the sign is dropped.
TEST_F(LevelModel, PeakIsTheLargestMagnitudeOverAllFrames) {
  std::vector<std::int16_t> block(50, 10);
  block[49] = -3000;
  block[0] = 2999;
  m->FeedData(block.data());
  EXPECT_EQ(m->BlockPeak(), 3000);
}

// ---- Formats -----------------------------------------------------------------------------

TEST(LevelFormat, InvalidFormatsRaiseAndKeepTheOldFormat) {
  // Only the format tag changes, from an otherwise accepted 16-bit stereo format, so the tag alone
  // is what gets rejected.
  TPCMWaveFormat notPcm = Format(16, 2);
  notPcm.wFormatTag = 3;
  // Each differs from an accepted format in one field: 24 and 12 bits, 3 and 0 channels, and rates
  // one step outside the 4000 and 192000 Hz accepted below.
  const TPCMWaveFormat bad[] = {
      Format(24, 2), Format(16, 3), Format(16, 2, 3999), Format(16, 2, 192001), Format(12, 1),
      Format(16, 0), notPcm};
  for (const TPCMWaveFormat& f : bad) {
    ManualMeter m;
    m->SetPCMFormat(Format(16, 2));
    // A bad format must throw EMMLevelError with the text shown; accepting it is reported as a
    // failure.
    try {
      m->SetPCMFormat(f);
      ADD_FAILURE() << "accepted " << f.wBitsPerSample << " bits, " << f.nChannels << " channels, "
                    << f.nSamplesPerSec << " Hz";
    } catch (const EMMLevelError& e) {
      EXPECT_STREQ(e.what(), "Invalid WaveFormat");
    }
    // The rejected format leaves the earlier 16-bit stereo settings in place.
    EXPECT_EQ(m->BitLength(), b16Bit);
    EXPECT_EQ(m->Mode(), mStereo);
  }
}

// Mode is compared as a number: 0 for mono, 1 for stereo and 3 for four channels; block bytes are
// frames × channels × bytes per sample, e.g. 50 × 1 × 1 = 50 for 8-bit mono at 4000 Hz.
TEST(LevelFormat, AcceptedFormatsSetBitLengthModeAndBlockBytes) {
  struct Case {
    TPCMWaveFormat format;
    TMMBits bits;
    int mode;
    int blockBytes;
  } cases[] = {{Format(16, 2, 48000), b16Bit, 1, 200},
               // A reading spans the same time at every rate: 50 frames at 44.1 and 48 kHz,
               // 100 at 88.2 and 96 kHz, 200 at 176.4 and 192 kHz.
               {Format(16, 2, 44100), b16Bit, 1, 200},
               {Format(16, 2, 88200), b16Bit, 1, 400},
               {Format(16, 2, 96000), b16Bit, 1, 400},
               {Format(16, 2, 176400), b16Bit, 1, 800},
               {Format(16, 2, 192000), b16Bit, 1, 800},
               {Format(8, 1, 4000), b8Bit, 0, 50},
               {Format(16, 4), b16Bit, 3, 400},
               {Format(8, 2), b8Bit, 1, 100}};
  for (const Case& c : cases) {
    ManualMeter m;
    m->SetPCMFormat(c.format);
    EXPECT_EQ(m->BitLength(), c.bits);
    EXPECT_EQ(int(m->Mode()), c.mode);
    EXPECT_EQ(m->BlockBytes(), c.blockBytes);
  }
}

// With four channels the right channel is the frame's second sample, 222; 3333 and 4444 never
// count.
TEST(LevelFormat, FourChannelFramesAreReadAsTheirFirstTwoChannels) {
  ManualMeter m;
  m->SetPCMFormat(Format(16, 4));
  m->SetChannel(chRight);
  std::vector<std::int16_t> block;
  for (int i = 0; i < 50; ++i) block.insert(block.end(), {1, 222, 3333, 4444});
  m->FeedData(block.data());
  EXPECT_EQ(m->BlockPeak(), 222);
}

// ---- Reference multipliers and response curves --------------------------------------------

TEST_F(LevelModel, ReferenceMultipliersScaleTheLevelBeforeTheCurve) {
  // Shaped is the level after the multipliers and before the curve, truncated; with 18 and 20 both
  // on, the two multipliers apply in turn.
  struct Case {
    int standard;
    bool r18, r20, r24;
    int peak;
    int shaped;
  } cases[] = {
      {0, true, false, false, 10000, 19425},  // 10000 x 0.707 x 2.74765
      {3, false, false, true, 1000, 3848},    // 1000 x 0.707 x 5.44348
      {2, false, true, false, 1000, 1918},    // 1000 x 0.707 x 2.71344
      {1, true, true, false, 1000, 3087},     // both, one after the other
      {4, true, true, true, 1000, 1000},      // no multipliers outside 0..3
  };
  // The fixture's single meter is reused, so every setting that differs between cases is written
  // again each time.
  for (const Case& c : cases) {
    m->MeterStandard = std::uint16_t(c.standard);
    m->Reference18 = c.r18;
    m->Reference20 = c.r20;
    m->Reference24 = c.r24;
    FeedPeak(c.peak);
    EXPECT_EQ(m->BlockPeak(), c.peak);
    EXPECT_EQ(m->ShapedLevel(), c.shaped) << "standard " << c.standard;
  }
}

// The bar runs from -50 dB to full scale over 100 spots; the curve changes the spots but not
// ShapedLevel, which stays at the block peak.
TEST_F(LevelModel, N9CurveLiftsMinus50DbInto11Spots) {
  m->SetSensitivy(-50);
  ASSERT_EQ(m->SpotCount(), 100);
  FeedPeak(104);  // lifted to 199: Round((20 log10(199/32767) + 50) x 100 / 50) = 11
  EXPECT_EQ(m->ShapedLevel(), 104);
  EXPECT_EQ(m->LevelSpots(), 11);
  FeedPeak(32767);
  EXPECT_EQ(m->LevelSpots(), 100);
}

// A bar so long that neighbouring levels light different spot counts: comparing with a
// meter fed the curve's result directly shows the exact value the curve produced.
class WideBar {
 public:
  // Both meters get the same wide linear bar down to -90 dB, so any level they are given lands on
  // the same spot count.
  WideBar() {
    for (ManualMeter* x : {&a, &b}) {
      (*x)->SetBounds(0, 0, 40000, 3);
      (*x)->SetSpotSpace(0);
      (*x)->SetLogAmp(false);
      (*x)->SetSensitivy(-90);
      (*x)->SetPCMFormat(Format(16, 1));
    }
    // Standard 9 has no row, so b maps a level straight to spots and serves as the ruler for a's
    // curved result.
    b->MeterStandard = 9;  // no curve
  }
  // ResetDisplay first, so decay or a marker from an earlier call cannot lift this reading.
  int SpotsFor(int level) {
    b->ResetDisplay();
    b->ApplyLevel(level);
    return b->LevelSpots();
  }
  ManualMeter a, b;
};

// Each case gives the level a's direct curve must produce from the peak: 104 becomes 199 under
// standard 0, 10000 becomes 2530 under standard 1.
TEST(LevelCurves, DirectCurvesOfEveryStandard) {
  struct Case {
    int standard;
    int peak;
    int curved;
  } cases[] = {{0, 20, 20},      {0, 104, 199},  {0, 1000, 1416}, {1, 1000, 95},
               {1, 10000, 2530}, {2, 1000, 230}, {2, 0, 0},       {3, 1000, 101}};
  for (const Case& c : cases) {
    WideBar w;
    w.a->MeterStandard = std::uint16_t(c.standard);
    auto block = Mono16Peak(c.peak);
    w.a->FeedData(block.data());
    EXPECT_EQ(w.a->LevelSpots(), w.SpotsFor(c.curved)) << c.standard << " " << c.peak;
    // Neighbouring levels must light different counts, or the equality above would not pin the
    // exact value; a curved level of 0 is only compared with silence.
    if (c.curved > 0) {
      EXPECT_NE(w.SpotsFor(c.curved), w.SpotsFor(c.curved + 1));
    }
  }
}

// Standards 2 and 3 give other values here than under their direct curves (1803 against 230, 276
// against 101), so this checks the integrating curve itself.
TEST_F(LevelModel, IntegrationCurvesShapeTheAveragedLevel) {
  struct Case {
    int standard;
    int peak;
    int curved;
  } cases[] = {{0, 1000, 1416}, {1, 10000, 2530}, {2, 1000, 1803}, {3, 1000, 276}, {2, 0, 0}};
  for (const Case& c : cases) {
    ManualMeter x;
    x->SetPCMFormat(Format(16, 1));
    x->MeterStandard = std::uint16_t(c.standard);
    x->Integrate = true;
    // A length of 1: the first feed only fills and is not curved; the second is the one-reading
    // average, curved.
    x->IntegrationLength = 1;
    auto block = Mono16Peak(c.peak);
    x->FeedData(block.data());  // fill phase: no curve
    x->FeedData(block.data());
    EXPECT_EQ(x->ShapedLevel(), c.curved) << "standard " << c.standard;
  }
}

// ---- Integration -------------------------------------------------------------------------

TEST_F(LevelModel, IntegrationFillsThenAveragesAndRefillsWhenTheLengthIsRaised) {
  // Plain averages need no curve, so these numbers are sums over the integration length.
  m->MeterStandard = 9;  // no curve, so the averages are plain
  m->Integrate = true;
  m->IntegrationLength = 5;
  const int fill[] = {1000, 2000, 3000, 4000, 5000};
  const int shaped[] = {0, 1000, 1500, 2000, 2500};  // the newest block is not yet counted
  for (int i = 0; i < 5; ++i) {
    FeedPeak(fill[i]);
    EXPECT_EQ(m->ShapedLevel(), shaped[i]) << "block " << i;
  }
  EXPECT_EQ(m->IntegrationCount(), 5);
  FeedPeak(6000);  // entries move up one place, the new one in front: 6000+1000..4000
  EXPECT_EQ(m->ShapedLevel(), 3200);
  EXPECT_EQ(m->IntegrationCount(), 5);

  // Raising the length restarts the fill from entry 5; fourteen feeds bring the count to 19 and
  // the fifteenth to 20.
  m->IntegrationLength = 20;
  for (int i = 0; i < 14; ++i) FeedPeak(4000);
  EXPECT_EQ(m->IntegrationCount(), 19);
  FeedPeak(4000);
  EXPECT_EQ(m->IntegrationCount(), 20);
  // The fill phase writes from entry 5 on, over the block that had just moved there: the
  // last fill block averages 6000 1000 2000 3000 4000 and 14 x 4000.
  EXPECT_EQ(m->ShapedLevel(), (16000 + 14 * 4000) / 19);
  FeedPeak(4000);  // the first average over 20: the new block in front, the newest fill out
  EXPECT_EQ(m->ShapedLevel(), (4000 + 16000 + 14 * 4000) / 20);
  EXPECT_EQ(m->IntegrationCount(), 20);
}

// Length 0 is read as 1, so after one fill reading the average is the newest block alone, 3000.
TEST_F(LevelModel, IntegrationLengthOutOfRangeIsKeptInsideTheBuffer) {
  m->MeterStandard = 9;
  m->Integrate = true;
  m->IntegrationLength = 0;  // used as 1
  FeedPeak(1000);
  FeedPeak(3000);
  EXPECT_EQ(m->ShapedLevel(), 3000);
  m->IntegrationLength = 60000;  // used as 300: 299 blocks fill, 300 more replace them all
  for (int i = 0; i < 599; ++i) FeedPeak(2000);
  EXPECT_EQ(m->ShapedLevel(), 2000);
  EXPECT_EQ(m->IntegrationCount(), 300);
}

// ---- Bar mapping, gain and overflow ---------------------------------------------------------

TEST_F(LevelModel, GainOutsideItsRangeIsIgnoredAndMinusEightSilencesTheBar) {
  // A gain g scales the level by (g + 8) / 8; 40 and -9 fall outside the accepted range, so the
  // gain stays 0 and the factor stays 8 eighths.
  m->SetGain(40);
  EXPECT_EQ(m->Gain(), 0);
  EXPECT_EQ(m->GainEighths(), 8);
  m->SetGain(-9);
  EXPECT_EQ(m->Gain(), 0);
  m->SetGain(-8);
  EXPECT_EQ(m->GainEighths(), 0);
  int overflows = 0;
  m->SetOnGainOverflow([&](QObject*) { ++overflows; });
  m->ApplyLevel(32767);
  EXPECT_EQ(m->LevelSpots(), 0);
  // 32 gives 40 eighths, five times the level; the earlier reading at -8 lit nothing, so this is
  // the only overflow.
  m->SetGain(32);  // x5: full scale is far over the top
  m->ApplyLevel(32767);
  EXPECT_EQ(m->LevelSpots(), 100);
  EXPECT_EQ(overflows, 1);
}

// The cases fit (level - 3276.7) × 100 / 29490.3, rounded: 17694 gives about 48.9 and lights 49,
// while 18021 gives 49.997 and lights 50.
TEST_F(LevelModel, LinearBarMapsThresholdToBottomAndFullScaleToTop) {
  m->SetLogAmp(false);
  m->SetSensitivy(-20);  // threshold 3276.7
  struct Case {
    int level, spots;
  } cases[] = {{32767, 100}, {3276, 0}, {0, 0}, {18022, 50}, {18021, 50}, {17694, 49}};
  for (const Case& c : cases) {
    m->ApplyLevel(c.level);
    EXPECT_EQ(m->LevelSpots(), c.spots) << c.level;
  }
}

// The symmetric direction lights half the spots of the plain bar for the same level: 50 instead of
// 100, 25 instead of 50.
TEST_F(LevelModel, SymmetricBarHalvesThePosition) {
  m->SetLogAmp(false);
  m->SetSensitivy(-20);
  m->SetDirection(dirSymetric);
  m->ApplyLevel(32767);
  EXPECT_EQ(m->LevelSpots(), 50);
  m->ApplyLevel(18022);
  EXPECT_EQ(m->LevelSpots(), 25);
}

// Value is a percentage of full scale: SetValue writes it through the bar's mapping, and Value
// reads the percentage back.
TEST_F(LevelModel, ValueWritesThroughTheMappingAndReadsBack) {
  m->SetValue(150);  // clamped to 100
  EXPECT_EQ(m->LevelSpots(), 100);
  EXPECT_EQ(m->Value(), 100);
  m->SetLogAmp(false);
  m->SetValue(50);  // Round(16383.5) = 16384 (ties to even)
  EXPECT_EQ(m->LevelSpots(), 49);
  EXPECT_EQ(m->Value(), 49);
  m->SetLogAmp(true);
  m->SetGain(8);  // Value reads back the input level, before the gain
  m->SetValue(50);
  // Doubled by the gain, 50% reaches the top of the dB bar, yet Value still reads 50.
  EXPECT_EQ(m->LevelSpots(), 100);
  EXPECT_EQ(m->Value(), 50);
  m->SetValue(0);
  EXPECT_EQ(m->Value(), 0);
}

// Fixes the halving rule for the percentage: on 200 spots the value is spots × 100 / 200, so 1
// spot gives 0.5 and reads 0, 5 spots give 2.5 and read 2, and only 4 spots give an exact 2.
TEST(LevelValue, ReadingRoundsHalvesToEven) {
  ManualMeter m;
  // Without spaces between spots the 200-pixel bar holds 200 spots, so half-percent values occur.
  m->SetSpotSpace(0);  // 200 spots
  m->SetLogAmp(false);
  m->SetSensitivy(-20);
  struct Case {
    int level, spots, value;
  } cases[] = {{3424, 1, 0}, {4014, 5, 2}, {3866, 4, 2}};  // 0.5 -> 0, 2.5 -> 2, 2 -> 2
  for (const Case& c : cases) {
    m->ApplyLevel(c.level);
    ASSERT_EQ(m->LevelSpots(), c.spots);
    EXPECT_EQ(m->Value(), c.value) << c.spots << " of 200 spots";
  }
}

// ---- Decay -------------------------------------------------------------------------------

TEST(LevelDecay, FactorAndWindowFollowTheDecaySetting) {
  // Decay 0 and 20 are clamped to 1 and 16 and give those settings' factor and window.
  struct Case {
    int decay;
    float factor;
    float tolerance;
    int window;
  } cases[] = {{1, 0.01f, 5e-6f, 1},    {2, 0.1f, 5e-6f, 2},       {4, 0.5623f, 5e-5f, 6},
               {7, 0.9306f, 5e-5f, 12}, {12, 0.99775f, 5e-6f, 22}, {16, 0.99986f, 5e-6f, 30},
               {0, 0.01f, 5e-6f, 1},    {20, 0.99986f, 5e-6f, 30}};
  for (const Case& c : cases) {
    ManualMeter m;
    // The factor is recomputed only on a change, so each case first moves away from its value.
    m->SetDecay(5);  // away from the default, so every case is a change
    m->SetDecay(c.decay);
    EXPECT_NEAR(m->DecayFactor(), c.factor, c.tolerance) << "decay " << c.decay;
    EXPECT_EQ(m->DecayWindow(), c.window) << "decay " << c.decay;
  }
  ManualMeter fresh;
  // 1 is the fresh meter's setting, so nothing is recomputed and the constructor's 0.0001 stays
  // instead of 0.01.
  fresh->SetDecay(1);  // unchanged: the constructor's factor stays
  EXPECT_FLOAT_EQ(fresh->DecayFactor(), 0.0001f);
  EXPECT_EQ(fresh->DecayWindow(), 1);
}

TEST(LevelDecay, ModesCarryTheLevelDown) {
  ManualMeter plain;
  plain->MeterStandard = 9;
  // Gives the spots a level lights on a meter with no curve and nothing carried over, for
  // comparing with what decay left.
  auto spotsFor = [&](int level) {
    plain->ResetDisplay();
    plain->ApplyLevel(level);
    return plain->LevelSpots();
  };
  struct Case {
    TMMDecayMode mode;
    int decay;
    std::vector<int> levels;
    int shownAs;
  } cases[] = {
      {dmStepUp, 1, {32767, 0}, 327},         // 32767 x 0.01
      {dmStepUp, 2, {20000, 0, 0}, 200},      // x 0.1 twice
      {dmStepUp, 2, {20000, 0, 5000}, 5000},  // rises are instant
      {dmExponential, 1, {32767}, 32439},     // 0.99 x 32767
      {dmExponential, 1, {32767, 0}, 324},    // 32439.33 x 0.01
      {dmUniform, 4, {6000, 0}, 3000},        // window 6, two entries
      {dmUniform, 2, {6000, 0, 0}, 0},        // window 2: 6000 has left the ring
      {dmUniform, 2, {6000, 2000, 0}, 1000},
  };
  for (const Case& c : cases) {
    ManualMeter m;
    // Steps away from the case's decay first, so that setting it is a change and its factor and
    // window are computed.
    m->SetDecay(c.decay == 1 ? 2 : 1);
    m->SetDecay(c.decay);
    m->SetDecayMode(c.mode);
    // ApplyLevel goes straight to the bar, so the curve plays no part and only the decay shapes
    // what is shown.
    for (int level : c.levels) m->ApplyLevel(level);
    EXPECT_EQ(m->LevelSpots(), spotsFor(c.shownAs))
        << "mode " << int(c.mode) << " last shown as " << c.shownAs;
  }
}

TEST(LevelDecay, SilentMeterWithNothingShownTakesNoDecayStep) {
  ManualMeter m;
  m->SetDecay(2);
  m->SetDecayMode(dmUniform);  // window 2
  // With window 2, a ring advanced by these zeros would pull 8000 down; matching a fresh meter
  // shows the silent readings left nothing.
  m->ApplyLevel(0);            // returns at once: the ring does not advance
  m->ApplyLevel(0);
  m->ApplyLevel(8000);
  ManualMeter ref;
  ref->ApplyLevel(8000);
  EXPECT_EQ(m->LevelSpots(), ref->LevelSpots());
}

// ---- Peak hold and fall --------------------------------------------------------------------

TEST_F(LevelModel, MarkerHolds41TicksThenFallsOneSpotEvery20) {
  // A delay of 20 holds the marker 2 × 20 + 1 = 41 ticks, and a speed of 20 moves it one spot
  // every 20 ticks after that.
  m->SetPeakDelay(20);
  m->SetPeakSpeed(20);
  FeedPeak(32767);
  ASSERT_EQ(m->PeakSpot(), 100);
  EXPECT_EQ(m->PeakCountdown(), 41);
  FeedPeak(0);
  m.Ticks(40);
  EXPECT_EQ(m->PeakSpot(), 100);
  m.Ticks(1);
  EXPECT_EQ(m->PeakSpot(), 99);
  // The fall is reported as a change until the next reading takes it.
  EXPECT_TRUE(m->PeakMoved());
  m.Ticks(19);
  EXPECT_EQ(m->PeakSpot(), 99);
  m.Ticks(1);
  EXPECT_EQ(m->PeakSpot(), 98);
  FeedPeak(0);  // silence still shows the fall: PeakMoved keeps ApplyLevel going
  EXPECT_FALSE(m->PeakMoved());
}

TEST_F(LevelModel, NewMaximumRestartsTheHold) {
  m->SetPeakSpeed(1);
  FeedPeak(32767);
  m.Ticks(30);
  FeedPeak(32767);  // equal counts as new
  // 70 ticks have passed since the first capture, more than one hold, yet the marker stays, since
  // the second capture began a new 41-tick hold.
  m.Ticks(40);
  EXPECT_EQ(m->PeakSpot(), 100);
  FeedPeak(1000);  // lower: no capture
  m.Ticks(1);
  // The lower reading does not restart the hold, so the 41st tick of the second hold drops the
  // marker by one.
  EXPECT_EQ(m->PeakSpot(), 99);
}

// No speed is set, so this relies on the meter's default peak speed being 0, which clears the
// marker when the hold ends.
TEST_F(LevelModel, PeakSpeedZeroRemovesTheMarkerInOneStep) {
  m->SetPeakDelay(20);
  FeedPeak(32767);
  m.Ticks(40);
  EXPECT_EQ(m->PeakSpot(), 100);
  m.Ticks(1);
  EXPECT_EQ(m->PeakSpot(), 0);
  EXPECT_EQ(m->PeakCountdown(), 0);
}

// LeaveMaxPeak replaces the delay's hold with 10000 ticks and restarts the same count after each
// fall step.
TEST_F(LevelModel, LeaveMaxPeakHoldsForTenThousandTicks) {
  m->LeaveMaxPeak = true;
  m->SetPeakSpeed(5);
  FeedPeak(32767);
  EXPECT_EQ(m->PeakCountdown(), 10000);
  m.Ticks(9999);
  EXPECT_EQ(m->PeakSpot(), 100);
  m.Ticks(1);
  EXPECT_EQ(m->PeakSpot(), 99);
  EXPECT_EQ(m->PeakCountdown(), 10000);
}

TEST_F(LevelModel, NoMarkersMeansNoPeakAndAPausedTick) {
  FeedPeak(32767);
  m->SetNumPeaks(0);  // marker stays where it is, but the tick no longer moves it
  // With no markers the countdown is cleared at once.
  EXPECT_EQ(m->PeakCountdown(), 0);
  m.Ticks(100);
  EXPECT_EQ(m->PeakSpot(), 100);
  // After ResetDisplay a reading still lights the bar, but with no markers no peak is captured.
  m->ResetDisplay();
  FeedPeak(32767);
  EXPECT_EQ(m->PeakSpot(), 0);
  EXPECT_EQ(m->LevelSpots(), 100);
}

TEST_F(LevelModel, TickRunsWhenEnabledWithMarkersWhateverTheOrderOfChanges) {
  // Pauses for "no markers" and "disabled" are counted; each is given back once.
  m->SetNumPeaks(0);
  m->SetEnabled(false);
  m->SetNumPeaks(1);
  // Ticks while disabled must not upset the pause counts that are given back below.
  m.Ticks(1);
  m->SetEnabled(true);
  FeedPeak(32767);
  m.Ticks(41);
  // With the default speed of 0, a cleared marker after 41 ticks proves the tick is running again.
  EXPECT_EQ(m->PeakSpot(), 0);

  m->SetEnabled(false);
  m->SetNumPeaks(0);
  m->SetEnabled(true);
  m->SetNumPeaks(2);
  FeedPeak(32767);
  m.Ticks(41);
  EXPECT_EQ(m->PeakSpot(), 0);
}

TEST_F(LevelModel, DisabledMeterIgnoresDataAndPausesItsTick) {
  FeedPeak(20000);
  // Speed 0 is set only after the reading, so that reading is held with the default speed.
  m->SetPeakSpeed(0);
  m->SetEnabled(false);
  EXPECT_EQ(m->LevelSpots(), 0);
  EXPECT_EQ(m->PeakSpot(), 0);
  FeedPeak(30000);
  EXPECT_EQ(m->BlockPeak(), 20000);
  EXPECT_EQ(m->LevelSpots(), 0);
  m->ApplyLevel(32767);  // a level written while disabled stays until the tick resumes
  m.Ticks(100);
  EXPECT_EQ(m->PeakSpot(), 100);
  m->SetEnabled(true);  // geometry recomputed: level and marker cleared
  EXPECT_EQ(m->PeakSpot(), 0);
  FeedPeak(30000);
  EXPECT_EQ(m->BlockPeak(), 30000);
}

// Hiding the widget alone stops readings; showing it again lets the next block through.
TEST_F(LevelModel, ExplicitlyHiddenMeterIgnoresData) {
  FeedPeak(20000);
  m->hide();
  FeedPeak(30000);
  EXPECT_EQ(m->BlockPeak(), 20000);
  m->setVisible(true);
  FeedPeak(30000);
  EXPECT_EQ(m->BlockPeak(), 30000);
}

// The slowest step-up decay would carry 32767 down very slowly, so a later low reading shows
// whether the reset really cleared it.
TEST_F(LevelModel, ResetDisplayClearsLevelMarkerAndDecay) {
  m->SetDecayMode(dmStepUp);
  m->SetDecay(16);
  FeedPeak(32767);
  m->ResetDisplay();
  EXPECT_EQ(m->LevelSpots(), 0);
  EXPECT_EQ(m->PeakSpot(), 0);
  EXPECT_EQ(m->PeakCountdown(), 0);
  EXPECT_EQ(m->DecayLevel(), 0.0f);
  FeedPeak(100);  // not carried up by the old decay level
  ManualMeter ref;
  ref->ApplyLevel(100);
  EXPECT_EQ(m->LevelSpots(), ref->LevelSpots());
}

// Starting over drops what was measured before, the integration's readings too, but keeps
// averaging: the next averages rise from silence over the integration length.
TEST_F(LevelModel, ForgetReadingsStartsOverAsAfterSilence) {
  m->MeterStandard = 9;  // no curve, so the averages are plain
  m->SetDecayMode(dmStepUp);
  m->SetDecay(16);
  m->Integrate = true;
  m->IntegrationLength = 5;
  // Ten readings fill the five entries and then replace them all, so the average is exactly 8000.
  for (int i = 0; i < 10; ++i) FeedPeak(8000);
  ASSERT_EQ(m->ShapedLevel(), 8000);
  ASSERT_GT(m->PeakSpot(), 0);
  m->ForgetReadings();
  EXPECT_EQ(m->LevelSpots(), 0);
  EXPECT_EQ(m->PeakSpot(), 0);
  EXPECT_EQ(m->PeakCountdown(), 0);
  EXPECT_EQ(m->DecayLevel(), 0.0f);
  // The entries are set to silence, not emptied: the count stays 5 and no new fill phase begins.
  EXPECT_EQ(m->IntegrationCount(), 5);
  // After silence the new block is counted at once: 1000 / 5 = 200, then 2000 / 5 = 400, until
  // five readings give 1000.
  const int shaped[] = {200, 400, 600, 800, 1000, 1000};
  for (int i = 0; i < 6; ++i) {
    FeedPeak(1000);
    EXPECT_EQ(m->ShapedLevel(), shaped[i]) << "block " << i;
  }
  ManualMeter ref;  // the bar and its marker stand where 1000 puts them, nothing higher
  ref->ApplyLevel(1000);
  EXPECT_EQ(m->LevelSpots(), ref->LevelSpots());
  EXPECT_EQ(m->PeakSpot(), ref->LevelSpots());
}

// ---- Properties ----------------------------------------------------------------------------

TEST(LevelProperties, OutOfRangeValuesAreClamped) {
  // Member pointers wrapped in std::function let one table test every setter with its getter.
  struct Case {
    const char* name;
    std::function<void(TMMLevel&, int)> set;
    std::function<int(const TMMLevel&)> get;
    int written, stored;
  } cases[] = {
      {"Sensitivy", &TMMLevel::SetSensitivy, &TMMLevel::Sensitivy, -100, -90},
      {"Sensitivy", &TMMLevel::SetSensitivy, &TMMLevel::Sensitivy, -3, -9},
      {"Decay", &TMMLevel::SetDecay, &TMMLevel::Decay, 0, 1},
      {"Decay", &TMMLevel::SetDecay, &TMMLevel::Decay, 20, 16},
      {"Samples", &TMMLevel::SetSamples, &TMMLevel::Samples, 0, 1},
      {"Samples", &TMMLevel::SetSamples, &TMMLevel::Samples, 100000, 100000},
      {"SpotSpace", &TMMLevel::SetSpotSpace, &TMMLevel::SpotSpace, -1, 0},
      {"SpotSpace", &TMMLevel::SetSpotSpace, &TMMLevel::SpotSpace, 11, 10},
      {"SpotWidth", &TMMLevel::SetSpotWidth, &TMMLevel::SpotWidth, 0, 1},
      {"SpotWidth", &TMMLevel::SetSpotWidth, &TMMLevel::SpotWidth, 1000, 66},  // 200 div 3
      {"Point1", &TMMLevel::SetPoint1, &TMMLevel::Point1, 0, 1},
      {"Point2", &TMMLevel::SetPoint2, &TMMLevel::Point2, 101, 100},
      {"NumPeaks", &TMMLevel::SetNumPeaks, &TMMLevel::NumPeaks, 6, 5},
      {"NumPeaks", &TMMLevel::SetNumPeaks, &TMMLevel::NumPeaks, -1, 0},
      {"PeakDelay", &TMMLevel::SetPeakDelay, &TMMLevel::PeakDelay, 51, 50},
      {"PeakSpeed", &TMMLevel::SetPeakSpeed, &TMMLevel::PeakSpeed, -1, 0},
      {"PeakSpeed", &TMMLevel::SetPeakSpeed, &TMMLevel::PeakSpeed, 99, 50},
      {"Gain", &TMMLevel::SetGain, &TMMLevel::Gain, 33, 0},
  };
  for (const Case& c : cases) {
    ManualMeter m;
    c.set(*m, c.written);
    EXPECT_EQ(c.get(*m), c.stored) << c.name << " " << c.written;
  }
  ManualMeter m;
  // BlockBytes follows the Samples setting as it is written, 7 here.
  m->SetSamples(7);
  EXPECT_EQ(m->BlockBytes(), 7);
}

// Vertical swaps the default 200 × 17 into 17 × 200 and keeps the 100 spots along the long side.
TEST(LevelProperties, KindExchangesWidthAndHeight) {
  ManualMeter m;
  m->SetKind(lkVertical);
  EXPECT_EQ(m->width(), 17);
  EXPECT_EQ(m->height(), 200);
  EXPECT_EQ(m->InnerHeight(), 200);
  EXPECT_EQ(m->SpotCount(), 100);
  m->SetBounds(0, 0, 30, 20);  // already wider than high: horizontal keeps it
  m->SetKind(lkHorizontal);
  EXPECT_EQ(m->width(), 30);
  // 30 pixels of 1-pixel spots and 1-pixel spaces give 15 spots.
  EXPECT_EQ(m->SpotCount(), 15);
}

// Zones truncate a percentage of the spots: 734 × 56 / 100 = 411.04 gives 411; in the 102-pixel
// case the 2 pixels left over after 25 spots of 3 plus 1 give a margin of 1.
TEST(LevelGeometry, SpotsMarginAndZonesFollowTheBar) {
  struct Case {
    int width, height;
    bool bevel;
    TMMLevelKind kind;
    int spotWidth, spotSpace, point1, point2;
    int count, margin, zone1, zone2;
  } cases[] = {
      {18, 736, true, lkVertical, 1, 0, 56, 70, 734, 0, 411, 513},
      {100, 5, false, lkHorizontal, 3, 1, 50, 85, 25, 0, 12, 21},
      {102, 5, false, lkHorizontal, 3, 1, 50, 85, 25, 1, 12, 21},
      {5, 9, false, lkVertical, 3, 0, 50, 85, 3, 0, 1, 2},
      {2, 5, false, lkHorizontal, 1, 1, 50, 85, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ManualMeter m;
    m->SetKind(c.kind);
    m->SetBounds(0, 0, c.width, c.height);
    if (c.bevel) m->Bevel()->SetBevelOuter(bvRaised);
    m->SetSpotSpace(c.spotSpace);
    m->SetSpotWidth(c.spotWidth);
    m->SetPoint1(c.point1);
    m->SetPoint2(c.point2);
    EXPECT_EQ(m->SpotCount(), c.count) << c.width << "x" << c.height;
    EXPECT_EQ(m->SpotMargin(), c.margin) << c.width << "x" << c.height;
    EXPECT_EQ(m->Zone1Spot(), c.zone1);
    EXPECT_EQ(m->Zone2Spot(), c.zone2);
  }
  ManualMeter m;
  m->Bevel()->SetBevelOuter(bvRaised);
  m->Bevel()->SetBorderWidth(2);
  // A raised outer bevel with border width 2 insets the 200 × 17 bar by 3 pixels on each side.
  EXPECT_EQ(m->InnerRect(), QRect(3, 3, 194, 11));
}

// ---- dB text -----------------------------------------------------------------------------

TEST(LevelDbText, FormatsTwoDecimalsAndMinusInfForSilence) {
  // The text is 20 log10(|level| / reference) plus the offset, with two decimals; a negative level
  // reads like its magnitude, and the case with reference 0 expects 10 to give 20.00.
  struct Case {
    double level, reference, offset;
    const char* text;
  } cases[] = {{16384, 32768, 0, "-6.02"},  {32768, 32768, 0, "0.00"}, {0, 32768, 0, "-Inf"},
               {-16384, 32768, 0, "-6.02"}, {10, 0, 0, "20.00"},       {16384, 32768, 3, "-3.02"},
               {1, 32768, 0, "-90.31"}};
  for (const Case& c : cases)
    EXPECT_EQ(TMMLevel::LevelToDbText(c.level, c.reference, c.offset).toStdString(), c.text);
}

}  // namespace
}  // namespace ostrel
