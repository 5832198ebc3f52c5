// The status endpoint's three answers from one snapshot: the metric set a facility's
// Prometheus scrapes and its alert rules name, the same figures as JSON (where no-signal
// figures are null, as JSON has no infinity), and the health decision.
#include "status/StatusRender.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

// Negative infinity is what a channel or side with no signal reports as its peak; the tests expect
// it as -Inf in the metrics and null in the JSON.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN marks loudness and true-peak figures of an input never measured; the metrics keep it as NaN
// and the JSON makes it null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two channels of input 1, one sounding, one silent in alarm with a quote in its label;
// input 1 measured, input 2 lost before any measurement.
StatusSnapshot TwoInputs() {
  StatusSnapshot s;
  s.version = QStringLiteral("1.2.3");
  // This is -24 rather than the -23 an empty snapshot renders, so the tests can tell that the
  // field is carried through and not defaulted.
  s.loudnessTargetLufs = -24;
  // The fields are positional: channel, label, input, peak, silent, silence seconds, alarms,
  // watched, as the expectations below read them back.
  s.channels = {
      {1, QStringLiteral("Mic"), 1, -6.5, false, 0, 0, true},
      {2, QStringLiteral("Say \"A\""), 1, -kInf, true, 42.5, 3, true},
  };
  InputStatus one;
  one.input = 1;
  one.source = QStringLiteral("system:capture_1 + system:capture_2");
  one.droppedFrames = 128;
  one.momentaryLufs = -20.25;
  one.shortTermLufs = -21.5;
  one.integratedLufs = -23;
  one.rangeLu = 4.5;
  one.truePeakLeftDbtp = -1.25;
  // One side at -Inf checks that a single missing side still renders alongside the measured left
  // side.
  one.truePeakRightDbtp = -kInf;
  one.loudnessAlarm = true;
  InputStatus two;
  two.input = 2;
  two.source = QStringLiteral("USB desk");
  // Input 2 is lost before any measurement, so every figure below is NaN; its two alarm flags stay
  // at their defaults, which the JSON test reads as false.
  two.lost = true;
  two.lostReason = QStringLiteral("the device was unplugged");
  two.momentaryLufs = two.shortTermLufs = two.integratedLufs = two.rangeLu = kNaN;
  two.truePeakLeftDbtp = two.truePeakRightDbtp = kNaN;
  s.inputs = {one, two};
  s.alarmCommandFailures = 2;
  s.logLines = {QStringLiteral("first line"), QStringLiteral("second line")};
  return s;
}

// Splitting a text that ends in a line feed leaves a trailing empty element, and the # HELP and #
// TYPE lines are comments; both are dropped so only samples remain, in their original order.
QList<QByteArray> SampleLines(const QByteArray& text) {
  QList<QByteArray> lines;
  for (const QByteArray& line : text.split('\n'))
    if (!line.isEmpty() && !line.startsWith('#')) lines << line;
  return lines;
}

