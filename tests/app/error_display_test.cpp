// The application's general error display: an error that no caller can take (a capture
// device that fails inside its notification) reaches the user without stopping anything.
#include "ProgramTestEnv.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>

#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "platform/Notice.h"
#include "silence/uLogFile.h"

namespace ostrel {
namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class ErrorDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedWaveIn::Device device;
    device.name = "Desk input";
    env_.sim->AddDevice(device);
    CreateWindowSet();
  }
  void TearDown() override {
    if (QWidget* notice = NoticeWindow("error")) notice->close();
    DestroyWindowSet();
  }
  test::ProgramTestEnv env_;
};

TEST_F(ErrorDisplayTest, ACaptureFailureInANotificationIsShownWithoutBlockingAndLogged) {
  fMain->show();
  Settle();
  TMMWaveIn* input = fMain->MMWaveIn[1];
  ASSERT_TRUE(input->Handle());
  env_.sim->FailDevice(input->Handle());
  Settle();

  QWidget* notice = NoticeWindow("error");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // nothing waits for a click
  auto* box = qobject_cast<QMessageBox*>(notice);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("The device is no longer available."))
      << box->text().toStdString();
  const QStringList lines = fLogFile->Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
  EXPECT_TRUE(
      lines[0].startsWith("Error: WaveInAddBuffer: The device is no longer available.  --> Time: "))
      << lines[0].toStdString();

  // The same error again updates the one notice rather than opening another.
  ASSERT_NO_THROW(input->Start());
  Settle();
  env_.sim->FailDevice(input->Handle());
  Settle();
  EXPECT_EQ(NoticeWindow("error"), notice);
  int notices = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "Notice" && w->isVisible()) ++notices;
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(fLogFile->Lines().size(), 2);
}

}  // namespace
}  // namespace ostrel
