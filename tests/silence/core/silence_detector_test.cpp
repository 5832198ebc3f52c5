// The silence detector's decisions without any window, timer or application object: checks
// and counts are driven with a clock of the test's own, the outcomes compared as they come.
#include <gtest/gtest.h>

#include <QDateTime>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "silence/SilenceDetector.h"

namespace ostrel {
namespace {

using Outcome = SilenceDetector::Outcome;

const QDateTime kStart(QDate(2024, 2, 1), QTime(13, 4, 5));

// A desk of channels watched once a second: each second one check of the channels in view,
// then the count of every channel the check found silent (its own timer, due a second
// later, comes before the next check). Alarms and returns are written down by second.
class Desk {
 public:
  explicit Desk(SilenceDetector& d) : d_(d) {}

  // One second: the check at the current time with the given peaks (channel 1 first;
  // missing channels loud), then the counts due.
  void Second(const std::vector<int>& peaks, int shown = SilenceDetector::kChannels) {
    ++second_;
    const QDateTime now = Now();
    d_.Check(now, shown, [&](int n) { return n <= int(peaks.size()) ? peaks[n - 1] : kLoud; },
             [&](const Outcome& o) { Note(o); });
    for (int n = 1; n <= SilenceDetector::kChannels; ++n)
      if (d_.CountDue(n)) Note(d_.Count(n, now));
  }
  QDateTime Now() const { return kStart.addSecs(second_ - 1); }
  int second() const { return second_; }

