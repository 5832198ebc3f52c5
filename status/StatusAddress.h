#pragma once
// The status endpoint's address, the text value "Status Address": "host:port", an IPv6 host
// in brackets ("[::1]:9673"); empty turns the endpoint off. Loopback by default, so that a
// desk shows its figures to nobody but its own machine until someone chooses otherwise.

#include <QString>

#include <optional>

namespace ostrel {

// A port from Prometheus's exporter range (9100-9999) that no well-known exporter has
// claimed, so a machine can run the usual exporters beside the program.
inline constexpr int kDefaultStatusPort = 9673;
QString DefaultStatusAddress();  // "127.0.0.1:9673"

struct StatusAddress {
  QString host;  // without brackets
  int port = 0;  // 1..65535
};

// The address a text names, or nothing when the endpoint is off (empty text). A text that
// is neither gives `error` a sentence saying what is wrong, and nothing.
std::optional<StatusAddress> ParseStatusAddress(const QString& text, QString* error);

}  // namespace ostrel
