// The status endpoint over real HTTP on loopback: its three answers, 404, 405 and HEAD, the
// bearer token, the bounds on connections and time, an address in use, and the board's
// peaks since the previous scrape.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "status/StatusServer.h"

namespace ostrel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "status_server_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct Answer {
  int status = 0;
  QByteArray headers, body;
};

// One request as a client writes it, and the whole answer (the server closes or the
// deadline comes).
Answer Ask(int port, const QByteArray& request, int waitMs = 3000) {
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
  if (!s.waitForConnected(waitMs)) return {};
  s.write(request);
  s.waitForBytesWritten(waitMs);
  QByteArray all;
  // The answer ends where its length says; read until then.
  for (int i = 0; i < 100; ++i) {
    if (!s.waitForReadyRead(waitMs / 10)) {
      if (s.state() != QAbstractSocket::ConnectedState) break;
    }
    all += s.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) continue;
    const QByteArray head = all.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    if (all.size() >= end + 4 + length || request.startsWith("HEAD")) break;
  }
  Answer a;
  const qsizetype end = all.indexOf("\r\n\r\n");
  if (end < 0) return a;
  a.headers = all.left(end);
  a.body = all.mid(end + 4);
  a.status = a.headers.split(' ').value(1).toInt();
  return a;
}

QByteArray Get(const char* path, const QByteArray& extra = {}) {
  return QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra +
         "\r\n";
}

StatusSnapshot Snapshot(double peak, bool lost) {
  StatusSnapshot s;
  s.version = "9.9";
  ChannelStatus c;
  c.channel = 1;
  c.label = "VOX";
  c.input = 1;
  c.peakDbfs = peak;
  s.channels.push_back(c);
  InputStatus in;
  in.input = 1;
  in.source = "jack_levels";
  in.lost = lost;
  in.lostReason = lost ? "the JACK client went away" : QString();
  s.inputs.push_back(in);
  return s;
}

class StatusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    board_.Publish(Snapshot(-12.0, false));
  }
  bool Start(const QString& token = {}) {
    QString error;
    const bool ok = server_.Start({"127.0.0.1", 0}, token, &error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
  }
  StatusBoard board_;
  StatusServer server_{board_};
};