  // What happened to channel n: "6 alarm", "16 repeat", "21 return 20".
  std::vector<std::string> Events(int n) const {
    auto it = events_.find(n);
    return it == events_.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<Outcome> all;

  static constexpr int kLoud = 20000;

 private:
  void Note(const Outcome& o) {
    all.push_back(o);
    std::string what;
    if (o.kind == Outcome::Alarm) what = o.firstAlarm ? "alarm" : "repeat";
    if (o.kind == Outcome::Return) what = "return " + std::to_string(o.silentSeconds);
    if (!what.empty()) events_[o.channel].push_back(std::to_string(second_) + " " + what);
  }

  SilenceDetector& d_;
  int second_ = 0;
  std::map<int, std::vector<std::string>> events_;
};

// Stretches of silence ('s', peak 0) and sound ('L') on channel 1, a character a second,
// and the alarms, repeats and returns they must bring.
TEST(SilenceDetector, StretchesBringTheirAlarmsRepeatsAndReturns) {
  const struct {
    const char* what;
    int seconds, interval;
    std::string pattern;
    std::vector<std::string> events;
  } cases[] = {
      {"the alarm comes with the sixth silent check, a repeat every 10", 5, 10,
       std::string(20, 's') + "L",
       {"6 alarm", "16 repeat", "21 return 20"}},
      {"interval 1: an alarm every silent second past the limit", 5, 1, "ssssssssL",
       {"6 alarm", "7 repeat", "8 repeat", "9 return 8"}},
      {"one allowed check, every third count", 1, 3, "ssssssssL",
       {"2 alarm", "5 repeat", "8 repeat", "9 return 8"}},
      {"five silent checks are allowed: no alarm, no return", 5, 10, "sssssLsssssL", {}},
      {"a loud check starts the count afresh", 5, 10, "ssssLssssssL", {"11 alarm", "12 return 6"}},
      {"every stretch alarms on its own", 2, 10, "sssLLsssL",
       {"3 alarm", "4 return 3", "8 alarm", "9 return 3"}},
      {"the longest allowed silence", SilenceDetector::kMaxSeconds, 1, "ssssL", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SilenceDetector d;
    d.SetSilenceSeconds(c.seconds);
    d.SetRepeatInterval(c.interval);
    Desk desk(d);
    for (char ch : c.pattern) desk.Second({ch == 's' ? 0 : Desk::kLoud});
    EXPECT_EQ(desk.Events(1), c.events);
    for (int n = 2; n <= SilenceDetector::kChannels; ++n) EXPECT_TRUE(desk.Events(n).empty()) << n;
  }
}

TEST(SilenceDetector, AlarmsAndReturnsTellTheStretchTheyBelongTo) {
  SilenceDetector d;
  Desk desk(d);
  desk.Second({Desk::kLoud, 0});  // channel 2 falls silent at the first second
  const QDateTime since = desk.Now();
  for (int i = 0; i < 7; ++i) desk.Second({Desk::kLoud, 140});
  desk.Second({Desk::kLoud, Desk::kLoud});

  std::vector<Outcome> marks;
  for (const Outcome& o : desk.all)
    if (o.kind == Outcome::Alarm || o.kind == Outcome::Return) marks.push_back(o);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].channel, 2);
  EXPECT_TRUE(marks[0].firstAlarm);
  EXPECT_EQ(marks[0].count, 6);
  EXPECT_EQ(marks[0].when, since.addSecs(5));
  EXPECT_EQ(marks[0].silentSince, since);
  EXPECT_EQ(marks[0].silentSeconds, 5);
  EXPECT_TRUE(marks[0].quietSeen);
  EXPECT_EQ(marks[1].kind, Outcome::Return);
  EXPECT_EQ(marks[1].when, since.addSecs(8));
  EXPECT_EQ(marks[1].silentSince, since);
  EXPECT_EQ(marks[1].silentSeconds, 8);
  EXPECT_EQ(marks[1].count, 0);
  EXPECT_FALSE(d.Alarmed(2));
  EXPECT_FALSE(d.SilentSince(2).isValid());
  EXPECT_EQ(d.SilenceCount(2), 0);
}

TEST(SilenceDetector, APeakAtTheThresholdAmplitudeIsNotSilent) {
  const struct {
    int dbfs, amplitude;
  } cases[] = {{-40, 351}, {-20, 3468}, {-60, 35}, {-1, 30500}, {-99, 1}, {-80, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dbfs);
    SilenceDetector d;
    d.SetThresholdDb(c.dbfs);
    ASSERT_EQ(d.ThresholdAmplitude(), c.amplitude);
    for (int peak : {c.amplitude - 1, c.amplitude, c.amplitude + 1}) {
      std::vector<Outcome::Kind> kinds;
      d.CheckChannel(1, kStart, peak, true, [&](const Outcome& o) { kinds.push_back(o.kind); });
      EXPECT_EQ(kinds, std::vector<Outcome::Kind>{peak < c.amplitude ? Outcome::Silent
                                                                     : Outcome::Loud})
          << peak;
      EXPECT_EQ(d.CountDue(1), peak < c.amplitude) << peak;
    }
  }
}

TEST(SilenceDetector, SettingsAreClampedToTheRangesOfTheirControls) {
  SilenceDetector d;
  // What the level settings window shows before anything is loaded.
  EXPECT_EQ(d.ThresholdDb(), -40);
  EXPECT_EQ(d.ThresholdAmplitude(), 351);
  EXPECT_EQ(d.SilenceSeconds(), 5);
  EXPECT_EQ(d.RepeatInterval(), 10);
  EXPECT_FALSE(d.DetectionOn());

  d.SetThresholdDb(-200);
  EXPECT_EQ(d.ThresholdDb(), -99);
  EXPECT_EQ(d.ThresholdAmplitude(), 1);  // digital silence stays silent
  d.SetThresholdDb(0);
  EXPECT_EQ(d.ThresholdDb(), -1);
  EXPECT_EQ(d.ThresholdAmplitude(), 30500);
  d.SetSilenceSeconds(0);
  EXPECT_EQ(d.SilenceSeconds(), 1);
  d.SetSilenceSeconds(INT_MAX);
  EXPECT_EQ(d.SilenceSeconds(), 32768);
  d.SetRepeatInterval(-3);
  EXPECT_EQ(d.RepeatInterval(), 1);
  d.SetRepeatInterval(1000);
  EXPECT_EQ(d.RepeatInterval(), 999);
}

// The check and the channel's own count both come every second; whichever comes first, a
// silent channel is counted once per check.
TEST(SilenceDetector, EachCheckCountsOnceWhateverTheOrderOfCheckAndCount) {
  SilenceDetector late, early;
  std::vector<Outcome> lateCounts;
  auto keepCounts = [&](const Outcome& o) {
    if (o.kind != Outcome::Silent) lateCounts.push_back(o);
  };
  for (int check = 1; check <= 6; ++check) {
    const QDateTime now = kStart.addSecs(check);
    // The count of each check only comes after the next check.
    late.CheckChannel(9, now, 0, true, keepCounts);
    // The count of each check comes before the next check.
    early.CheckChannel(9, now, 0, true, {});
    early.Count(9, now);
  }
  EXPECT_EQ(late.SilenceCount(9), 5);  // the sixth check's count is still due
  EXPECT_TRUE(late.CountDue(9));
  ASSERT_EQ(lateCounts.size(), 5u);
  for (const Outcome& o : lateCounts) EXPECT_EQ(o.kind, Outcome::Quiet);
  const Outcome alarm = late.Count(9, kStart.addSecs(7));
  EXPECT_EQ(alarm.kind, Outcome::Alarm);
  EXPECT_EQ(alarm.count, 6);
  EXPECT_FALSE(late.CountDue(9));

  EXPECT_EQ(early.SilenceCount(9), 6);
  EXPECT_TRUE(early.Alarmed(9));
}

TEST(SilenceDetector, SettingsChangedDuringAStretchTakeEffectAtTheNextDecision) {
  // A lower threshold makes a quiet channel loud: its count ends, without a return since it
  // had not alarmed; back at the old threshold a new stretch begins.
  {
    SilenceDetector d;
    Desk desk(d);
    for (int i = 0; i < 4; ++i) desk.Second({200});
    EXPECT_EQ(d.SilenceCount(1), 4);
    d.SetThresholdDb(-60);  // amplitude 35
    desk.Second({200});
    EXPECT_EQ(d.SilenceCount(1), 0);
    EXPECT_FALSE(d.SilentSince(1).isValid());
    d.SetThresholdDb(-40);
    desk.Second({200});
    EXPECT_EQ(d.SilentSince(1), desk.Now());
    for (int i = 0; i < 5; ++i) desk.Second({200});
    EXPECT_EQ(desk.Events(1), std::vector<std::string>{"11 alarm"});
    // A higher threshold than the channel's level ends the alarm with a return.
    d.SetThresholdDb(-50);  // amplitude 112
    desk.Second({200});
    EXPECT_EQ(desk.Events(1), (std::vector<std::string>{"11 alarm", "12 return 6"}));
  }
  // More allowed checks during an alarm: quiet counts until the new limit is passed, then
  // the stretch goes on with a repeat, paced from the new limit.
  {
    SilenceDetector d;
    Desk desk(d);
    for (int i = 0; i < 6; ++i) desk.Second({0});
    d.SetSilenceSeconds(10);
    for (int i = 0; i < 16; ++i) desk.Second({0});
    EXPECT_EQ(desk.Events(1), (std::vector<std::string>{"6 alarm", "11 repeat", "21 repeat"}));
    EXPECT_TRUE(d.QuietSeen(1));
  }
  // A shorter interval paces the repeats from the end of the allowed checks.
  {
    SilenceDetector d;
    Desk desk(d);
    for (int i = 0; i < 7; ++i) desk.Second({0});
    d.SetRepeatInterval(3);
    for (int i = 0; i < 6; ++i) desk.Second({0});
    EXPECT_EQ(desk.Events(1), (std::vector<std::string>{"6 alarm", "9 repeat", "12 repeat"}));
  }
}

TEST(SilenceDetector, OnlyTheChannelsInViewAreChecked) {
  const struct {
    int shown, last;
  } cases[] = {{8, 8}, {2, 2}, {24, 24}, {0, 0}, {-1, 0}, {30, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    SilenceDetector d;
    std::vector<int> looked, raised;
    d.Check(
        kStart, c.shown,
        [&](int n) {
          looked.push_back(n);
          return 0;
        },
        [&](const Outcome& o) { raised.push_back(o.channel); });
    std::vector<int> expected;
    for (int n = 1; n <= c.last; ++n) expected.push_back(n);
    EXPECT_EQ(looked, expected);
    EXPECT_EQ(raised, expected);
    for (int n = 1; n <= SilenceDetector::kChannels; ++n) EXPECT_EQ(d.CountDue(n), n <= c.last);
  }

  // A channel left counting from a wider view still counts and alarms by its own count, and
  // the narrower view's checks neither count nor end it.
  SilenceDetector d;
  Desk desk(d);
  for (int i = 0; i < 5; ++i) desk.Second(std::vector<int>(24, 0), 16);
  ASSERT_EQ(d.SilenceCount(12), 5);
  d.CheckChannel(12, desk.Now(), 0, true, {});
  desk.Second(std::vector<int>(24, Desk::kLoud), 8);
  EXPECT_EQ(d.SilenceCount(12), 6);
  EXPECT_TRUE(d.Alarmed(12));
  EXPECT_EQ(desk.Events(12), std::vector<std::string>{"6 alarm"});
  for (int i = 0; i < 3; ++i) desk.Second(std::vector<int>(24, Desk::kLoud), 8);
  EXPECT_TRUE(d.Alarmed(12));
  EXPECT_EQ(d.SilenceCount(12), 6);
}

TEST(SilenceDetector, AChannelWithNothingToWatchEndsItsStretchWithoutAReturn) {
  SilenceDetector d;
  for (int s = 0; s < 8; ++s) {
    d.CheckChannel(3, kStart.addSecs(s), 0, true, {});
    d.Count(3, kStart.addSecs(s));
  }
  ASSERT_TRUE(d.Alarmed(3));
  std::vector<Outcome> seen;
  auto keep = [&](const Outcome& o) { seen.push_back(o); };
  d.Check(kStart.addSecs(9), 4, [](int) -> int { return 0; }, keep,
          [](int n) { return n != 3 && n != 4; });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].kind, Outcome::Unwatched);
  EXPECT_EQ(seen[3].kind, Outcome::Unwatched);
  EXPECT_EQ(d.SilenceCount(3), 0);
  EXPECT_FALSE(d.Alarmed(3));
  EXPECT_FALSE(d.CountDue(3));
  EXPECT_FALSE(d.SilentSince(3).isValid());
  // Watched again and loud: nothing to return from.
  seen.clear();
  d.CheckChannel(3, kStart.addSecs(10), Desk::kLoud, true, keep);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, Outcome::Loud);
}

