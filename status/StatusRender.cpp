/*
 * Makes the endpoint's three answers from one StatusSnapshot. RenderMetrics puts every figure
 * through PrometheusWriter one family at a time, each family holding one sample per channel or per
 * input. RenderStatusJson builds the same figures as nested JSON objects, with non-finite values
 * as null. DecideHealth collects a line for each lost input and each silent watched channel and
 * answers 503 when there is any.
 */
#include "status/StatusRender.h"

#include "platform/OneLine.h"
#include "status/PrometheusText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace ostrel {

namespace {

QString Number(int n) {
  return QString::number(n);
}

QJsonValue Figure(double value) {
  // Infinity and NaN have no JSON spelling, so a peak of -inf with no signal becomes null.
  return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonValue Count(std::uint64_t value) {
  // Counts go to JSON as doubles, which are exact up to 2^53.
  return QJsonValue(double(value));
}

// A family with one sample per channel, labelled as every channel sample is.
template <class Value>
void PerChannel(PrometheusWriter& w, const StatusSnapshot& s, const char* name, const char* help,
                MetricType type, Value value) {
  // The three labels are the same for every per-channel family, so samples of different families
  // join on channel, label and input.
  w.Family(name, help, type);
  for (const ChannelStatus& c : s.channels)
    w.Sample({{"channel", Number(c.channel)}, {"label", c.label}, {"input", Number(c.input)}},
             value(c));
}

template <class Value>
void PerInput(PrometheusWriter& w, const StatusSnapshot& s, const char* name, const char* help,
              MetricType type, Value value) {
  // Inputs are labelled by number and source; the true-peak family below adds a side label to
  // these.
  w.Family(name, help, type);
  for (const InputStatus& i : s.inputs)
    w.Sample({{"input", Number(i.input)}, {"source", i.source}}, value(i));
}

}  // namespace

QByteArray RenderMetrics(const StatusSnapshot& s) {
  PrometheusWriter w;
  // Families are written in this fixed order, each once with all its samples, as PrometheusWriter
  // requires.
  w.Family("ostrel_up", "1 while the program measures.", MetricType::kGauge);
  w.Sample(1);
  w.Family("ostrel_build_info", "The program's version, as a label.", MetricType::kGauge);
  w.Sample({{"version", s.version}}, 1);

  // A channel whose peak is -inf gets a sample reading "-Inf", which a gauge accepts.
  PerChannel(w, s, "ostrel_channel_peak_dbfs",
             "Largest peak of the channel since the previous scrape, dBFS.", MetricType::kGauge,
             [](const ChannelStatus& c) { return c.peakDbfs; });
  PerChannel(w, s, "ostrel_channel_silent", "1 while the channel's silence alarm holds.",
             MetricType::kGauge, [](const ChannelStatus& c) { return c.silent ? 1.0 : 0.0; });
  PerChannel(w, s, "ostrel_channel_silence_seconds",
             "Length of the channel's current quiet stretch, seconds.", MetricType::kGauge,
             [](const ChannelStatus& c) { return c.silenceSeconds; });
  // alarmsTotal becomes a double and is never negative, so the counter check in Sample passes.
  PerChannel(w, s, "ostrel_channel_alarms_total", "Silence alarms the channel raised.",
             MetricType::kCounter, [](const ChannelStatus& c) { return double(c.alarmsTotal); });

  PerInput(w, s, "ostrel_input_lost", "1 while the input's device or ports are gone.",
           MetricType::kGauge, [](const InputStatus& i) { return i.lost ? 1.0 : 0.0; });
  PerInput(w, s, "ostrel_input_dropped_frames_total",
           "Captured frames lost because no buffer was free.", MetricType::kCounter,
           [](const InputStatus& i) { return double(i.droppedFrames); });
  PerInput(w, s, "ostrel_loudness_momentary_lufs", "Momentary loudness (400 ms), LUFS.",
           MetricType::kGauge, [](const InputStatus& i) { return i.momentaryLufs; });
  PerInput(w, s, "ostrel_loudness_shortterm_lufs", "Short-term loudness (3 s), LUFS.",
           MetricType::kGauge, [](const InputStatus& i) { return i.shortTermLufs; });
  PerInput(w, s, "ostrel_loudness_integrated_lufs",
           "Integrated loudness since the measurement began, LUFS.", MetricType::kGauge,
           [](const InputStatus& i) { return i.integratedLufs; });
  PerInput(w, s, "ostrel_loudness_range_lu", "Loudness range, LU.", MetricType::kGauge,
           [](const InputStatus& i) { return i.rangeLu; });
  PerInput(w, s, "ostrel_loudness_alarm",
           "1 while the input's short-term loudness alarm holds (out of its tolerance).",
           MetricType::kGauge, [](const InputStatus& i) { return i.loudnessAlarm ? 1.0 : 0.0; });
  PerInput(w, s, "ostrel_true_peak_alarm", "1 while the input's true-peak alarm holds.",
           MetricType::kGauge, [](const InputStatus& i) { return i.truePeakAlarm ? 1.0 : 0.0; });

  w.Family("ostrel_true_peak_dbtp", "Largest true peak since the measurement began, dBTP.",
           MetricType::kGauge);
  // Each input gives two samples, side "left" and side "right", so this family has twice as many
  // lines as there are inputs.
  for (const InputStatus& i : s.inputs) {
    w.Sample({{"input", Number(i.input)}, {"source", i.source}, {"side", QStringLiteral("left")}},
             i.truePeakLeftDbtp);
    w.Sample({{"input", Number(i.input)}, {"source", i.source}, {"side", QStringLiteral("right")}},
             i.truePeakRightDbtp);
  }

  w.Family("ostrel_loudness_target_lufs", "The loudness target the inputs are held against, LUFS.",
           MetricType::kGauge);
  // Sample(value) writes the line with no labels, for example "ostrel_loudness_target_lufs -23"
  // for a target of -23.
  w.Sample(s.loudnessTargetLufs);
  w.Family("ostrel_alarm_command_failures_total",
           "Alarm and return commands that could not be run or failed.", MetricType::kCounter);
  w.Sample(double(s.alarmCommandFailures));
  return w.Text();
}

QByteArray RenderStatusJson(const StatusSnapshot& s) {
  QJsonArray channels;
  for (const ChannelStatus& c : s.channels) {
    channels.append(QJsonObject{
        {"channel", c.channel},
        {"label", c.label},
        {"input", c.input},
        {"peak_dbfs", Figure(c.peakDbfs)},
        {"silent", c.silent},
        {"silence_seconds", Figure(c.silenceSeconds)},
        {"alarms_total", Count(c.alarmsTotal)},
        {"watched", c.watched},
    });
  }
  QJsonArray inputs;
  for (const InputStatus& i : s.inputs) {
    inputs.append(QJsonObject{
        {"input", i.input},
        {"source", i.source},
        {"lost", i.lost},
        {"lost_reason", i.lostReason},
        {"dropped_frames_total", Count(i.droppedFrames)},
        {"loudness",
         QJsonObject{
             {"momentary_lufs", Figure(i.momentaryLufs)},
             {"shortterm_lufs", Figure(i.shortTermLufs)},
             {"integrated_lufs", Figure(i.integratedLufs)},
             {"range_lu", Figure(i.rangeLu)},
         }},
        {"true_peak_dbtp",
         QJsonObject{{"left", Figure(i.truePeakLeftDbtp)}, {"right", Figure(i.truePeakRightDbtp)}}},
        {"loudness_alarm", i.loudnessAlarm},
        {"true_peak_alarm", i.truePeakAlarm},
    });
  }
  // "up" is true in every answer, matching the constant 1 of ostrel_up.
  const QJsonObject root{
      {"version", s.version},
      {"up", true},
      {"loudness_target_lufs", Figure(s.loudnessTargetLufs)},
      {"channels", channels},
      {"inputs", inputs},
      {"alarm_command_failures_total", Count(s.alarmCommandFailures)},
      {"log", QJsonArray::fromStringList(s.logLines)},
  };
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

HealthAnswer DecideHealth(const StatusSnapshot& s) {
  QByteArray reasons;
  for (const InputStatus& i : s.inputs) {
    // Lost inputs come first, then silent channels, each reason a line ending in a line feed, such
    // as "input 2 (USB) lost: unplugged".
    if (!i.lost) continue;
    reasons += "input " + QByteArray::number(i.input);
    if (!i.source.isEmpty()) reasons += " (" + OneLine(i.source).toUtf8() + ')';
    reasons += " lost";
    if (!i.lostReason.isEmpty()) reasons += ": " + OneLine(i.lostReason).toUtf8();
    reasons += '\n';
  }
  for (const ChannelStatus& c : s.channels) {
    // A silent channel that is not watched stays out of the health answer, though it still shows
    // in /metrics and /status.
    if (!c.silent || !c.watched) continue;
    reasons += "channel " + QByteArray::number(c.channel);
    if (!c.label.isEmpty()) reasons += " (" + OneLine(c.label).toUtf8() + ')';
    // The quiet stretch is rounded to whole seconds: 12.6 gives "channel 5 silent for 13 s".
    reasons += " silent for " + QByteArray::number(std::llround(c.silenceSeconds)) + " s\n";
  }
  // Any reason at all turns the answer to 503, with the reasons as the body.
  if (reasons.isEmpty()) return {200, QByteArrayLiteral("ok\n")};
  return {503, reasons};
}

}  // namespace ostrel
