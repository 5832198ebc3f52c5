// The level meter's engine alone, with no GUI: readings through every meter standard's row
// of the table (reference multipliers, curves, integration, decay, peak hold and fall). The
// expected numbers are what the meter control produced for these very readings before its
// engine was taken apart from it: the engine must go on giving them to the last spot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ballistics/MeterStandards.h"
#include "metering/LevelMeterCore.h"
#include "metering/TickService.h"

namespace ostrel {
namespace {

// A 16-bit mono block whose largest magnitude is `peak` (one sample), the rest a third of
// it; 32768 is the sample -32768.
std::vector<std::int16_t> Block(int peak) {
  std::vector<std::int16_t> v(50, std::int16_t(peak / 3));
  v[25] = peak == 32768 ? std::int16_t(-32768) : std::int16_t(peak);
  return v;
}

// An engine on a hand-driven tick, reading 16-bit mono at 44.1 kHz, counting its overflow
// notices. Bars: 40000 spots on a linear scale down to -90 dB, where every level up to full
// scale lights a count of its own, so the spots show the exact level a curve gave; or 100
// spots in dB, as the program's meters show it.
struct Engine {
  static constexpr int kWide = 40000;

  Engine(int spots, int sensitivity, bool logAmp) {
    TPCMWaveFormat mono;
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    mono.nAvgBytesPerSec = 88200;
    core.SetPCMFormat(mono);
    core.SetSpots(spots, spots / 2, spots * 85 / 100);
    core.SetSensitivy(sensitivity);
    core.SetLogAmp(logAmp);
    core.SetOnPcmOverflow([this] { ++pcmOverflows; });
    core.SetOnGainOverflow([this] { ++gainOverflows; });
  }
  static Engine Wide() { return Engine(kWide, -90, false); }
  void Feed(int peak) {
    const auto block = Block(peak);
    core.FeedData(block.data());
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) ticks.RunPeriod();
  }
  void SetReference(int reference) {
    core.Reference18 = reference == 18;
    core.Reference20 = reference == 20;
    core.Reference24 = reference == 24;
  }