TEST(StatusRenderTest, MetricsCarryEveryFigureWithItsLabels) {
  const QByteArray text = RenderMetrics(TwoInputs());
  const QList<QByteArray> samples = SampleLines(text);
  // A subset checked by membership, so order does not matter here; zero-valued samples such as
  // channel 1's alarms are left out of this list but counted further down.
  const char* expected[] = {
      "ostrel_up 1",
      "ostrel_build_info{version=\"1.2.3\"} 1",
      "ostrel_channel_peak_dbfs{channel=\"1\",label=\"Mic\",input=\"1\"} -6.5",
      "ostrel_channel_peak_dbfs{channel=\"2\",label=\"Say \\\"A\\\"\",input=\"1\"} -Inf",
      "ostrel_channel_silent{channel=\"1\",label=\"Mic\",input=\"1\"} 0",
      "ostrel_channel_silent{channel=\"2\",label=\"Say \\\"A\\\"\",input=\"1\"} 1",
      "ostrel_channel_silence_seconds{channel=\"2\",label=\"Say \\\"A\\\"\",input=\"1\"} 42.5",
      "ostrel_channel_alarms_total{channel=\"2\",label=\"Say \\\"A\\\"\",input=\"1\"} 3",
      "ostrel_input_lost{input=\"1\",source=\"system:capture_1 + system:capture_2\"} 0",
      "ostrel_input_lost{input=\"2\",source=\"USB desk\"} 1",
      "ostrel_input_dropped_frames_total{input=\"1\",source=\"system:capture_1 + "
      "system:capture_2\"} 128",
      "ostrel_loudness_momentary_lufs{input=\"1\",source=\"system:capture_1 + "
      "system:capture_2\"} -20.25",
      "ostrel_loudness_shortterm_lufs{input=\"2\",source=\"USB desk\"} NaN",
      "ostrel_loudness_integrated_lufs{input=\"1\",source=\"system:capture_1 + "
      "system:capture_2\"} -23",
      "ostrel_loudness_range_lu{input=\"1\",source=\"system:capture_1 + system:capture_2\"} 4.5",
      "ostrel_loudness_alarm{input=\"1\",source=\"system:capture_1 + system:capture_2\"} 1",
      "ostrel_true_peak_alarm{input=\"2\",source=\"USB desk\"} 0",
      "ostrel_true_peak_dbtp{input=\"1\",source=\"system:capture_1 + "
      "system:capture_2\",side=\"left\"} -1.25",
      "ostrel_true_peak_dbtp{input=\"1\",source=\"system:capture_1 + "
      "system:capture_2\",side=\"right\"} -Inf",
      "ostrel_loudness_target_lufs -24",
      "ostrel_alarm_command_failures_total 2",
  };
  for (const char* line : expected) {
    SCOPED_TRACE(line);
    // The whole rendered text is printed on failure, so a mismatch in escaping or label order
    // shows in full.
    EXPECT_TRUE(samples.contains(QByteArray(line))) << text.constData();
  }
  // Every family is announced once, with its type, before its samples.
  for (const char* type :
       {"# TYPE ostrel_channel_alarms_total counter",
        "# TYPE ostrel_input_dropped_frames_total counter",
        "# TYPE ostrel_alarm_command_failures_total counter", "# TYPE ostrel_channel_silent gauge",
        "# TYPE ostrel_true_peak_dbtp gauge"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(text.count(type), 1);
    // In "# TYPE name kind", index 2 of the space split is the family name.
    const QString family = QString::fromLatin1(QByteArray(type).split(' ')[2]);
    // The leading line feed anchors the name at a line start, and "[{ ]" requires a label set or
    // the value to follow, so a longer family sharing the prefix cannot match.
    const qsizetype firstSample =
        QString::fromUtf8(text).indexOf(QRegularExpression("\n" + family + "[{ ]"));
    // indexOf gives -1 when no sample exists, so this also proves the family has one.
    EXPECT_GT(firstSample, 0);
    EXPECT_LT(text.indexOf(type), firstSample);
  }
  // No sample twice or missing: four per channel, eight per input and its two true peaks,
  // and the four of the desk.
  EXPECT_EQ(samples.size(), 4 * 2 + (8 + 2) * 2 + 4);
}

TEST(StatusRenderTest, MetricsOfADeskWithNothingRunning) {
  StatusSnapshot s;
  s.version = QStringLiteral("0.1.0");
  // The whole list is compared, so the four desk-wide samples must come in this order; with no
  // channels or inputs nothing else appears, and the target falls back to -23.
  EXPECT_EQ(SampleLines(RenderMetrics(s)),
            (QList<QByteArray>{"ostrel_up 1", "ostrel_build_info{version=\"0.1.0\"} 1",
                               "ostrel_loudness_target_lufs -23",
                               "ostrel_alarm_command_failures_total 0"}));
}

TEST(StatusRenderTest, JsonHoldsTheSameFiguresAndNullForNoSignal) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(RenderStatusJson(TwoInputs()), &error);
  // This stops the test here, because reading fields from a document that failed to parse would
  // only add misleading failures.
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject root = doc.object();
  EXPECT_EQ(root["version"].toString(), "1.2.3");
  EXPECT_EQ(root["alarm_command_failures_total"].toInt(), 2);
  EXPECT_EQ(root["loudness_target_lufs"].toDouble(), -24);
  const QJsonArray channels = root["channels"].toArray();
  ASSERT_EQ(channels.size(), 2);
  EXPECT_EQ(channels[0]["peak_dbfs"].toDouble(), -6.5);
  // JSON has no infinity, so a channel with no signal gets null.
  EXPECT_TRUE(channels[1]["peak_dbfs"].isNull());  // -Inf
  EXPECT_EQ(channels[1]["label"].toString(), "Say \"A\"");
  EXPECT_TRUE(channels[1]["silent"].toBool());
  EXPECT_EQ(channels[1]["silence_seconds"].toDouble(), 42.5);
  EXPECT_EQ(channels[1]["alarms_total"].toInt(), 3);
  EXPECT_TRUE(channels[1]["watched"].toBool());
  const QJsonArray inputs = root["inputs"].toArray();
  ASSERT_EQ(inputs.size(), 2);
  EXPECT_EQ(inputs[0]["loudness"]["integrated_lufs"].toDouble(), -23);
  EXPECT_EQ(inputs[0]["true_peak_dbtp"]["left"].toDouble(), -1.25);
  EXPECT_TRUE(inputs[0]["true_peak_dbtp"]["right"].isNull());
  EXPECT_TRUE(inputs[0]["loudness_alarm"].toBool());
  EXPECT_FALSE(inputs[1]["true_peak_alarm"].toBool());
  EXPECT_EQ(inputs[0]["dropped_frames_total"].toInt(), 128);
  EXPECT_TRUE(inputs[1]["lost"].toBool());
  EXPECT_EQ(inputs[1]["lost_reason"].toString(), "the device was unplugged");
  EXPECT_TRUE(inputs[1]["loudness"]["momentary_lufs"].isNull());  // NaN
  EXPECT_EQ(root["log"].toArray().toVariantList(),
            (QVariantList{QStringLiteral("first line"), QStringLiteral("second line")}));
}

