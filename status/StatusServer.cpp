/*
 * Holds the latest snapshot for the HTTP endpoint and serves it from a thread of its own.
 * StatusBoard keeps the snapshot and a per-channel running peak under one mutex: TakeForScrape
 * resets the peaks, Peek leaves them. StatusServer starts a QThread, moves a Worker onto it and
 * blocks until the Worker listens. The Worker checks method and token, then renders each path from
 * the board, over a BoundedTcpServer that caps open sockets and aborts each after a fixed time.
 */
#include "status/StatusServer.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "status/StatusRender.h"

namespace ostrel {

void StatusBoard::Publish(StatusSnapshot snapshot) {
  std::lock_guard guard(lock_);
  // A change in channel count starts every peak over at -inf, since positions no longer match
  // channels.
  if (peaks_.size() != snapshot.channels.size())
    peaks_.assign(snapshot.channels.size(), -std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < snapshot.channels.size(); ++i)
    if (!(snapshot.channels[i].peakDbfs <= peaks_[i])) peaks_[i] = snapshot.channels[i].peakDbfs;
  snapshot_ = std::move(snapshot);
}

StatusSnapshot StatusBoard::TakeForScrape() {
  std::lock_guard guard(lock_);
  StatusSnapshot s = snapshot_;
  for (std::size_t i = 0; i < s.channels.size() && i < peaks_.size(); ++i) {
    s.channels[i].peakDbfs = peaks_[i];
    // Reset to -inf, so a scrape with no publish since the last one reports -inf peaks.
    peaks_[i] = -std::numeric_limits<double>::infinity();
  }
  return s;
}

StatusSnapshot StatusBoard::Peek() const {
  std::lock_guard guard(lock_);
  StatusSnapshot s = snapshot_;
  // Same overlay as TakeForScrape, but the peaks stay, so /status and /healthz don't disturb the
  // scrape's maximum.
  for (std::size_t i = 0; i < s.channels.size() && i < peaks_.size(); ++i)
    s.channels[i].peakDbfs = peaks_[i];
  return s;
}

namespace {

// Takes connections up to the bound and gives each a deadline.
class BoundedTcpServer : public QTcpServer {
 public:
  BoundedTcpServer(int maxConnections, int timeoutMs, QObject* parent)
      : QTcpServer(parent), max_(maxConnections), timeoutMs_(timeoutMs) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    // Over the bound the connection is aborted at once and never counted, so open_ only covers
    // sockets handed on.
    if (open_ >= max_) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    ++open_;
    // open_ falls when the socket is destroyed, whichever path deletes it: disconnect, deadline or
    // server teardown.
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // With the socket as context, the deadline is dropped if the socket is gone first; otherwise
    // it aborts the connection timeoutMs_ after acceptance, busy or not.
    QTimer::singleShot(timeoutMs_, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    addPendingConnection(socket);
  }

 private:
  const int max_, timeoutMs_;
  int open_ = 0;
};

bool SameSecret(const QByteArray& a, const QByteArray& b) {
  // An empty expected secret never matches, which also keeps the modulo below from dividing by
  // zero.
  if (b.isEmpty()) return false;
  // Compared in full whatever differs first, so the answer's time tells nothing of the
  // secret (only of the length given).
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  // The loop runs over a's length, reading b at i modulo its size; a length mismatch alone leaves
  // diff at 1.
  for (qsizetype i = 0; i < a.size(); ++i)
    diff |= std::uint8_t(a[i] ^ b[i % b.size()]);
  return diff == 0;
}

}  // namespace

class StatusServer::Worker : public QAbstractHttpServer {
 public:
  Worker(StatusBoard& board, QByteArray token) : board_(board), token_(std::move(token)) {}