  TickService ticks{TickService::Mode::kManual};
  LevelMeterCore core{ticks};
  int pcmOverflows = 0;
  int gainOverflows = 0;
};

// The row the meters measure with under a standard number (rows 0..3 give 0..3).
const MeterStandardRow& RowOf(int standard) {
  const MeterStandardRow& row = MeterStandards()[std::size_t(standard)];
  EXPECT_EQ(row.standard, standard);
  return row;
}

// ---- Reference levels and direct curves --------------------------------------------------

constexpr int kCurvePeaks[12] = {20,   33,   104,   229,   230,   1000,
                                 5819, 5820, 10000, 25000, 32767, 32768};

struct CurveCase {
  int standard;
  int reference;        // dBFS below full scale the reference level stands at; 0 for none
  int shaped[12];       // the level after the reference multiplier, before the curve
  int wideSpots[12];    // shows the curve's result
  int standardBar[12];  // spots of a 100-spot dB bar at the row's sensitivity
  int wideGainOverflows;
  int standardBarGainOverflows;
};

const CurveCase kCurveCases[] = {
    {0,
     0,
     {20, 33, 104, 229, 230, 1000, 5819, 5820, 10000, 25000, 32767, 32768},
     {23, 134, 242, 431, 569, 1727, 8732, 8735, 14463, 32358, 39989, 39990},
     {0, 0, 10, 20, 25, 44, 73, 73, 82, 96, 100, 100},
     0,
     0},
    {0,
     18,
     {38, 64, 202, 444, 446, 1942, 11303, 11305, 19425, 48564, 63652, 63654},
     {143, 182, 391, 892, 896, 3131, 16184, 16186, 26194, 40000, 40000, 40000},
     {0, 5, 18, 33, 33, 55, 84, 84, 92, 100, 100, 100},
     3,
     3},
    {0,
     20,
     {47, 78, 247, 546, 548, 2384, 13874, 13877, 23843, 59609, 78128, 78131},
     {156, 204, 596, 1045, 1049, 3784, 19484, 19487, 31127, 40000, 40000, 40000},
     {2, 7, 25, 35, 35, 58, 87, 87, 96, 100, 100, 100},
     3,
     3},
    {0,
     24,
     {79, 131, 414, 912, 915, 3982, 23174, 23178, 39825, 99564, 130496, 130500},
     {205, 283, 847, 1596, 1602, 6114, 30403, 30407, 40000, 40000, 40000, 40000},
     {7, 12, 32, 43, 43, 67, 95, 95, 100, 100, 100, 100},
     4,
     2},
    {1,
     0,
     {20, 33, 104, 229, 230, 1000, 5819, 5820, 10000, 25000, 32767, 32768},
     {6, 7, 15, 28, 28, 115, 858, 973, 3087, 22579, 39989, 39993},
     {0, 0, 6, 13, 13, 30, 54, 55, 69, 93, 100, 100},
     0,
     0},
    {1,
     18,
     {31, 51, 161, 355, 357, 1552, 9035, 9036, 15527, 38817, 50877, 50879},
     {7, 10, 21, 41, 41, 182, 2471, 2472, 8103, 40000, 40000, 40000},
     {0, 1, 9, 17, 17, 35, 66, 66, 81, 100, 100, 100},
     3,
     3},
    {1,
     20,
     {39, 65, 206, 455, 457, 1988, 11571, 11573, 19885, 49714, 65159, 65161},
     {9, 11, 26, 52, 52, 238, 4257, 4258, 13842, 40000, 40000, 40000},
     {0, 2, 12, 20, 20, 38, 73, 73, 87, 100, 100, 100},
     3,
     3},
    {1,
     24,
     {61, 100, 317, 700, 703, 3057, 17791, 17794, 30574, 76437, 100184, 100187},
     {11, 15, 38, 79, 81, 388, 10888, 10893, 34570, 40000, 40000, 40000},
     {2, 6, 16, 25, 25, 44, 84, 84, 98, 100, 100, 100},
     3,
     3},
    {2,
     0,
     {20, 33, 104, 229, 230, 1000, 5819, 5820, 10000, 25000, 32767, 32768},
     {135, 137, 143, 156, 156, 280, 2796, 2796, 7413, 40000, 40000, 40000},
     {1, 2, 2, 4, 4, 14, 54, 54, 71, 100, 100, 100},
     3,
     3},
    {2,
     18,
     {31, 51, 161, 356, 358, 1557, 9060, 9061, 15570, 38925, 51019, 51020},
     {137, 138, 149, 171, 171, 416, 6177, 6180, 17077, 40000, 40000, 40000},
     {2, 2, 3, 5, 5, 21, 68, 68, 85, 100, 100, 100},
     3,
     3},
    {2,
     20,
     {38, 63, 199, 439, 441, 1918, 11163, 11165, 19184, 47960, 62860, 62862},
     {137, 139, 153, 182, 182, 527, 9098, 9102, 25496, 40000, 40000, 40000},
     {2, 2, 3, 6, 6, 25, 74, 74, 92, 100, 100, 100},
     3,
     3},
    {2,
     24,
     {59, 97, 307, 677, 679, 2956, 17203, 17206, 29563, 73909, 96872, 96875},
     {139, 143, 165, 218, 218, 939, 20673, 20680, 40000, 40000, 40000, 40000},
     {2, 2, 5, 10, 10, 35, 89, 89, 100, 100, 100, 100},
     4,
     4},
    {3,
     0,
     {20, 33, 104, 229, 230, 1000, 5819, 5820, 10000, 25000, 32767, 32768},
     {0, 0, 2, 12, 13, 122, 1599, 1599, 3511, 13275, 19659, 19659},
     {0, 0, 0, 0, 0, 0, 43, 43, 57, 80, 87, 87},
     0,
     0},
    {3,
     18,
     {38, 63, 199, 439, 441, 1919, 11166, 11168, 19190, 47975, 62881, 62883},
     {0, 0, 10, 35, 37, 319, 4120, 4121, 9043, 34188, 40000, 40000},
     {0, 0, 0, 0, 0, 14, 60, 60, 74, 97, 100, 100},
     2,
     2},
    {3,
     20,
     {48, 79, 251, 553, 555, 2415, 14056, 14059, 24157, 60392, 79155, 79157},
     {0, 1, 15, 51, 51, 446, 5756, 5757, 12630, 40000, 40000, 40000},
     {0, 0, 0, 0, 0, 20, 66, 66, 80, 100, 100, 100},
     3,
     3},
    {3,
     24,
     {76, 127, 400, 881, 885, 3848, 22394, 22398, 38485, 96213, 126105, 126108},
     {1, 5, 30, 101, 103, 876, 11315, 11318, 24828, 40000, 40000, 40000},
     {0, 0, 0, 0, 0, 32, 78, 78, 92, 100, 100, 100},
     3,
     3},
};

TEST(LevelMeterCore, ReferenceLevelsAndCurvesOfEveryStandard) {
  for (const CurveCase& c : kCurveCases) {
    SCOPED_TRACE(::testing::Message()
                 << "standard " << c.standard << " reference -" << c.reference);
    Engine wide = Engine::Wide();
    Engine shown(100, RowOf(c.standard).sensitivity, true);
    for (Engine* e : {&wide, &shown}) {
      e->core.SetNumPeaks(0);
      e->core.MeterStandard = std::uint16_t(c.standard);
      e->SetReference(c.reference);
    }
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(kCurvePeaks[i]);
      wide.Feed(kCurvePeaks[i]);
      shown.Feed(kCurvePeaks[i]);
      EXPECT_EQ(wide.core.BlockPeak(), kCurvePeaks[i]);
      EXPECT_EQ(wide.core.ShapedLevel(), c.shaped[i]);
      EXPECT_EQ(shown.core.ShapedLevel(), c.shaped[i]);
      EXPECT_EQ(wide.core.LevelSpots(), c.wideSpots[i]);
      EXPECT_EQ(shown.core.LevelSpots(), c.standardBar[i]);
    }
    // 32767 and -32768 reach full scale.
    EXPECT_EQ(wide.pcmOverflows, 2);
    EXPECT_EQ(shown.pcmOverflows, 2);
    EXPECT_EQ(wide.gainOverflows, c.wideGainOverflows);
    EXPECT_EQ(shown.gainOverflows, c.standardBarGainOverflows);
  }
}

