#pragma once
// The status endpoint: a read-only HTTP server on a thread of its own, so that a slow or
// flooding client never waits on the meters, the capture or the windows, and a busy window
// never keeps a monitor from its answer. It answers GET (and HEAD) of /metrics, /status and
// /healthz from the StatusBoard the engine publishes to; anything else is 404, another
// method 405, a missing or wrong bearer token (when one is set) 401.
//
// Bounds: at most kMaxConnections at once (more are closed at once), each closed
// kTimeoutMs after it came whatever it still sends or waits for.

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

#include "status/StatusAddress.h"
#include "status/StatusSnapshot.h"

class QThread;

namespace ostrel {

// What the endpoint answers with. The engine publishes a whole snapshot; a scrape of
// /metrics takes the largest peak of each channel since the scrape before it. Thread-safe.
class StatusBoard {
 public:
  void Publish(StatusSnapshot snapshot);
  // For /metrics: the snapshot with each channel's largest peak since the last scrape; the
  // peaks start over.
  StatusSnapshot TakeForScrape();
  // For /status and /healthz: the snapshot as published, peaks as they stand.
  StatusSnapshot Peek() const;

 private:
  mutable std::mutex lock_;
  StatusSnapshot snapshot_;
  std::vector<double> peaks_;  // per channel in the snapshot's order, since the last scrape
};

class StatusServer {
 public:
  static constexpr int kMaxConnections = 16;
  static constexpr int kTimeoutMs = 5000;

  explicit StatusServer(StatusBoard& board);
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // The bounds; smaller in tests.
  int MaxConnections = kMaxConnections;
  int TimeoutMs = kTimeoutMs;

  // Serves on `address`, replacing what it served before; false with a sentence for the user
  // in `error` (the address is in use, not this machine's, not allowed). An empty token asks
  // for none.
  bool Start(const StatusAddress& address, const QString& token, QString* error);
  void Stop();
  bool Serving() const;
  // The port it listens on (the one asked for, or the one the system chose for port 0).
  int Port() const;

 private:
  class Worker;
  StatusBoard& board_;
  std::unique_ptr<QThread> thread_;
  Worker* worker_ = nullptr;  // lives on thread_
  int port_ = 0;
};

}  // namespace ostrel
