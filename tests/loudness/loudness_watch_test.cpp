// The loudness alarms: short-term loudness out of its tolerance for the set time gives one
// alarm per stretch and one return, a true peak over the limit likewise; and the true-peak
// meter sees an over even below the peak it already holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "loudness/LoudnessWatch.h"
#include "loudness/TruePeak.h"

namespace ostrel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNotLive = 999.0;  // a step where the input is not live
using Kind = LoudnessWatch::Event::Kind;

struct Step {
  int at;                        // seconds
  double shortTerm;              // LUFS, or kNotLive
  double sinceOver = -1;         // seconds since the last over, -1: none
  std::vector<Kind> expected{};  // what this look tells
};

struct Case {
  const char* name;
  LoudnessLimits limits;
  std::vector<Step> steps;
};

LoudnessReading Reading(const Step& s) {
  LoudnessReading r;
  r.live = s.shortTerm != kNotLive;
  r.values.hasShortTerm = true;
  r.values.shortTerm = s.shortTerm;
  r.values.secondsSinceOver = s.sinceOver;
  r.values.truePeak = {-3.0, -0.5};
  return r;
}

TEST(LoudnessWatch, OneAlarmPerStretchAndOneReturn) {
  const LoudnessLimits ebu;  // -23 +-1, -1 dBTP
  const LoudnessLimits tight{-16.0, 0.5, -1.0};
  const Case cases[] = {
      {"too loud for the set time, then back",
       ebu,
       {{0, -20},
        {9, -20},
        {10, -20, -1, {Kind::LoudnessAlarm}},
        {15, -19},
        {20, -23.5, -1, {Kind::LoudnessReturn}},
        {21, -23}}},
      {"silence is below the target",
       ebu,
       {{0, -kInf}, {10, -kInf, -1, {Kind::LoudnessAlarm}}, {11, -22, -1, {Kind::LoudnessReturn}}}},
      {"a moment within starts the stretch again",
       ebu,
       {{0, -30}, {5, -30}, {6, -24}, {7, -30}, {16, -30}, {17, -30, -1, {Kind::LoudnessAlarm}}}},
      {"an input that stops starts the stretch again",
       ebu,
       {{0, -30}, {6, kNotLive}, {7, -30}, {16, -30}, {17, -30, -1, {Kind::LoudnessAlarm}}}},
      {"the edges of the tolerance count as within",
       ebu,
       {{0, -22.0},
        {10, -24.0},
        {20, -22.04},
        {30, -21.9},
        {40, -21.9, -1, {Kind::LoudnessAlarm}}}},
      {"an own target and tolerance",
       tight,
       {{0, -16.5}, {10, -15.5}, {20, -16.6}, {30, -16.6, -1, {Kind::LoudnessAlarm}}}},
      {"a true peak over the limit, then none for three seconds",
       ebu,
       {{0, -23, 0.2, {Kind::PeakAlarm}},
        {1, -23, 1.2},
        {2, -23, 0.1},
        {4, -23, 2.1},
        {5, -23, 3.1, {Kind::PeakReturn}},
        {6, -23, 4.1}}},
      {"loudness and peak together",
       ebu,
       {{0, -10, 0.0, {Kind::PeakAlarm}}, {10, -10, 3.5, {Kind::LoudnessAlarm, Kind::PeakReturn}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoudnessWatch watch;
    const QDateTime start(QDate(2026, 12, 14), QTime(10, 0, 0));
    for (const Step& s : c.steps) {
      SCOPED_TRACE(testing::Message() << "at " << s.at << " s");
      std::vector<Kind> told;
      for (const auto& e : watch.Check(3, Reading(s), c.limits, start.addSecs(s.at))) {
        told.push_back(e.kind);
        EXPECT_EQ(e.input, 3);
        EXPECT_EQ(e.when, start.addSecs(s.at));
      }
      EXPECT_EQ(told, s.expected);
    }
  }
}

TEST(LoudnessWatch, LinesSayWhatHappenedAndForHowLong) {
  LoudnessWatch watch;
  const QDateTime t0(QDate(2026, 12, 14), QTime(10, 0, 0));
  LoudnessReading r;
  r.live = true;
  r.values.hasShortTerm = true;
  r.values.shortTerm = -15.24;
  r.values.truePeak = {-0.3, -0.8};
  r.values.secondsSinceOver = 0.5;
  watch.Check(1, r, {}, t0);
  const auto alarm = watch.Check(1, r, {}, t0.addSecs(10));
  ASSERT_EQ(alarm.size(), 1u);
  EXPECT_TRUE(LoudnessWatch::LogLine(alarm[0], "VOX / GTR")
                  .startsWith(QString::fromUtf8(
                      "Input 1 (VOX / GTR) loudness -15.2 LUFS above -23.0 \u00B11.0 LUFS for 10 s"
                      "  --> Time: ")))
      << LoudnessWatch::LogLine(alarm[0], "VOX / GTR").toStdString();
  r.values.shortTerm = -23.0;
  r.values.secondsSinceOver = 5.0;
  const auto back = watch.Check(1, r, {}, t0.addSecs(75));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(
      LoudnessWatch::LogLine(back[0], "VOX / GTR")
          .startsWith(QString::fromUtf8(
              "Input 1 (VOX / GTR) loudness back within -23.0 \u00B11.0 LUFS after 0:01:15")));
  EXPECT_TRUE(LoudnessWatch::LogLine(back[1], "VOX / GTR")
                  .startsWith("Input 1 (VOX / GTR) true peak back under -1.0 dBTP after 0:01:15"));
  // A label cannot write a line of its own.
  EXPECT_FALSE(LoudnessWatch::LogLine(back[1], "a\nInput 2 (x) true peak").contains('\n'));
  // Reset: forgotten without a return.
  r.values.shortTerm = -40;
  watch.Check(1, r, {}, t0.addSecs(100));
  watch.Check(1, r, {}, t0.addSecs(110));
  EXPECT_TRUE(watch.LoudnessAlarmed(1));
  watch.Clear(1);
  EXPECT_FALSE(watch.LoudnessAlarmed(1));
}

// An over between samples below the peak already held is still seen, and only an over.
TEST(LoudnessWatch, TruePeakTellsOfOversBelowThePeakHeld) {
  constexpr int kRate = 48000;
  constexpr double kPi = 3.14159265358979323846;
  auto quarterRate = [](double amplitude, std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = float(amplitude * std::sin(kPi / 2 * i + kPi / 4));
    return v;
  };
  TruePeak peak(kRate);
  peak.SetLimit(0.5);
  const auto loud = quarterRate(0.9, 4096);
  peak.Add(loud.data(), loud.size(), 1);
  EXPECT_EQ(peak.LastOver(), 4096);
  // Told at a block's end (1024 samples): the points just after the loud stretch are made of
  // its samples too.
  const auto quiet = quarterRate(0.3, 48000);
  peak.Add(quiet.data(), quiet.size(), 1);
  EXPECT_LE(peak.LastOver(), 4096 + 1024);
  // Samples at 0.6 / sqrt(2) = 0.42, under the limit; the signal between them at 0.6, over.
  const auto hidden = quarterRate(0.6, 4096);
  peak.Add(hidden.data(), hidden.size(), 1);
  // Seen in the hidden stretch (told within a few blocks of its end while it lasts).
  EXPECT_GT(peak.LastOver(), 4096 + 48000);
  EXPECT_GE(peak.LastOver(), peak.Samples() - 5 * 1024);
  EXPECT_NEAR(peak.Peak(), 0.9, 0.01);
  peak.Add(quiet.data(), quiet.size(), 1);
  EXPECT_GE(peak.Samples() - peak.LastOver(), 48000 - 1024);
}

}  // namespace
}  // namespace ostrel