// A channel left out of the watch is silent for good without an alarm, and one left out
// while in alarm ends its stretch without a return, also through a count still due.
TEST(SilenceDetector, AChannelLeftOutOfTheWatchNeverAlarms) {
  SilenceDetector d;
  d.SetIgnored(2, true);
  EXPECT_TRUE(d.Ignored(2));
  EXPECT_FALSE(d.Ignored(25));
  Desk desk(d);
  for (int s = 0; s < 30; ++s) desk.Second({0, 0, 0});  // channels 1..3 silent
  EXPECT_EQ(desk.Events(1).front(), "6 alarm");
  EXPECT_TRUE(desk.Events(2).empty());
  EXPECT_EQ(desk.Events(3).front(), "6 alarm");
  // Channel 3 left out while in alarm, with a count due: nothing counts, no return.
  d.CheckChannel(3, desk.Now().addSecs(1), 0, true, {});
  ASSERT_TRUE(d.CountDue(3));
  d.SetIgnored(3, true);
  EXPECT_EQ(d.Count(3, desk.Now().addSecs(1)).kind, Outcome::Unwatched);
  EXPECT_FALSE(d.Alarmed(3));
  const std::size_t before = desk.Events(3).size();
  for (int s = 0; s < 10; ++s) desk.Second({0, 0, Desk::kLoud});
  EXPECT_EQ(desk.Events(3).size(), before);
  // Watched again, it counts from the start.
  d.SetIgnored(2, false);
  for (int s = 0; s < 5; ++s) desk.Second({0, 0});
  EXPECT_EQ(d.SilenceCount(2), 5);
  EXPECT_FALSE(d.Alarmed(2));
}