// ---- Integration ---------------------------------------------------------------------------

constexpr int kIntegrationPeaks[10] = {1000, 2000, 3000, 4000, 5000, 6000, 500, 0, 32767, 20000};

struct IntegrationCase {
  int standard;
  int reference;
  int shaped[10];  // the average over five readings (the first five fill it, uncurved)
  int wideSpots[10];
};

const IntegrationCase kIntegrationCases[] = {
    {0,
     0,
     {0, 1000, 1500, 2000, 2500, 3472, 2832, 2232, 8384, 12584},
     {0, 1220, 1830, 2440, 3051, 4237, 3456, 2724, 10234, 15361}},
    {0,
     20,
     {0, 2384, 3576, 4768, 5960, 8049, 6472, 5041, 14289, 22253},
     {0, 2909, 4364, 5819, 7275, 9825, 7900, 6153, 17442, 27165}},
    {1,
     0,
     {0, 1000, 1500, 2000, 2500, 2169, 1379, 780, 6931, 9027},
     {0, 1220, 1830, 2440, 3051, 2647, 1682, 951, 8460, 11019}},
    {1,
     20,
     {0, 1988, 2982, 3976, 4971, 4722, 3150, 1958, 28428, 37856},
     {0, 2426, 3639, 4853, 6067, 5763, 3844, 2389, 34703, 40000}},
    {2,
     0,
     {0, 1000, 1500, 2000, 2500, 4232, 3622, 3022, 19978, 28848},
     {0, 1220, 1830, 2440, 3051, 5165, 4420, 3688, 24387, 35216}},
    {2,
     20,
     {0, 1918, 2877, 3836, 4795, 8479, 7291, 6140, 49998, 71223},
     {0, 2340, 3511, 4682, 5852, 10350, 8899, 7494, 40000, 40000}},
    {3,
     0,
     {0, 1000, 1500, 2000, 2500, 2739, 1959, 1359, 9590, 13614},
     {0, 1220, 1830, 2440, 3051, 3342, 2390, 1658, 11706, 16618}},
    {3,
     20,
     {0, 2415, 3623, 4831, 6038, 7481, 5621, 4172, 34146, 48805},
     {0, 2947, 4422, 5896, 7370, 9131, 6861, 5092, 40000, 40000}},
};

