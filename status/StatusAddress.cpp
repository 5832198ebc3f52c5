/*
 * Turns the "Status Address" text into a host and port, or into nothing with a reason.
 */
#include "status/StatusAddress.h"

namespace ostrel {

QString DefaultStatusAddress() {
  return QStringLiteral("127.0.0.1:%1").arg(kDefaultStatusPort);
}

std::optional<StatusAddress> ParseStatusAddress(const QString& text, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<StatusAddress> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (error) error->clear();
  // Empty text gives nothing with error cleared, which is how a caller tells "off" from a fault.
  if (text.isEmpty()) return std::nullopt;
  // Splitting at the last colon keeps an IPv6 host whole: "[::1]:9673" gives host "[::1]", which
  // is stripped below to "::1".
  const qsizetype colon = text.lastIndexOf(':');
  if (colon < 0) return fail(QStringLiteral("no port: write host:port"));
  QString host = text.left(colon);
  const QString portText = text.mid(colon + 1);
  if (host.startsWith('[')) {
    if (!host.endsWith(']') || host.size() < 3)
      return fail(QStringLiteral("an IPv6 host needs its closing bracket: [::1]:port"));
    host = host.mid(1, host.size() - 2);
  } else if (host.contains(':')) {
    return fail(QStringLiteral("an IPv6 host goes in brackets: [::1]:port"));
  }
  if (host.isEmpty()) return fail(QStringLiteral("no host before the port"));
  for (const QChar c : host) {
    if (c.isSpace() || c.category() == QChar::Other_Control || c == '/' || c == '[' || c == ']')
      return fail(QStringLiteral("the host holds a character no host name has"));
  }
  bool number = !portText.isEmpty();
  for (const QChar c : portText) number = number && c >= '0' && c <= '9';
  // At most five digits keeps toInt in range; "0", "99999" and "+80" all end as a port outside
  // 1..65535 and fail.
  const int port = number && portText.size() <= 5 ? portText.toInt() : 0;
  if (port < 1 || port > 65535)
    return fail(QStringLiteral("the port must be a number from 1 to 65535"));
  return StatusAddress{host, port};
}

}  // namespace ostrel
