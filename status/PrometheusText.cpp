/*
 * Writes Prometheus text exposition by hand. Helpers check metric and label names and spell values
 * and escaped strings. PrometheusWriter appends a family's HELP and TYPE lines, then its sample
 * lines, to one growing buffer. Family must come before any Sample: it records the family's name
 * and type, which each later Sample uses to prefix its line and to refuse a bad counter value. A
 * refused name or value throws before anything is appended, leaving the text as it was before the
 * call.
 */
#include "status/PrometheusText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostrel {

namespace {

// Letters and underscore are allowed anywhere, ':' only when colon is set, and digits anywhere but
// first: "up_9" passes, "9up" does not.
bool NameCharacter(char c, bool first, bool colon) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
  if (colon && c == ':') return true;
  return !first && c >= '0' && c <= '9';
}

bool IsName(std::string_view name, bool colon) {
  if (name.empty() || name.starts_with("__")) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!NameCharacter(name[i], i == 0, colon)) return false;
  return true;
}

}  // namespace

QByteArray PrometheusValue(double value) {
  if (std::isnan(value)) return QByteArrayLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QByteArrayLiteral("+Inf") : QByteArrayLiteral("-Inf");
  char buffer[32];
  // to_chars without a format gives the shortest text that reads back as the same double, and that
  // fits in 32 bytes; 0.1 becomes "0.1".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QByteArray(buffer, int(result.ptr - buffer));
}

QByteArray EscapeLabelValue(const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  QByteArray out;
  out.reserve(utf8.size() + 2);
  out += '"';
  // Works on UTF-8 bytes: the bytes of a multibyte character never equal these ASCII characters,
  // so they pass through unchanged.
  for (const char c : utf8) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  out += '"';
  return out;
}

QByteArray EscapeHelp(std::string_view help) {
  QByteArray out;
  for (const char c : help) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

bool IsMetricName(std::string_view name) {
  return IsName(name, true);
}

bool IsLabelName(std::string_view name) {
  return IsName(name, false);
}

void PrometheusWriter::Family(std::string_view name, std::string_view help, MetricType type) {
  if (!IsMetricName(name))
    throw std::invalid_argument("not a metric name: '" + std::string(name) + "'");
  family_ = QByteArray(name.data(), qsizetype(name.size()));
  type_ = type;
  text_ += "# HELP " + family_ + ' ' + EscapeHelp(help) + '\n';
  text_ += "# TYPE " + family_ + (type == MetricType::kCounter ? " counter\n" : " gauge\n");
}

void PrometheusWriter::Sample(std::initializer_list<Label> labels, double value) {
  if (family_.isEmpty()) throw std::logic_error("a sample before its family");
  // Written as !(value >= 0) so that NaN, for which every comparison is false, is refused along
  // with negatives.
  if (type_ == MetricType::kCounter && !(value >= 0))
    throw std::invalid_argument("counter " + family_.toStdString() + " given " +
                                PrometheusValue(value).toStdString());
  // Made whole before it joins the text, so a refused label leaves no half line behind.
  QByteArray line = family_;
  if (labels.size() > 0) {
    line += '{';
    bool first = true;
    for (const Label& label : labels) {
      if (!IsLabelName(label.first))
        throw std::invalid_argument("not a label name: '" + std::string(label.first) + "'");
      if (!first) line += ',';
      first = false;
      line += QByteArray(label.first.data(), qsizetype(label.first.size()));
      line += '=';
      line += EscapeLabelValue(label.second);
    }
    line += '}';
  }
  text_ += line + ' ' + PrometheusValue(value) + '\n';
}

}  // namespace ostrel