TEST(SilenceDetector, SwitchingDetectionOffPausesTheChecksWithoutEndingAStretch) {
  // The caller runs no checks while detection is off; the channels keep where they were.
  SilenceDetector d;
  d.SetDetectionOn(true);
  Desk desk(d);
  auto secondWhileOn = [&](int peak) {
    if (d.DetectionOn()) desk.Second({peak});
  };
  for (int i = 0; i < 4; ++i) secondWhileOn(0);
  d.SetDetectionOn(false);
  for (int i = 0; i < 10; ++i) secondWhileOn(Desk::kLoud);
  EXPECT_EQ(d.SilenceCount(1), 4);
  const QDateTime since = d.SilentSince(1);
  d.SetDetectionOn(true);
  secondWhileOn(0);
  secondWhileOn(0);
  EXPECT_EQ(desk.Events(1), std::vector<std::string>{"6 alarm"});
  EXPECT_EQ(d.SilentSince(1), since);
}

TEST(SilenceDetector, ResettingTheCountsKeepsTheStretchAndItsAlarm) {
  // "Stop Logfile": the counts start again from 0; a channel in alarm needs the allowed
  // checks and one more before its next alarm, which belongs to the same stretch.
  SilenceDetector d;
  d.SetRepeatInterval(1);
  Desk desk(d);
  for (int i = 0; i < 6; ++i) desk.Second({0, Desk::kLoud, 0});
  const QDateTime since = d.SilentSince(1);
  d.ResetCounts();
  for (int n = 1; n <= SilenceDetector::kChannels; ++n) EXPECT_EQ(d.SilenceCount(n), 0) << n;
  EXPECT_TRUE(d.Alarmed(1));
  EXPECT_TRUE(d.QuietSeen(1));
  for (int i = 0; i < 6; ++i) desk.Second({0, Desk::kLoud, 0});
  EXPECT_EQ(desk.Events(1), (std::vector<std::string>{"6 alarm", "12 repeat"}));
  EXPECT_EQ(d.SilentSince(1), since);
}