TEST(LevelMeterCore, IntegrationOverFiveReadingsOfEveryStandard) {
  for (const IntegrationCase& c : kIntegrationCases) {
    SCOPED_TRACE(::testing::Message()
                 << "standard " << c.standard << " reference -" << c.reference);
    Engine e = Engine::Wide();
    e.core.SetNumPeaks(0);
    e.core.MeterStandard = std::uint16_t(c.standard);
    e.SetReference(c.reference);
    e.core.Integrate = true;
    e.core.IntegrationLength = 5;
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      e.Feed(kIntegrationPeaks[i]);
      EXPECT_EQ(e.core.ShapedLevel(), c.shaped[i]);
      EXPECT_EQ(e.core.LevelSpots(), c.wideSpots[i]);
      EXPECT_EQ(e.core.IntegrationCount(), std::min(i + 1, 5));
    }
  }
}

// ---- Decay ---------------------------------------------------------------------------------

constexpr int kDecayPeaks[10] = {30000, 0, 0, 0, 10000, 0, 0, 20000, 500, 0};

struct DecayCase {
  TMMDecayMode mode;
  int standard;
  int spots[10];         // of a 100-spot dB bar down to -50 dB
  float decayLevel[10];  // the level the decay carries (the uniform mode keeps none)
};

const DecayCase kDecayCases[] = {
    {dmStepUp,
     0,
     {99, 98, 96, 95, 94, 93, 91, 93, 92, 91},
     {30636.0f, 28509.0039f, 26529.6816f, 24687.7793f, 22973.7578f, 21378.7363f, 19894.4551f,
      22000.0f, 20472.584f, 19051.2148f}},
    {dmStepUp,
     3,
     {85, 84, 83, 82, 80, 79, 78, 77, 75, 74},
     {14169.0f, 13185.2754f, 12269.8486f, 11417.9775f, 10625.251f, 9887.56152f, 9201.08789f,
      8562.27539f, 7967.81396f, 7414.625f}},
    {dmExponential,
     0,
     {52, 51, 50, 49, 55, 53, 52, 61, 60, 59},
     {2126.99512f, 1979.32214f, 1841.90186f, 1714.02234f, 2417.60376f, 2249.75439f, 2093.55859f,
      3475.62231f, 3289.92871f, 3061.51562f}},
    {dmExponential,
     3,
     {39, 38, 37, 35, 38, 37, 36, 44, 43, 41},
     {983.724854f, 915.426819f, 851.870605f, 792.72699f, 937.433838f, 872.349731f, 811.784241f,
      1301.61353f, 1213.81396f, 1129.54138f}},
    {dmUniform,
     0,
     {99, 87, 80, 75, 77, 73, 71, 76, 74, 72},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {dmUniform,
     3,
     {85, 73, 66, 61, 61, 58, 55, 59, 57, 55},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
};

TEST(LevelMeterCore, DecayModesCarryEveryStandardsLevelDown) {
  for (const DecayCase& c : kDecayCases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " standard " << c.standard);
    Engine e(100, -50, true);
    e.core.SetNumPeaks(0);
    e.core.SetDecay(7);
    e.core.SetDecayMode(c.mode);
    e.core.MeterStandard = std::uint16_t(c.standard);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      e.Feed(kDecayPeaks[i]);
      EXPECT_EQ(e.core.LevelSpots(), c.spots[i]);
      EXPECT_EQ(e.core.DecayLevel(), c.decayLevel[i]);
    }
  }
}

