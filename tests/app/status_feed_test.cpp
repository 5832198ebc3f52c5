// The desk's status endpoint end to end inside the program: what the main window's parts
// hold (a meter's peak, a silence alarm, a channel left out, a lost input) reaches /metrics,
// /status and /healthz over real HTTP on loopback; an address in use is told and nothing
// else stops; an empty address turns the endpoint off.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <cstdint>

#include "ProgramTestEnv.h"
#include "app/Settings.h"
#include "app/StatusFeed.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "metering/MMLevel.h"
#include "platform/Notice.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/RadioGroup.h"
#include "silence/SilenceDetector.h"
#include "silence/uLogFile.h"

namespace ostrel {
namespace {

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

QByteArray Get(int port, const char* path) {
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
  if (!s.waitForConnected(3000)) return {};
  s.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // Read until the answer is whole: the server may keep the connection.
  QByteArray all;
  while (s.waitForReadyRead(3000)) {
    all += s.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) continue;
    qsizetype length = -1;
    for (const QByteArray& line : all.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    if (length >= 0 && all.size() >= end + 4 + length) break;
  }
  return all;
}

class StatusFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateWindowSet();
    fmulti->rg_mode->SetItemIndex(1);  // 4 channels: inputs 1 and 2
    fmulti->rg_modeClick();
    fLogFile->btn_clear->click();
  }
  void TearDown() override {
    if (QWidget* n = NoticeWindow("status endpoint")) n->close();
    DestroyWindowSet();
  }
  // Gives meter n one block whose left side peaks at `peak`.
  static void Feed(int n, int peak) {
    std::array<std::int16_t, 100> block{};
    block[20] = std::int16_t(peak);
    block[21] = std::int16_t(peak);
    fMain->Level(n)->FeedData(block.data());
  }
  test::ProgramTestEnv env_;
};

TEST_F(StatusFeedTest, TheDesksFiguresReachTheEndpoint) {
  const int port = FreePort();
  WriteString("Status Address", QStringLiteral("127.0.0.1:%1").arg(port));
  fMain->Led(1)->SetCaption("VOX");
  StatusFeed feed;
  ASSERT_TRUE(feed.Start());
  EXPECT_EQ(feed.Server().Port(), port);

  // A peak of half full scale, then nothing louder: the next scrape has it, the one after
  // says nothing came.
  Feed(1, 16384);
  Feed(1, 100);
  feed.Publish();
  QByteArray metrics = Get(port, "/metrics");
  EXPECT_TRUE(
      metrics.contains("ostrel_channel_peak_dbfs{channel=\"1\",label=\"VOX\",input=\"1\"} -6.02"))
      << metrics.toStdString();
  feed.Publish();
  metrics = Get(port, "/metrics");
  EXPECT_TRUE(
      metrics.contains("ostrel_channel_peak_dbfs{channel=\"1\",label=\"VOX\",input=\"1\"} -Inf"))
      << metrics.toStdString();

  // Channel 2 in alarm, channel 3 left out of the watch.
  SilenceDetector& d = fMain->Detector();
  const QDateTime t0 = QDateTime::currentDateTime().addSecs(-30);
  for (int s = 0; s < 8; ++s) {
    d.CheckChannel(2, t0.addSecs(s), 0, true, {});
    d.Count(2, t0.addSecs(s));
  }
  ASSERT_TRUE(d.Alarmed(2));
  d.SetIgnored(3, true);
  feed.Publish();
  metrics = Get(port, "/metrics");
  EXPECT_TRUE(metrics.contains("ostrel_channel_silent{channel=\"2\",label=\"2\",input=\"1\"} 1"))
      << metrics.toStdString().substr(0, 4000);
  EXPECT_TRUE(metrics.contains("ostrel_channel_silent{channel=\"1\",label=\"VOX\",input=\"1\"} 0"));
  const QByteArray status = Get(port, "/status");
  EXPECT_TRUE(status.contains("\"watched\": false") || status.contains("\"watched\":false"))
      << status.toStdString();
  const QByteArray health = Get(port, "/healthz");
  EXPECT_TRUE(health.startsWith("HTTP/1.1 503")) << health.toStdString();
  EXPECT_TRUE(health.contains("2")) << health.toStdString();
}

TEST_F(StatusFeedTest, AnAddressInUseIsToldAndTheDeskRunsOn) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
  WriteString("Status Address", QStringLiteral("127.0.0.1:%1").arg(squatter.serverPort()));
  StatusFeed feed;
  EXPECT_FALSE(feed.Start());
  EXPECT_FALSE(feed.Server().Serving());
  auto* notice = qobject_cast<QMessageBox*>(NoticeWindow("status endpoint"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().contains(QString::number(squatter.serverPort())))
      << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains("run on"));
  ASSERT_FALSE(fLogFile->Lines().isEmpty());
  EXPECT_TRUE(fLogFile->Lines().last().startsWith("The status endpoint is off: "));

  // A bad address is told the same way; an empty one turns it off without a word.
  notice->close();
  QCoreApplication::processEvents();
  WriteString("Status Address", "nowhere");
  EXPECT_FALSE(feed.Start());
  ASSERT_NE(NoticeWindow("status endpoint"), nullptr);
  NoticeWindow("status endpoint")->close();
  QCoreApplication::processEvents();
  WriteString("Status Address", "");
  const qsizetype lines = fLogFile->Lines().size();
  EXPECT_FALSE(feed.Start());
  EXPECT_EQ(NoticeWindow("status endpoint"), nullptr);
  EXPECT_EQ(fLogFile->Lines().size(), lines);
}

}  // namespace
}  // namespace ostrel