TEST(SilenceDetector, CountsWithoutACheckAndOutsideTheChannels) {
  SilenceDetector d;
  // A count from a given point, with no check before it: the stretch starts with its alarm,
  // which had no quiet count before it.
  d.SetSilenceCount(4, 5);
  const Outcome o = d.Count(4, kStart);
  EXPECT_EQ(o.kind, Outcome::Alarm);
  EXPECT_TRUE(o.firstAlarm);
  EXPECT_FALSE(o.quietSeen);
  EXPECT_EQ(d.SilentSince(4), kStart);

  // A count at the top neither wraps nor stops the repeats.
  d.SetSilenceCount(4, INT_MAX);
  d.SetRepeatInterval(1);
  EXPECT_EQ(d.Count(4, kStart).kind, Outcome::Alarm);
  EXPECT_EQ(d.SilenceCount(4), INT_MAX);

  for (int n : {0, -1, 25}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(d.Count(n, kStart).kind, Outcome::None);
    bool raised = false;
    d.CheckChannel(n, kStart, 0, true, [&](const Outcome&) { raised = true; });
    EXPECT_FALSE(raised);
    d.SetSilenceCount(n, 3);
    EXPECT_EQ(d.SilenceCount(n), 0);
    EXPECT_FALSE(d.QuietSeen(n));
  }
}

}  // namespace
}  // namespace ostrel