// ---- Peak hold and fall --------------------------------------------------------------------

struct PeakStep {
  int peak;  // a block fed, or -1: `ticks` periods of the tick
  int ticks;
  int levelSpots, peakSpot, countdown;  // afterwards
};

struct PeakCase {
  const char* name;
  int standard;
  int numPeaks, peakDelay, peakSpeed;
  bool leaveMaxPeak;
  std::vector<PeakStep> steps;
};

const PeakCase kPeakCases[] = {
    {"hold 41 ticks, fall every 20, standard 0",
     0,
     3,
     20,
     20,
     false,
     {{30000, 0, 99, 99, 41},
      {0, 0, 0, 99, 41},
      {-1, 40, 0, 99, 1},
      {0, 0, 0, 99, 1},
      {-1, 1, 0, 98, 20},
      {0, 0, 0, 98, 20},
      {-1, 19, 0, 98, 1},
      {-1, 1, 0, 97, 20},
      {5000, 0, 70, 97, 20},
      {32767, 0, 100, 100, 41},
      {-1, 41, 100, 99, 20},
      {0, 0, 0, 99, 20},
      {-1, 20, 0, 98, 20}}},
    {"hold 41 ticks, fall every 20, standard 1",
     1,
     3,
     20,
     20,
     false,
     {{30000, 0, 98, 98, 41},
      {0, 0, 0, 98, 41},
      {-1, 40, 0, 98, 1},
      {0, 0, 0, 98, 1},
      {-1, 1, 0, 97, 20},
      {0, 0, 0, 97, 20},
      {-1, 19, 0, 97, 1},
      {-1, 1, 0, 96, 20},
      {5000, 0, 51, 96, 20},
      {32767, 0, 100, 100, 41},
      {-1, 41, 100, 99, 20},
      {0, 0, 0, 99, 20},
      {-1, 20, 0, 98, 20}}},
    {"hold 41 ticks, fall every 20, standard 2",
     2,
     3,
     20,
     20,
     false,
     {{30000, 0, 100, 100, 41},
      {0, 0, 0, 100, 41},
      {-1, 40, 0, 100, 1},
      {0, 0, 0, 100, 1},
      {-1, 1, 0, 99, 20},
      {0, 0, 0, 99, 20},
      {-1, 19, 0, 99, 1},
      {-1, 1, 0, 98, 20},
      {5000, 0, 49, 98, 20},
      {32767, 0, 100, 100, 41},
      {-1, 41, 100, 99, 20},
      {0, 0, 0, 99, 20},
      {-1, 20, 0, 98, 20}}},
    {"hold 41 ticks, fall every 20, standard 3",
     3,
     3,
     20,
     20,
     false,
     {{30000, 0, 85, 85, 41},
      {0, 0, 0, 85, 41},
      {-1, 40, 0, 85, 1},
      {0, 0, 0, 85, 1},
      {-1, 1, 0, 84, 20},
      {0, 0, 0, 84, 20},
      {-1, 19, 0, 84, 1},
      {-1, 1, 0, 83, 20},
      {5000, 0, 39, 83, 20},
      {32767, 0, 87, 87, 41},
      {-1, 41, 87, 86, 20},
      {0, 0, 0, 86, 20},
      {-1, 20, 0, 85, 20}}},
    {"speed 0 removes the marker in one step",
     1,
     1,
     5,
     0,
     false,
     {{20000, 0, 87, 87, 11},
      {-1, 10, 87, 87, 1},
      {0, 0, 0, 87, 1},
      {-1, 1, 0, 0, 0},
      {0, 0, 0, 0, 0}}},
    {"leave max peak holds 10000 ticks",
     2,
     1,
     20,
     20,
     true,
     {{20000, 0, 94, 94, 10000},
      {-1, 9999, 94, 94, 1},
      {0, 0, 0, 94, 1},
      {-1, 1, 0, 93, 10000},
      {0, 0, 0, 93, 10000},
      {-1, 9999, 0, 93, 1},
      {-1, 1, 0, 92, 10000}}},
};

