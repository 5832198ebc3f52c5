// Prometheus's text format as our writer spells it: label values and help texts escaped so
// that no user's label can break a line or a quote, the special values, and the families'
// HELP/TYPE lines.
#include "status/PrometheusText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ostrel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PrometheusTextTest, EscapesLabelValuesAndHelp) {
  const struct {
    QString value;
    const char* label;
  } labels[] = {
      {"Mic 1", R"("Mic 1")"},
      {"", R"("")"},
      {R"(C:\Audio)", R"("C:\\Audio")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"two\nlines", R"("two\nlines")"},
      {R"(\n is not a line feed)", R"("\\n is not a line feed")"},
      {"tab\tand CR\r stay", "\"tab\tand CR\r stay\""},  // the format escapes only these three
      {QString::fromUtf8("Sprecher Süd ✓"), "\"Sprecher Süd ✓\""},
  };
  for (const auto& c : labels) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(EscapeLabelValue(c.value), QByteArray(c.label));
  }
  EXPECT_EQ(EscapeHelp(R"(a "quoted" \ word)"
                       "\nnext"),
            QByteArray(R"(a "quoted" \\ word\nnext)"));
}

TEST(PrometheusTextTest, WritesValuesAsTheFormatSpellsThem) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {-12.5, "-12.5"},
      {-23.04, "-23.04"},
      {1e-5, "1e-05"},
      {18446744073709551615.0, "18446744073709551616"},  // 2^64, exactly
      {kInf, "+Inf"},
      {-kInf, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PrometheusValue(c.value), QByteArray(c.text));
  }
  // Every finite value reads back as the same double.
  for (const double v : {0.1, -70.00000000000001, 123456789.125, 5e-324}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(PrometheusValue(v).toDouble(), v);
  }
}

TEST(PrometheusTextTest, WritesFamiliesWithTheirSamples) {
  PrometheusWriter w;
  w.Family("ostrel_channel_alarms_total", "Alarms raised.", MetricType::kCounter);
  w.Sample({{"channel", "1"}, {"label", "Mic \"A\""}}, 3);
  w.Sample({{"channel", "2"}, {"label", "x\\y\nz"}}, 0);
  w.Family("ostrel_channel_peak_dbfs", "Peak, dBFS.", MetricType::kGauge);
  w.Sample({{"channel", "1"}}, -kInf);
  w.Family("ostrel_up", "Up.", MetricType::kGauge);
  w.Sample(1);
  EXPECT_EQ(w.Text(),
            "# HELP ostrel_channel_alarms_total Alarms raised.\n"
            "# TYPE ostrel_channel_alarms_total counter\n"
            "ostrel_channel_alarms_total{channel=\"1\",label=\"Mic \\\"A\\\"\"} 3\n"
            "ostrel_channel_alarms_total{channel=\"2\",label=\"x\\\\y\\nz\"} 0\n"
            "# HELP ostrel_channel_peak_dbfs Peak, dBFS.\n"
            "# TYPE ostrel_channel_peak_dbfs gauge\n"
            "ostrel_channel_peak_dbfs{channel=\"1\"} -Inf\n"
            "# HELP ostrel_up Up.\n"
            "# TYPE ostrel_up gauge\n"
            "ostrel_up 1\n");
}

TEST(PrometheusTextTest, RefusesWhatTheFormatCannotCarry) {
  EXPECT_TRUE(IsMetricName("ostrel_up"));
  EXPECT_TRUE(IsMetricName("job:ostrel_up:sum"));
  EXPECT_TRUE(IsLabelName("_side"));
  for (const char* bad : {"", "1up", "ostrel-up", "ostrel up", "__reserved", "grün"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsMetricName(bad));
    EXPECT_FALSE(IsLabelName(bad));
  }
  EXPECT_FALSE(IsLabelName("a:b"));

  PrometheusWriter w;
  EXPECT_THROW(w.Sample(1), std::logic_error);  // no family yet
  EXPECT_THROW(w.Family("ostrel-up", "x", MetricType::kGauge), std::invalid_argument);
  w.Family("ostrel_alarms_total", "x", MetricType::kCounter);
  EXPECT_THROW(w.Sample({{"bad label", "1"}}, 1), std::invalid_argument);
  // A counter only grows from zero: a negative or undefined count is the program's fault.
  EXPECT_THROW(w.Sample(-1), std::invalid_argument);
  EXPECT_THROW(w.Sample(std::nan("")), std::invalid_argument);
  w.Family("ostrel_peak", "x", MetricType::kGauge);
  EXPECT_NO_THROW(w.Sample(std::nan("")));  // a gauge may be unknown
  EXPECT_NO_THROW(w.Sample(-1));
}

}  // namespace
}  // namespace ostrel
