// The meter control measures through its engine: a control and a bare engine given the same
// settings and readings stand at the same level, marker and decay after every step.
#include <gtest/gtest.h>

#include <random>

#include "level_test_support.h"
#include "metering/LevelMeterCore.h"

namespace ostrel {
namespace {

using test::Format;
using test::ManualMeter;
using test::Mono16Peak;

TEST(LevelEngine, TheControlReadsExactlyAsItsEngine) {
  for (int standard : {0, 1, 2, 3}) {
    SCOPED_TRACE(standard);
    ManualMeter m;  // 100 spots
    TickService ticks(TickService::Mode::kManual);
    LevelMeterCore core(ticks);
    core.SetSpots(m->SpotCount(), m->Zone1Spot(), m->Zone2Spot());
    m->SetPCMFormat(Format(16, 1));
    core.SetPCMFormat(Format(16, 1));
    // Every setting the program gives its meters, through the control's names.
    m->SetSensitivy(MeterStandards()[std::size_t(standard)].sensitivity);
    core.SetSensitivy(m->Sensitivy());
    m->SetDecay(9);
    core.SetDecay(9);
    m->SetDecayMode(dmStepUp);
    core.SetDecayMode(dmStepUp);
    m->SetNumPeaks(3);
    core.SetNumPeaks(3);
    m->SetPeakDelay(4);
    core.SetPeakDelay(4);
    m->SetPeakSpeed(2);
    core.SetPeakSpeed(2);
    m->MeterStandard = core.MeterStandard = std::uint16_t(standard);
    m->Reference18 = core.Reference18 = standard % 2 == 1;
    m->Integrate = core.Integrate = standard >= 2;
    m->IntegrationLength = core.IntegrationLength = 7;

    std::mt19937 random(standard);
    std::uniform_int_distribution<int> peak(0, 32767), ticksAfter(0, 6);
    for (int i = 0; i < 300; ++i) {
      const auto block = Mono16Peak(i % 40 < 20 ? peak(random) : 0);
      m->FeedData(block.data());
      core.FeedData(block.data());
      const int n = ticksAfter(random);
      m.Ticks(n);
      for (int t = 0; t < n; ++t) ticks.RunPeriod();
      ASSERT_EQ(m->LevelSpots(), core.LevelSpots()) << "reading " << i;
      ASSERT_EQ(m->PeakSpot(), core.PeakSpot()) << "reading " << i;
      ASSERT_EQ(m->PeakCountdown(), core.PeakCountdown()) << "reading " << i;
      ASSERT_EQ(m->ShapedLevel(), core.ShapedLevel()) << "reading " << i;
      ASSERT_EQ(m->DecayLevel(), core.DecayLevel()) << "reading " << i;
    }
  }
}

}  // namespace
}  // namespace ostrel