TEST(LevelMeterCore, PeakMarkersHoldAndFallOnTheTick) {
  for (const PeakCase& c : kPeakCases) {
    SCOPED_TRACE(c.name);
    Engine e(100, RowOf(c.standard).sensitivity, true);
    e.core.SetNumPeaks(c.numPeaks);
    e.core.SetPeakDelay(c.peakDelay);
    e.core.SetPeakSpeed(c.peakSpeed);
    e.core.LeaveMaxPeak = c.leaveMaxPeak;
    e.core.MeterStandard = std::uint16_t(c.standard);
    int n = 0;
    for (const PeakStep& s : c.steps) {
      SCOPED_TRACE(n++);
      if (s.peak >= 0)
        e.Feed(s.peak);
      else
        e.Ticks(s.ticks);
      EXPECT_EQ(e.core.LevelSpots(), s.levelSpots);
      EXPECT_EQ(e.core.PeakSpot(), s.peakSpot);
      EXPECT_EQ(e.core.PeakCountdown(), s.countdown);
    }
  }
}

// ---- Overflow notices ------------------------------------------------------------------------

// A full-scale block is told before it becomes BlockPeak, a level over the bar's top before
// the bar takes it, as the meter control's events have always come.
TEST(LevelMeterCore, OverflowsAreToldBeforeTheReadingIsStored) {
  Engine e(100, -50, true);
  std::vector<int> told;  // what the engine held when each notice came
  e.core.SetOnPcmOverflow([&] { told.push_back(e.core.BlockPeak()); });
  e.core.SetOnGainOverflow([&] { told.push_back(-e.core.LevelSpots()); });
  // N9 (the default standard) lifts 1000 to 1416; twice that lights 57 spots of 100.
  e.core.SetGain(8);  // twice the level: 20000 and up overflow the bar
  e.Feed(1000);
  e.Feed(32767);
  e.Feed(20000);
  e.Feed(32766);
  EXPECT_EQ(told, (std::vector<int>{1000, -57, -100, -100}));
  EXPECT_EQ(e.core.LevelSpots(), 100);
}

// ---- The standards table ---------------------------------------------------------------------

bool SameCurve(const MeterCurve& a, const MeterCurve& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    const CurvePiece &p = a.pieces[std::size_t(i)], &q = b.pieces[std::size_t(i)];
    if (p.lowest != q.lowest || p.highest != q.highest || p.shape != q.shape || p.a != q.a ||
        p.b != q.b || p.c != q.c)
      return false;
  }
  return true;
}

// The meters know a standard only by its number, so rows that give the same number must
// measure alike, or the window would show one standard while the meters measured another.
TEST(MeterStandardsTable, RowsOfOneStandardNumberMeasureAlike) {
  for (const MeterStandardRow& a : MeterStandards()) {
    const MeterResponse* used = MeterResponseOf(a.standard);
    ASSERT_NE(used, nullptr) << a.item;
    EXPECT_EQ(used->reference18, a.response.reference18) << a.item;
    EXPECT_EQ(used->reference20, a.response.reference20) << a.item;
    EXPECT_EQ(used->reference24, a.response.reference24) << a.item;
    EXPECT_TRUE(SameCurve(used->direct, a.response.direct)) << a.item;
    EXPECT_TRUE(SameCurve(used->integrating, a.response.integrating)) << a.item;
    for (const MeterStandardRow& b : MeterStandards()) {
      if (a.standard == b.standard) {
        EXPECT_EQ(a.sensitivity, b.sensitivity) << a.item;
      }
    }
  }
  EXPECT_EQ(MeterResponseOf(4), nullptr);
  EXPECT_EQ(MeterResponseOf(9), nullptr);
  EXPECT_EQ(MeterStandardAt(-1), nullptr);
  EXPECT_EQ(MeterStandardAt(5), nullptr);
  EXPECT_STREQ(MeterStandardAt(4)->caption, "Digital PPM");
}

