#pragma once
// Prometheus's text exposition format (version 0.0.4), written by hand: one HELP and one TYPE
// line per metric family, then its samples. Nothing here knows what the program measures;
// StatusRender puts the program's figures through it.

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace ostrel {

enum class MetricType { kGauge, kCounter };

// The format's spelling of a sample value: "NaN", "+Inf", "-Inf", otherwise the shortest
// decimal that reads back as the same double ("3", "-12.5", "1e-05").
QByteArray PrometheusValue(double value);
// A label value between double quotes: backslash, double quote and line feed escaped.
QByteArray EscapeLabelValue(const QString& value);
// A HELP text: backslash and line feed escaped (quotes stand as they are).
QByteArray EscapeHelp(std::string_view help);
// [a-zA-Z_:][a-zA-Z0-9_:]* for metric names; labels the same without ':'. Names starting
// with "__" are reserved for Prometheus itself.
bool IsMetricName(std::string_view name);
bool IsLabelName(std::string_view name);

using Label = std::pair<std::string_view, QString>;

class PrometheusWriter {
 public:
  // Starts a family: its HELP and TYPE lines. A family is written once, its samples right
  // after it. Throws std::invalid_argument for a name the format does not allow, since
  // that is a fault of the program, never of its input.
  void Family(std::string_view name, std::string_view help, MetricType type);
  // One sample of the family begun last. A counter's value must not be negative or NaN
  // (counters only grow): that, too, is a fault of the program and throws.
  void Sample(std::initializer_list<Label> labels, double value);
  void Sample(double value) { Sample({}, value); }

  const QByteArray& Text() const { return text_; }

 private:
  QByteArray text_;
  QByteArray family_;
  MetricType type_ = MetricType::kGauge;
};

}  // namespace ostrel
