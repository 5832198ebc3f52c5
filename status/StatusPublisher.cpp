/*
 * Ties a snapshot source to the StatusBoard and to the StatusServer built on it. Start parses the
 * address, publishes once and starts listening, and only after that starts the one-second timer
 * that keeps publishing.
 */
#include "status/StatusPublisher.h"

#include "status/StatusAddress.h"

namespace ostrel {

StatusPublisher::StatusPublisher(std::function<StatusSnapshot()> take,
                                 std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent), take_(std::move(take)), tell_(std::move(tell)) {
  timer_.setInterval(kPublishMs);
  connect(&timer_, &QTimer::timeout, this, &StatusPublisher::Publish);
}

bool StatusPublisher::Start(const QString& addressText, const QString& token) {
  QString error;
  const auto address = ParseStatusAddress(addressText, &error);
  if (!address) {
    if (!error.isEmpty() && tell_)
      tell_(QStringLiteral("The status endpoint is off: \"Status Address\" %1").arg(error));
    return false;
  }
  // Published before listening, so the first request already finds a snapshot on the board.
  Publish();
  if (!server_.Start(*address, token, &error)) {
    if (tell_)
      tell_(QStringLiteral("The status endpoint is off: %1. The meters and the silence watch "
                           "run on.")
                .arg(error));
    return false;
  }
  timer_.start();
  return true;
}

void StatusPublisher::Publish() {
  // Without a take function the board is not published to and keeps what it last held.
  if (take_) board_.Publish(take_());
}

}  // namespace ostrel