// The engine takes its multipliers and curves from the row of its standard number: what a
// row says is what the meters do.
TEST(MeterStandardsTable, TheEngineMeasuresWithItsStandardsRow) {
  for (const MeterStandardRow& row : MeterStandards()) {
    SCOPED_TRACE(row.item);
    const MeterResponse& r = row.response;
    struct Reading {
      int reference;
      double multiplier;
    } readings[] = {{0, 1.0}, {18, r.reference18}, {20, r.reference20}, {24, r.reference24}};
    for (const Reading& reading : readings) {
      for (bool integrating : {false, true}) {
        Engine e = Engine::Wide();
        e.core.SetNumPeaks(0);
        e.core.MeterStandard = row.standard;
        e.SetReference(reading.reference);
        e.core.Integrate = integrating;  // over one reading: the second is the first curved
        if (integrating) e.Feed(4000);
        e.Feed(4000);
        const double h = reading.reference ? 4000 * 0.707 * reading.multiplier : 4000.0;
        const int v = int(std::trunc(h));
        const MeterCurve& curve = integrating ? r.integrating : r.direct;
        Engine plain = Engine::Wide();  // a standard number no row gives: no curve
        plain.core.MeterStandard = 9;
        plain.core.ApplyLevel(int(curve.Apply(h, v)));
        EXPECT_EQ(e.core.LevelSpots(), plain.core.LevelSpots())
            << "reference -" << reading.reference << (integrating ? " integrating" : "");
        if (!integrating) {
          EXPECT_EQ(e.core.ShapedLevel(), v);
        }
      }
    }
  }
}

// ---- Enabling, ticks and the bar -----------------------------------------------------------

TEST(LevelMeterCore, DisabledEngineReadsNothingAndItsTickHoldsAPause) {
  Engine e(100, -50, true);
  e.core.SetPeakSpeed(0);
  e.Feed(20000);
  ASSERT_GT(e.core.PeakSpot(), 0);
  EXPECT_TRUE(e.core.SetEnabled(false));
  EXPECT_FALSE(e.core.SetEnabled(false));
  EXPECT_EQ(e.core.LevelSpots(), 0);
  EXPECT_EQ(e.core.PeakSpot(), 0);
  e.Feed(30000);
  EXPECT_EQ(e.core.BlockPeak(), 20000);
  e.core.ApplyLevel(32767);  // a level written while disabled stays: the tick is paused
  e.Ticks(100);
  EXPECT_EQ(e.core.PeakSpot(), 100);
  e.core.SetNumPeaks(0);  // a second pause, given back by leaving 0 even while disabled
  e.core.SetNumPeaks(2);
  e.Ticks(100);
  EXPECT_EQ(e.core.PeakSpot(), 100);
  EXPECT_TRUE(e.core.SetEnabled(true));  // level and marker start over, the tick runs
  EXPECT_EQ(e.core.PeakSpot(), 0);
  e.Feed(32767);
  e.Ticks(41);
  EXPECT_EQ(e.core.PeakSpot(), 0);
}

TEST(LevelMeterCore, ANewBarLengthStartsLevelAndMarkerOver) {
  Engine e(100, -50, true);
  e.Feed(32767);
  ASSERT_EQ(e.core.LevelSpots(), 100);
  e.core.SetSpots(300, 150, 255);
  EXPECT_EQ(e.core.SpotCount(), 300);
  EXPECT_EQ(e.core.Zone1Spot(), 150);
  EXPECT_EQ(e.core.Zone2Spot(), 255);
  EXPECT_EQ(e.core.LevelSpots(), 0);
  EXPECT_EQ(e.core.PeakSpot(), 0);
  e.Feed(32767);
  EXPECT_EQ(e.core.LevelSpots(), 300);
  e.core.SetSpots(0, 0, 0);  // a bar always has one spot
  EXPECT_EQ(e.core.SpotCount(), 1);
}

// The dB bar as described: Round((20 log10(max(g / FullScale, 1e-6)) - S) * N / -S), the
// dB value kept in single precision, ties to even, at least 0.
long long DescribedDbSpots(long long g, int s, int n) {
  const float d = float(20.0 * std::log10(std::max(double(g) / 32767, 0.000001)));
  return std::max(std::llrint((double(d) - s) * n / -s), 0LL);
}

