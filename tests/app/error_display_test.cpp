// The application's general error display: an error that no caller can take reaches the user
// without stopping anything; a capture device that fails inside its notification is told as
// its input's loss instead.
#include "ProgramTestEnv.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <stdexcept>

#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "platform/ExceptionReport.h"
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

TEST_F(ErrorDisplayTest, AnErrorNoCallerTakesIsShownWithoutBlockingAndLogged) {
  fMain->show();
  Settle();
  ReportException(std::make_exception_ptr(std::runtime_error("Connector queue:\n\rbroken")));
  Settle();
  QWidget* notice = NoticeWindow("error");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // nothing waits for a click
  auto* box = qobject_cast<QMessageBox*>(notice);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("broken")) << box->text().toStdString();
  const QStringList lines = fLogFile->Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines[0].startsWith("Error: Connector queue: broken  --> Time: "))
      << lines[0].toStdString();

  // The same error again updates the one notice rather than opening another.
  ReportException(std::make_exception_ptr(std::runtime_error("Connector queue:\n\rbroken")));
  Settle();
  EXPECT_EQ(NoticeWindow("error"), notice);
  int notices = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "Notice" && w->isVisible()) ++notices;
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(fLogFile->Lines().size(), 2);
}

// A capture device that fails while capturing is its input's loss: told in the title panel
// and the log in plain words, with no notice in front of the meters and no call names.
TEST_F(ErrorDisplayTest, ACaptureFailureIsToldAsTheInputsLossInPlainWords) {
  fMain->show();
  Settle();
  TMMWaveIn* input = fMain->MMWaveIn[1];
  ASSERT_TRUE(input->Handle());
  env_.sim->FailDevice(input->Handle());
  Settle();

  EXPECT_EQ(NoticeWindow("error"), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(fMain->LostPanel->isHidden());
  EXPECT_EQ(fMain->LostPanel->text(), "Lost 1");
  const QStringList lines = fLogFile->Lines();
  ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines[0].startsWith(
      "Input 1 (Level 1+2) lost: \"Desk input\": the device is no longer available  --> Time: "))
      << lines[0].toStdString();
}

}  // namespace
}  // namespace ostrel