  // Runs on the worker's thread.
  bool Listen(const StatusAddress& address, int maxConnections, int timeoutMs, QString* error,
              int* port) {
    QHostAddress host;
    if (!host.setAddress(address.host)) {
      // setAddress takes only numeric addresses; "localhost", in any case, is the one name
      // accepted, and it maps to the IPv4 loopback.
      if (address.host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        host = QHostAddress::LocalHost;
      } else {
        *error = QStringLiteral(
                     "\"%1\" is not an address of this machine (give its number, "
                     "such as 127.0.0.1 or 0.0.0.0)")
                     .arg(address.host);
        return false;
      }
    }
    auto* tcp = new BoundedTcpServer(maxConnections, timeoutMs, this);
    if (!tcp->listen(host, quint16(address.port))) {
      *error = QStringLiteral("the status endpoint cannot listen on %1:%2: %3")
                   .arg(address.host)
                   .arg(address.port)
                   .arg(tcp->errorString());
      delete tcp;
      return false;
    }
    bind(tcp);
    *port = tcp->serverPort();
    return true;
  }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
    using Status = QHttpServerResponder::StatusCode;
    QHttpServerResponder responder = makeResponder(request, socket);
    const QByteArray text = "text/plain; charset=utf-8";
    const auto method = request.method();
    // The method is checked before the token, so a POST gets 405 with or without credentials.
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
      responder.write("only GET and HEAD are answered\n",
                      {{"Content-Type", text}, {"Allow", "GET, HEAD"}}, Status::MethodNotAllowed);
      return true;
    }
    if (!token_.isEmpty()) {
      const QByteArray given = request.value("Authorization");
      if (!given.startsWith("Bearer ") || !SameSecret(given.mid(7).trimmed(), token_)) {
        responder.write("a bearer token is needed\n",
                        {{"Content-Type", text}, {"WWW-Authenticate", "Bearer"}},
                        Status::Unauthorized);
        return true;
      }
    }
    const QString path = request.url().path();
    QByteArray body, type = text;
    Status status = Status::Ok;
    if (path == QLatin1String("/metrics")) {
      body = RenderMetrics(board_.TakeForScrape());
      type = kMetricsContentType;
    } else if (path == QLatin1String("/status")) {
      body = RenderStatusJson(board_.Peek());
      type = "application/json";
    } else if (path == QLatin1String("/healthz")) {
      const HealthAnswer health = DecideHealth(board_.Peek());
      body = health.body;
      status = health.httpStatus == 200 ? Status::Ok : Status::ServiceUnavailable;
    } else {
      body = "not found: the endpoint answers /metrics, /status and /healthz\n";
      status = Status::NotFound;
    }
    if (method == QHttpServerRequest::Method::Head) body.clear();
    responder.write(body, {{"Content-Type", type}, {"Cache-Control", "no-store"}}, status);
    return true;
  }

  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
  }

 private:
  StatusBoard& board_;
  const QByteArray token_;
};

StatusServer::StatusServer(StatusBoard& board) : board_(board) {}

StatusServer::~StatusServer() {
  Stop();
}

bool StatusServer::Start(const StatusAddress& address, const QString& token, QString* error) {
  Stop();
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("status endpoint"));
  worker_ = new Worker(board_, token.toUtf8());
  worker_->moveToThread(thread_.get());
  // deleteLater on finished has the Worker deleted on its own thread once Stop ends the loop.
  QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
  thread_->start();
  bool ok = false;
  QString why;
  int port = 0;
  // BlockingQueuedConnection makes this thread wait until Listen has run on the new thread, which
  // is why ok, why and port can be captured by reference.
  QMetaObject::invokeMethod(
      worker_, [&] { ok = worker_->Listen(address, MaxConnections, TimeoutMs, &why, &port); },
      Qt::BlockingQueuedConnection);
  if (!ok) {
    Stop();
    if (error) *error = why;
    return false;
  }
  port_ = port;
  return true;
}

void StatusServer::Stop() {
  if (!thread_) return;
  thread_->quit();
  // quit ends the thread's loop, and wait blocks until the thread has finished, so no request is
  // being answered from the board when Stop returns.
  thread_->wait();
  thread_.reset();
  worker_ = nullptr;  // deleted on its thread as it finished
  port_ = 0;
}

bool StatusServer::Serving() const {
  return thread_ != nullptr;
}

int StatusServer::Port() const {
  return port_;
}

}  // namespace ostrel
