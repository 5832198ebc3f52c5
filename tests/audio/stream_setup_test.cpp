// Network streams in the input setup window: "Add stream…" refuses a malformed address with
// its reason and stores nothing, a stream it takes is listed under its name and chosen like a
// device, and "Remove stream" takes it out of the lists. No stream is opened here.
#include "ProgramTestEnv.h"
#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "audio/uMultimode.h"
#include "platform/audio/CombinedWaveIn.h"
#include "platform/audio/SimulatedWaveIn.h"
#include "platform/audio/StreamHealth.h"
#include "platform/audio/StreamWaveIn.h"
#include "platform/controls/RadioGroup.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace ostrel {
namespace {

class StreamSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedWaveIn::Device device;
    device.name = "Studio In 1-2";
    env_.sim->AddDevice(device);
    env_.sim->SetDefaultDevice(0);
    // The devices, then the streams, as the program's own table has them.
    table_ = std::make_shared<CombinedWaveIn>(std::vector<CombinedWaveIn::Part>{
        CombinedWaveIn::Part{env_.sim, {}},
        CombinedWaveIn::Part{streams_, {}, false, kStreamCodeBase, kStreamCodeEnd}});
    TMMWaveIn::SetDefaultPlatform(table_);
    CreateWindowSet();
    WriteBool("is Sound", true);
  }
  void TearDown() override { DestroyWindowSet(); }

  static void WhenShown(std::function<void()> action) {
    auto* poll = new QTimer(fmulti);
    QObject::connect(poll, &QTimer::timeout, fmulti, [poll, action] {
      if (!fmulti->isVisible()) return;
      poll->deleteLater();
      poll->stop();
      action();
    });
    poll->start(0);
  }

  // The labels of list k, headings included.
  static QStringList Items(int k) {
    QStringList items;
    for (int i = 0; i < fmulti->cb[k]->count(); ++i) items << fmulti->cb[k]->itemText(i);
    return items;
  }

  test::ProgramTestEnv env_{false};
  std::shared_ptr<StreamWaveIn> streams_ = std::make_shared<StreamWaveIn>();
  std::shared_ptr<CombinedWaveIn> table_;
};

TEST_F(StreamSetupTest, AddRefusesAMalformedAddressThenListsTheStreamToChoose) {
  fmulti->rg_mode->SetItemIndex(0);
  WhenShown([] {
    QTimer::singleShot(0, [] {
      auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(ask, nullptr);
      ASSERT_EQ(ask->objectName(), "StreamDialog");
      ask->findChild<QLineEdit*>("ed_name")->setText("Radio 1");
      ask->findChild<QLineEdit*>("ed_url")->setText("radio.example.org/live");
      auto* ok = ask->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      ok->click();
      // Still open, saying why, with nothing stored.
      EXPECT_TRUE(ask->isVisible());
      auto* why = ask->findChild<QLabel*>("lb_why");
      EXPECT_FALSE(why->isHidden());
      EXPECT_TRUE(why->text().contains("no scheme")) << why->text().toStdString();
      EXPECT_EQ(ReadString("stream_1 name", {}), "");
      EXPECT_EQ(ReadString("stream_1 url", {}), "");
      ask->findChild<QLineEdit*>("ed_url")->setText("http://127.0.0.1:9/radio1.mp3");
      ok->click();
    });
    fmulti->btnAddStream->click();
    EXPECT_EQ(ReadString("stream_1 name", {}), "Radio 1");
    EXPECT_EQ(ReadString("stream_1 url", {}), "http://127.0.0.1:9/radio1.mp3");
    const QStringList items = Items(1);
    const int heading = int(items.indexOf("Network streams"));
    ASSERT_GE(heading, 0) << items.join(", ").toStdString();
    EXPECT_EQ(items.value(heading + 1), "Stream Radio 1");
    fmulti->cb[1]->setCurrentIndex(heading + 1);
    fmulti->btnOk->click();
  });
  fMain->Input1Click();
  // Chosen and remembered by name, like a device.
  EXPECT_EQ(ReadString("multi_1 name", {}), "Radio 1");
  EXPECT_EQ(fMain->MMWaveIn[1]->DeviceID(), 1);  // after the one simulated device
  EXPECT_EQ(table_->DeviceName(1), "Radio 1");

  // Removed, it is listed no more; the input's stored choice stays, now absent.
  WhenShown([] {
    QTimer::singleShot(0, [] {
      auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(ask, nullptr);
      ASSERT_EQ(ask->objectName(), "RemoveStreamDialog");
      auto* list = ask->findChild<QComboBox*>("cb_streams");
      ASSERT_EQ(list->count(), 1);
      ask->accept();
    });
    fmulti->btnRemoveStream->click();
    EXPECT_FALSE(Items(1).contains("Stream Radio 1"));
    fmulti->btnCancel->click();
  });
  fMain->Input1Click();
  EXPECT_EQ(ReadString("stream_1 name", {}), "");
  EXPECT_EQ(streams_->waveInGetNumDevs(), 0u);
}

TEST_F(StreamSetupTest, StoredStreamsAreReadByNumberAndNamesStayUnique) {
  QString why;
  EXPECT_FALSE(Tfmulti::AddStoredStream("  ", "http://a.example.org/x", &why));
  EXPECT_TRUE(why.contains("name")) << why.toStdString();
  // Scripts may leave gaps and half-written numbers: those hold no stream.
  WriteString("stream_3 name", "Three");
  WriteString("stream_3 url", "https://three.example.org/live.aac");
  WriteString("stream_5 name", "No address");
  WriteString("stream_7 name", "Three");  // the same name again: the first one wins
  WriteString("stream_7 url", "http://other.example.org/");
  ASSERT_TRUE(Tfmulti::AddStoredStream("One", "rtp://239.0.0.1:5004", &why)) << why.toStdString();
  EXPECT_EQ(ReadString("stream_1 name", {}), "One");  // the first free number
  EXPECT_FALSE(Tfmulti::AddStoredStream("Three", "http://b.example.org/", &why));
  EXPECT_TRUE(why.contains("there already")) << why.toStdString();
  const std::vector<StreamSource> expected{{"One", "rtp://239.0.0.1:5004"},
                                           {"Three", "https://three.example.org/live.aac"}};
  EXPECT_EQ(Tfmulti::ReadStoredStreams(), expected);
  Tfmulti::ApplyStoredStreams();
  EXPECT_EQ(streams_->Streams(), expected);
  EXPECT_TRUE(Tfmulti::RemoveStoredStream("Three"));
  EXPECT_FALSE(Tfmulti::RemoveStoredStream("Three"));
  EXPECT_EQ(Tfmulti::ReadStoredStreams(), (std::vector<StreamSource>{{"One", "rtp://239.0.0.1:5004"}}));
}

}  // namespace
}  // namespace ostrel