TEST_F(StatusServerTest, AnswersItsThreePathsAndNothingElse) {
  ASSERT_TRUE(Start());
  const int port = server_.Port();
  ASSERT_GT(port, 0);
  struct Case {
    QByteArray request;
    int status;
    const char* type;  // part of the Content-Type, or null
    const char* body;  // part of the body, or null
  };
  const Case cases[] = {
      {Get("/metrics"), 200, "version=0.0.4", "ostrel_up 1"},
      {Get("/metrics"), 200, nullptr, "ostrel_build_info{version=\"9.9\"} 1"},
      {Get("/status"), 200, "application/json", "\"jack_levels\""},
      {Get("/healthz"), 200, "text/plain", "ok"},
      {Get("/healthz?verbose=1"), 200, nullptr, "ok"},
      {Get("/"), 404, nullptr, "/metrics, /status and /healthz"},
      {Get("/metrics/../etc/passwd"), 404, nullptr, nullptr},
      {"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405,
       nullptr, "only GET and HEAD"},
      {"DELETE /status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.left(c.request.indexOf('\r')).toStdString());
    const Answer a = Ask(port, c.request);
    EXPECT_EQ(a.status, c.status) << a.headers.toStdString();
    if (c.type) {
      EXPECT_TRUE(a.headers.contains(c.type)) << a.headers.toStdString();
    }
    if (c.body) {
      EXPECT_TRUE(a.body.contains(c.body)) << a.body.toStdString();
    }
  }
  const Answer head = Ask(port, "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.isEmpty());

  // A lost input makes /healthz say why, with 503.
  board_.Publish(Snapshot(-12.0, true));
  const Answer sick = Ask(port, Get("/healthz"));
  EXPECT_EQ(sick.status, 503);
  EXPECT_TRUE(sick.body.contains("the JACK client went away")) << sick.body.toStdString();
}

TEST_F(StatusServerTest, ABearerTokenWhenOneIsSet) {
  ASSERT_TRUE(Start("s3cret-token"));
  const int port = server_.Port();
  struct Case {
    QByteArray header;
    int status;
  };
  for (const Case& c : {Case{"", 401}, Case{"Authorization: Bearer wrong\r\n", 401},
                        Case{"Authorization: Bearer s3cret-toke\r\n", 401},
                        Case{"Authorization: Bearer s3cret-tokenX\r\n", 401},
                        Case{"Authorization: Basic czNjcmV0LXRva2Vu\r\n", 401},
                        Case{"Authorization: Bearer s3cret-token\r\n", 200}}) {
    SCOPED_TRACE(c.header.toStdString());
    const Answer a = Ask(port, Get("/metrics", c.header));
    EXPECT_EQ(a.status, c.status);
    if (c.status == 401) {
      EXPECT_TRUE(a.headers.contains("WWW-Authenticate: Bearer"));
      EXPECT_FALSE(a.body.contains("ostrel_up"));
    }
  }
}

// Clients that connect and send nothing hold no more than the bound, and only until their
// deadline; the endpoint answers again after it.
TEST_F(StatusServerTest, IdleAndFloodingClientsAreBoundedInNumberAndTime) {
  server_.MaxConnections = 4;
  server_.TimeoutMs = 4000;
  ASSERT_TRUE(Start());
  const int port = server_.Port();
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    idle.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    ASSERT_TRUE(idle.back()->waitForConnected(2000));
  }
  // The two beyond the bound are closed at once; the first four are held.
  std::vector<bool> closed;
  for (auto& s : idle) closed.push_back(s->waitForDisconnected(150));
  EXPECT_EQ(closed, (std::vector<bool>{false, false, false, false, true, true}));
  EXPECT_EQ(Ask(port, Get("/healthz"), 600).status, 0);  // full: this one is turned away too
  // After the deadline the idle ones are gone and requests are answered again.
  for (auto& s : idle) s->waitForDisconnected(8000);
  for (auto& s : idle) EXPECT_NE(s->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(Ask(port, Get("/healthz")).status, 200);
}

TEST_F(StatusServerTest, AnAddressInUseOrNotOfThisMachineIsToldAndNothingServes) {
  ASSERT_TRUE(Start());
  StatusBoard other;
  StatusServer second(other);
  QString error;
  EXPECT_FALSE(second.Start({"127.0.0.1", server_.Port()}, {}, &error));
  EXPECT_TRUE(error.contains(QString::number(server_.Port()))) << error.toStdString();
  EXPECT_FALSE(second.Serving());
  error.clear();
  EXPECT_FALSE(second.Start({"192.0.2.1", 9673}, {}, &error));  // not an address of this machine
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_FALSE(second.Start({"desk.example", 9673}, {}, &error));
  EXPECT_TRUE(error.contains("desk.example")) << error.toStdString();
  // The first serves on.
  EXPECT_EQ(Ask(server_.Port(), Get("/healthz")).status, 200);
}

TEST(StatusBoard, AScrapeTakesTheLargestPeakSinceTheScrapeBefore) {
  StatusBoard board;
  board.Publish(Snapshot(-20.0, false));
  board.Publish(Snapshot(-6.0, false));
  board.Publish(Snapshot(-30.0, false));
  EXPECT_EQ(board.Peek().channels[0].peakDbfs, -6.0);
  EXPECT_EQ(board.TakeForScrape().channels[0].peakDbfs, -6.0);
  EXPECT_EQ(board.TakeForScrape().channels[0].peakDbfs, -kInf);  // nothing since
  board.Publish(Snapshot(-kInf, false));
  board.Publish(Snapshot(-40.0, false));
  EXPECT_EQ(board.TakeForScrape().channels[0].peakDbfs, -40.0);
}

}  // namespace
}  // namespace ostrel
