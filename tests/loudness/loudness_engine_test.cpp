// The engine's handling of its inputs and what the table makes of a reading: stopped and
// lost inputs, rates the library refuses, other sample formats, measuring switched off,
// and the zones and texts of the values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "loudness/LoudnessEngine.h"
#include "loudness/LoudnessTable.h"

namespace ostrel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 1 kHz sine at `dbfs` peak, `seconds` long, as `channels` interleaved channels of 8- or
// 16-bit PCM.
std::vector<std::uint8_t> Pcm(double dbfs, double seconds, int rate, int channels, int bits) {
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  std::vector<std::uint8_t> out;
  for (int i = 0; i < int(seconds * rate); ++i) {
    const double v = amplitude * std::sin(2 * kPi * 1000.0 * i / rate);
    for (int c = 0; c < channels; ++c) {
      if (bits == 16) {
        const auto s = std::uint16_t(std::int16_t(std::lround(v * 32767.0)));
        out.push_back(std::uint8_t(s & 0xFF));
        out.push_back(std::uint8_t(s >> 8));
      } else {
        out.push_back(std::uint8_t(std::lround(128.0 + v * 127.0)));
      }
    }
  }
  return out;
}

class LoudnessEngineTest : public ::testing::Test {
 protected:
  LoudnessEngineTest() : engine_([this] { return nowMs_; }) { engine_.SetEnabled(true); }
  void Feed(int input, double dbfs, double seconds, int rate = 48000, int channels = 2,
            int bits = 16) {
    const auto pcm = Pcm(dbfs, seconds, rate, channels, bits);
    engine_.Feed(input, pcm.data(), pcm.size(), channels, bits, rate);
    engine_.ProcessPending();
  }
  std::int64_t nowMs_ = 10000;
  LoudnessEngine engine_;
};