TEST(StatusRenderTest, HealthNamesEveryLostInputAndSilentWatchedChannel) {
  // Clearing both faults of the full snapshot must give 200 and the bare "ok".
  StatusSnapshot healthy = TwoInputs();
  healthy.inputs[1].lost = false;
  healthy.channels[1].silent = false;
  StatusSnapshot leftOut = TwoInputs();
  leftOut.inputs[1].lost = false;
  // The channel is still silent, but because it is not watched it must not make the endpoint
  // unhealthy.
  leftOut.channels[1].watched = false;
  StatusSnapshot injected = TwoInputs();
  injected.channels[1].silent = false;
  // The reason comes from outside the program; a raw line feed would let it forge a second line of
  // the body.
  injected.inputs[1].lostReason = QStringLiteral("gone\n200 ok");
  const struct {
    const char* name;
    StatusSnapshot snapshot;
    int status;
    const char* body;
  } cases[] = {
      {"nothing running", StatusSnapshot{}, 200, "ok\n"},
      {"all well", healthy, 200, "ok\n"},
      {"lost and silent", TwoInputs(), 503,
       "input 2 (USB desk) lost: the device was unplugged\n"
       "channel 2 (Say \"A\") silent for 43 s\n"},
      {"a channel left out of the watch", leftOut, 200, "ok\n"},
      // A reason from outside stays on its own line.
      {"a reason with a line feed", injected, 503, "input 2 (USB desk) lost: gone\\n200 ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HealthAnswer answer = DecideHealth(c.snapshot);
    EXPECT_EQ(answer.httpStatus, c.status);
    EXPECT_EQ(answer.body, QByteArray(c.body));
  }
}

}  // namespace
}  // namespace ostrel
