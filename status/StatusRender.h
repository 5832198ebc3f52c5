#pragma once
// The three answers of the status endpoint, made from one snapshot: /metrics in Prometheus's
// text format, /status as JSON, and the /healthz decision for simple HTTP monitors.

#include "status/StatusSnapshot.h"

#include <QByteArray>

namespace ostrel {

// The media type Prometheus expects for RenderMetrics' text.
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

QByteArray RenderMetrics(const StatusSnapshot& snapshot);

// The same figures as one JSON object. JSON has no infinities or NaN: such a figure (no
// signal, no measurement yet) is null.
QByteArray RenderStatusJson(const StatusSnapshot& snapshot);

struct HealthAnswer {
  int httpStatus = 200;  // 200 or 503
  QByteArray body;       // "ok\n", or one reason per line
};
// Healthy while no input is lost and no watched channel is in alarm.
HealthAnswer DecideHealth(const StatusSnapshot& snapshot);

}  // namespace ostrel