// With capture times, only missing audio counts as a stop: buffers held back by a busy GUI
// thread and handed over late, all at once, leave M and S running.
TEST_F(LoudnessEngineTest, OnlyMissingAudioRestartsTheShortWindows) {
  struct Case {
    const char* what;
    std::int64_t captureGapUs;  // audio missing between the two halves
    bool restarted;
  };
  const Case cases[] = {
      {"buffers late by two seconds, none missing", 0, false},
      {"two seconds of audio missing", 2000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoudnessEngine engine([this] { return nowMs_; });
    engine.SetEnabled(true);
    constexpr int kRate = 48000;
    const auto block = Pcm(-23.0, 0.1, kRate, 2, 16);  // 100 ms
    std::int64_t captured = 1000000;
    auto feed = [&](int blocks) {
      for (int i = 0; i < blocks; ++i) {
        captured += 100000;
        engine.Feed(5, block.data(), block.size(), 2, 16, kRate, captured);
        engine.ProcessPending();
      }
    };
    feed(40);  // 4 s: S has a value
    ASSERT_EQ(RowTexts(engine.Snapshot(5)).cells[1], "-23.0");
    nowMs_ += 2000;  // nothing arrives for two seconds of wall time
    captured += c.captureGapUs;
    feed(1);
    EXPECT_EQ(RowTexts(engine.Snapshot(5)).cells[1], c.restarted ? kNoValue : QString("-23.0"));
  }
}

TEST_F(LoudnessEngineTest, AStoppedInputShowsNoLiveValuesAndKeepsItsIntegratedOneUntilReset) {
  Feed(3, -23.0, 5.0);
  LoudnessRowTexts row = RowTexts(engine_.Snapshot(3));
  EXPECT_EQ(row.cells[1], "-23.0");
  nowMs_ += LoudnessEngine::kLiveMs + 1;  // no buffer for more than a second
  const LoudnessReading stopped = engine_.Snapshot(3);
  EXPECT_FALSE(stopped.live);
  row = RowTexts(stopped);
  EXPECT_EQ(row.cells[0], kNoValue);
  EXPECT_EQ(row.cells[1], kNoValue);
  EXPECT_EQ(row.cells[2], "-23.0");
  EXPECT_EQ(row.cells[4], "-23.0");
  // Back again, M and S start anew from the new audio; I goes on where it was.
  Feed(3, -50.0, 0.5);
  row = RowTexts(engine_.Snapshot(3));
  EXPECT_EQ(row.cells[0], "-50.0");
  EXPECT_EQ(row.cells[1], kNoValue);  // less than 3 s since it came back
  // Not started over: the quiet return lies below the relative gate (only the blocks that
  // straddle the gap move it a little).
  EXPECT_NEAR(engine_.Snapshot(3).values.integrated, -23.0, 0.2);
  engine_.ResetAll();
  row = RowTexts(engine_.Snapshot(3));
  for (const QString& cell : row.cells) EXPECT_EQ(cell, kNoValue);
  // Other inputs never fed show nothing at all.
  EXPECT_FALSE(engine_.Snapshot(4).live);
  EXPECT_EQ(RowTexts(engine_.Snapshot(4)).cells[2], kNoValue);
}

TEST_F(LoudnessEngineTest, ARateTheLibraryRefusesShowsNoValuesWithTheReason) {
  const auto pcm = Pcm(-23.0, 0.5, 8000, 2, 16);
  engine_.Feed(2, pcm.data(), pcm.size(), 2, 16, 5);
  engine_.ProcessPending();
  const LoudnessReading r = engine_.Snapshot(2);
  EXPECT_TRUE(r.refused.contains("5 Hz")) << r.refused.toStdString();
  for (const QString& cell : RowTexts(r).cells) EXPECT_EQ(cell, kNoValue);
  // A rate it accepts measures again, from the start.
  Feed(2, -23.0, 4.0);
  EXPECT_TRUE(engine_.Snapshot(2).refused.isEmpty());
  EXPECT_EQ(RowTexts(engine_.Snapshot(2)).cells[2], "-23.0");
}

TEST_F(LoudnessEngineTest, FormatsOfTheInputsMeasureAlike) {
  struct Case {
    int rate, channels, bits;
  };
  // A mono input feeds both channels, as it feeds both meters.
  for (const Case& c : {Case{48000, 2, 16}, Case{44100, 2, 16}, Case{48000, 1, 16},
                        Case{44100, 2, 8}, Case{48000, 1, 8}, Case{88200, 2, 16},
                        Case{96000, 2, 16}, Case{176400, 2, 16}, Case{192000, 2, 16}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits);
    engine_.ResetAll();
    Feed(1, -6.0, 4.0, c.rate, c.channels, c.bits);
    const LoudnessValues v = engine_.Snapshot(1).values;
    EXPECT_NEAR(v.integrated, -6.0, 0.1);
    EXPECT_NEAR(v.truePeak[0], -6.0, 0.2);
    EXPECT_NEAR(v.truePeak[1], -6.0, 0.2);
  }
  // Anything else is ignored.
  engine_.ResetAll();
  const auto pcm = Pcm(-20.0, 1.0, 48000, 4, 16);
  engine_.Feed(1, pcm.data(), pcm.size(), 4, 16, 48000);
  engine_.Feed(13, pcm.data(), pcm.size(), 2, 16, 48000);
  engine_.ProcessPending();
  EXPECT_FALSE(engine_.Snapshot(1).values.hasData);
}

TEST_F(LoudnessEngineTest, SwitchedOffItTakesNothingAndKeepsWhatItMeasured) {
  Feed(1, -23.0, 4.0);
  engine_.SetEnabled(false);
  Feed(1, -10.0, 4.0);
  EXPECT_EQ(RowTexts(engine_.Snapshot(1)).cells[2], "-23.0");
  engine_.SetEnabled(true);
  Feed(1, -23.0, 4.0);
  EXPECT_EQ(RowTexts(engine_.Snapshot(1)).cells[2], "-23.0");
}

TEST_F(LoudnessEngineTest, AWorkerThatFallsBehindLetsTheOldestAudioGo) {
  // More than the pending limit arrives before any measuring: only the newest is kept.
  const auto loud = Pcm(-10.0, 3.0, 48000, 2, 16);
  const auto quiet = Pcm(-30.0, 3.0, 48000, 2, 16);
  engine_.Feed(1, loud.data(), loud.size(), 2, 16, 48000);
  engine_.Feed(1, quiet.data(), quiet.size(), 2, 16, 48000);
  engine_.ProcessPending();
  EXPECT_EQ(engine_.DroppedFrames(), 3u * 48000u);
  EXPECT_NEAR(engine_.Snapshot(1).values.integrated, -30.0, 0.1);
}

// What a loudness engineer reads after a programme: the loudest momentary and short-term
// values, the peak-to-loudness ratio, how long was measured and across how many gaps; each
// input kept until it, or all, are reset.
TEST_F(LoudnessEngineTest, MaximaRatioTimeAndGapsUntilTheInputIsReset) {
  Feed(1, -20.0, 4.0);
  Feed(1, -30.0, 6.0);
  Feed(2, -25.0, 4.0);
  LoudnessRowTexts row = RowTexts(engine_.Snapshot(1));
  EXPECT_EQ(row.cells[6], "-20.0");  // max M
  EXPECT_EQ(row.cells[7], "-20.0");  // max S
  const LoudnessValues v = engine_.Snapshot(1).values;
  EXPECT_NEAR(v.maxShortTerm, -20.0, 0.1);
  // 4 s at -20 and 6 s at -30, both above the relative gate: the power mean.
  EXPECT_NEAR(v.integrated, -23.4, 0.1);
  EXPECT_EQ(row.cells[8], ValueText(-20.0 - v.integrated));
  EXPECT_EQ(row.cells[9], "0:00:10");
  EXPECT_EQ(row.cells[10], "0");

  // Measuring switched off and on again: a gap, counted; the maxima stay.
  engine_.SetEnabled(false);
  engine_.SetEnabled(true);
  Feed(1, -40.0, 1.0);
  row = RowTexts(engine_.Snapshot(1));
  EXPECT_EQ(row.cells[10], "1");
  EXPECT_EQ(row.cells[6], "-20.0");
  EXPECT_EQ(row.cells[9], "0:00:11");

  // Input 1 alone starts over; input 2 keeps its values.
  engine_.Reset(1);
  for (int c = 0; c < kLoudnessColumns; ++c)
    EXPECT_EQ(RowTexts(engine_.Snapshot(1)).cells[c], kNoValue) << c;
  EXPECT_EQ(RowTexts(engine_.Snapshot(2)).cells[6], "-25.0");
  EXPECT_EQ(RowTexts(engine_.Snapshot(2)).cells[9], "0:00:04");
  Feed(1, -33.0, 4.0);
  EXPECT_EQ(RowTexts(engine_.Snapshot(1)).cells[7], "-33.0");
  EXPECT_EQ(RowTexts(engine_.Snapshot(1)).cells[10], "0");
}

// The history the window draws: a point a second of audio with M and S at its end, a break
// for a gap, at most the last five minutes, nothing after a reset.
TEST_F(LoudnessEngineTest, HistoryHasAPointASecondAndABreakForAGap) {
  Feed(1, -20.0, 4.0);
  std::vector<LoudnessHistoryPoint> h = engine_.History(1);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_NEAR(h[3].momentary, -20.0, 0.1);
  EXPECT_TRUE(std::isinf(h[1].shortTerm));  // under 3 s: no short-term value yet
  EXPECT_NEAR(h[2].shortTerm, -20.0, 0.1);
  EXPECT_EQ(engine_.Snapshot(1).values.historyPoints, 4u);
  engine_.SetEnabled(false);
  engine_.SetEnabled(true);
  Feed(1, -30.0, 2.0);
  h = engine_.History(1);
  ASSERT_EQ(h.size(), 7u);
  EXPECT_TRUE(std::isnan(h[4].shortTerm) && std::isnan(h[4].momentary));
  EXPECT_NEAR(h[6].momentary, -30.0, 0.1);
  for (int i = 0; i < 4; ++i) Feed(1, -25.0, 3.9);  // 4 s buffers at most
  Feed(1, -25.0, 300.0 - 4 * 3.9);  // more than five minutes in all
  h = engine_.History(1);
  EXPECT_EQ(h.size(), LoudnessMeter::kHistorySeconds);
  EXPECT_NEAR(h.back().shortTerm, -25.0, 0.1);
  engine_.Reset(1);
  EXPECT_TRUE(engine_.History(1).empty());
}

TEST(LoudnessTable, ZonesAgainstTheTargetAndTheTextsOfValues) {
  struct Zone {
    double lufs, target;
    LoudnessZone zone;
  };
  for (const Zone& z :
       {Zone{-23.0, -23, LoudnessZone::Within}, Zone{-22.0, -23, LoudnessZone::Within},
        Zone{-21.96, -23, LoudnessZone::Within}, Zone{-21.9, -23, LoudnessZone::Above},
        Zone{-24.0, -23, LoudnessZone::Within}, Zone{-24.1, -23, LoudnessZone::Below},
        Zone{-24.5, -24, LoudnessZone::Within}, Zone{-22.5, -24, LoudnessZone::Above},
        Zone{-kInf, -23, LoudnessZone::Below}}) {
    EXPECT_EQ(ZoneOf(z.lufs, z.target), z.zone) << z.lufs << " against " << z.target;
  }
  struct Text {
    double value;
    const char* text;
  };
  for (const Text& t : {Text{-23.0, "-23.0"}, Text{-22.96, "-23.0"}, Text{-0.04, "0.0"},
                        Text{3.0, "3.0"}, Text{-kInf, "-inf"}}) {
    EXPECT_EQ(ValueText(t.value), t.text) << t.value;
  }
  EXPECT_EQ(TargetInfo(1).lufs, -24.0);
  EXPECT_EQ(TargetInfo(7).lufs, -23.0);  // a damaged stored choice means EBU R128
  LoudnessRowTexts row;
  for (int i = 0; i < kLoudnessColumns; ++i) row.cells[i] = QString::number(i);
  EXPECT_EQ(TableLine(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), 2, "3 / 4", row),
            "2026-03-04 05:06:07\t2\t3 / 4\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t\t");
  EXPECT_TRUE(TableLine(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), 2, "3 / 4", row,
                        QDateTime(QDate(2026, 3, 4), QTime(4, 0, 0)),
                        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 6)))
                  .endsWith("\t10\t2026-03-04 04:00:00\t2026-03-04 05:06:06"));
  // The time, input and labels, the values, then when the audio came first and last.
  EXPECT_EQ(TableHeading().split('\t').size(), 3 + kLoudnessColumns + 2);
  for (auto [seconds, text] : {std::pair{0.0, "0:00:00"}, std::pair{59.99, "0:00:59"},
                               std::pair{3599.0, "0:59:59"}, std::pair{90061.0, "25:01:01"}})
    EXPECT_EQ(DurationText(seconds), text) << seconds;
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A float source is measured from its floats: a sine above full scale reads above 0 dBTP
// and at its loudness, where its 16-bit copy would be clipped; a gap in the floats starts
// M and S over, as missing audio does.
TEST(LoudnessEngineFloats, AFloatSourceAboveFullScaleReadsAboveZeroDbtp) {
  std::int64_t now = 10000;
  LoudnessEngine engine([&now] { return now; });
  engine.SetEnabled(true);
  constexpr int kRate = 48000;
  const double amplitude = std::pow(10.0, 3.0 / 20.0);  // +3 dBFS
  std::vector<float> stereo;
  for (int i = 0; i < 2 * kRate; ++i) {
    const float v = float(amplitude * std::sin(2 * kPi * 1000.0 * i / kRate));
    stereo.push_back(v);
    stereo.push_back(v);
  }
  engine.FeedFloats(1, stereo.data(), stereo.size() / 2, kRate, false);
  engine.ProcessPending();
  const LoudnessReading r = engine.Snapshot(1);
  ASSERT_TRUE(r.values.hasData);
  for (double peak : r.values.truePeak) EXPECT_NEAR(peak, 3.0, 0.1);
  // A 1 kHz sine of amplitude A in both channels reads 20 log10 A LUFS: the weighting's gain
  // at 1 kHz makes up for the -0.691 of the definition.
  ASSERT_TRUE(r.values.hasMomentary);
  EXPECT_NEAR(r.values.momentary, 3.0, 0.2);

  // 200 ms after a gap: M starts over and has no value until 400 ms of new audio came; the
  // same audio without a gap joins the window before it.
  for (bool gap : {false, true}) {
    SCOPED_TRACE(gap);
    const std::vector<float> more(stereo.begin(), stereo.begin() + 2 * kRate / 5);
    engine.FeedFloats(1, more.data(), more.size() / 2, kRate, gap);
    engine.ProcessPending();
    EXPECT_EQ(engine.Snapshot(1).values.hasMomentary, !gap);
  }
}

}  // namespace
}  // namespace ostrel
