#pragma once
// Serves the status endpoint from whatever runs the engine (the desk or the headless
// service): once a second a snapshot of the figures goes to the board, which the server
// answers from on a thread of its own. A failure to listen is told through `tell`, and the
// meters and the watch run on.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "status/StatusServer.h"
#include "status/StatusSnapshot.h"

namespace ostrel {

class StatusPublisher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPublishMs = 1000;

  StatusPublisher(std::function<StatusSnapshot()> take, std::function<void(const QString&)> tell,
                  QObject* parent = nullptr);

  // Serves on `address` ("host:port"; empty turns the endpoint off, without a word) and asks
  // for `token` when one is given; false when off or unable to listen (told).
  bool Start(const QString& address, const QString& token);
  // A snapshot handed to the board (the timer's step).
  void Publish();

  StatusBoard& Board() { return board_; }
  StatusServer& Server() { return server_; }

 private:
  std::function<StatusSnapshot()> take_;
  std::function<void(const QString&)> tell_;
  StatusBoard board_;
  StatusServer server_{board_};
  QTimer timer_;
};

}  // namespace ostrel