TEST(LevelMeterCore, EveryLevelLightsTheDescribedSpotsOnADbBar) {
  // Every level from silence to well past full scale, on bars of many lengths and
  // sensitivities, after changes of either: the engine finds the spots without a logarithm
  // per reading, and must land on the described count for each, at every spot's edge.
  struct Bar {
    int spots;
    int sensitivity;
  };
  const Bar bars[] = {{1, -9}, {7, -90}, {100, -35}, {736, -50}, {299, -9}, {736, -90}};
  for (int gain : {0, 24}) {
    Engine e(1, -35, true);
    e.core.SetNumPeaks(0);  // no marker: the spots alone
    e.core.SetGain(gain);
    for (const Bar& bar : bars) {
      e.core.SetSpots(bar.spots, 0, 0);
      e.core.SetSensitivy(bar.sensitivity);
      int overloads = 0;
      for (long long level = 0; level <= 70000; ++level) {
        const int before = e.gainOverflows;
        e.core.ApplyLevel(int(level));
        const long long raw = DescribedDbSpots(level * (gain + 8) / 8, bar.sensitivity, bar.spots);
        ASSERT_EQ(e.core.LevelSpots(), std::min<long long>(raw, bar.spots))
            << "level " << level << " gain " << gain << " on " << bar.spots << " spots at "
            << bar.sensitivity << " dB";
        ASSERT_EQ(e.gainOverflows - before, raw > bar.spots ? 1 : 0) << "level " << level;
        overloads += raw > bar.spots;
      }
      EXPECT_GT(overloads, 0) << "the levels reach past the top of the bar";
    }
  }
}

TEST(LevelMeterCore, AFeederTellsTheViewAndLetsGoOfAnEngineThatGoes) {
  struct Feeder : LevelMeterCore::Holder {
    void EngineGone(LevelMeterCore* engine) override { gone.push_back(engine); }
    std::vector<LevelMeterCore*> gone;
  };
  Feeder feeder, other;
  std::vector<LevelMeterCore::Change> told;
  const auto loud = Block(32767), quiet = Block(20);
  LevelMeterCore* address = nullptr;
  {
    Engine e(100, -50, true);
    e.core.SetNumPeaks(0);  // no marker: a reading that lights what is lit changes nothing
    address = &e.core;
    e.core.SetView([&](LevelMeterCore::Change c) { told.push_back(c); });
    e.core.AddHolder(&feeder);
    e.core.AddHolder(&feeder);  // once only
    e.core.AddHolder(&other);
    e.core.RemoveHolder(&other);
    e.core.FeedReading(loud.data());
    e.core.FeedReading(loud.data());  // nothing changed: nothing told
    ASSERT_EQ(told, std::vector<LevelMeterCore::Change>{LevelMeterCore::Change::kBar});
    e.core.SetShown(false);  // a hidden meter reads nothing and keeps its last peak
    e.core.FeedReading(quiet.data());
    EXPECT_EQ(e.core.BlockPeak(), 32767);
    EXPECT_EQ(e.core.LevelSpots(), 100);
    e.core.SetShown(true);
    e.core.ResetReadings();
    EXPECT_EQ(e.core.LevelSpots(), 0);
    TPCMWaveFormat stereo8;
    stereo8.nChannels = 2;
    stereo8.wBitsPerSample = 8;
    stereo8.nBlockAlign = 2;
    stereo8.nAvgBytesPerSec = 88200;
    e.core.TakeFormat(stereo8);
    e.core.TakeFormat(stereo8);  // unchanged: not told again
    EXPECT_EQ(told, (std::vector<LevelMeterCore::Change>{LevelMeterCore::Change::kBar,
                                                         LevelMeterCore::Change::kBar,
                                                         LevelMeterCore::Change::kSetting}));
  }
  EXPECT_EQ(feeder.gone, std::vector<LevelMeterCore*>{address});
  EXPECT_TRUE(other.gone.empty());
}

}  // namespace
}  // namespace ostrel
