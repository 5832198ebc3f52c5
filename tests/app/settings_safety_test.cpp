// Settings are kept whatever ends the program: what a user confirms in a window is stored at
// once; a store that cannot grow keeps its complete earlier set and says why; an unusable
// store never stops the desk with a window that waits.
#include "ProgramTestEnv.h"
#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "platform/Notice.h"
#include "platform/controls/RadioGroup.h"
#include "platform/store/RegistryStore.h"
#include "silence/uLogFile.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace ostrel {
namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class SettingsSafety : public ::testing::Test {
 protected:
  void SetUp() override { CreateWindowSet(); }
  void TearDown() override {
    if (QWidget* notice = NoticeWindow("settings")) notice->close();
    DestroyWindowSet();
  }
  test::ProgramTestEnv env_;
};

// Confirmed in a window, stored then: a power cut or a kill after it loses nothing of it.
TEST_F(SettingsSafety, WhatAWindowConfirmsIsStoredAtOnce) {
  fMain->show();
  Settle();
  ASSERT_FALSE(ReadBool("cb detect", false));
  fSetLevel->chb_detect->setChecked(true);
  fSetLevel->Button1Click();  // "Save & Close"
  EXPECT_TRUE(ReadBool("cb detect", false));

  // OK of the input setup stores the mode too, which is otherwise stored at close only.
  fmulti->rg_mode->SetItemIndex(4);
  fmulti->btnOkClick();
  EXPECT_EQ(ReadInt("rg Mode", -1), 4);

  fLabels->Edit[5]->setText("Mic");
  fLabels->Button1Click();  // "Okay"
  EXPECT_EQ(ReadString("Edit 5", {}), "Mic");
}

// The files may not grow (a full disk, a quota, a file size limit): the close step's store
// fails as a whole, the values stored before stay, and the user is told why.
TEST_F(SettingsSafety, AStoreThatCannotGrowKeepsTheEarlierSetAndSaysWhy) {
  fMain->show();
  Settle();
  fMain->StoreSettings();
  const int meter = ReadInt("rg Meter", -1);
  ASSERT_GE(meter, 0);
  ASSERT_FALSE(ReadBool("cb detect", true));
  fSetLevel->chb_detect->setChecked(true);
  fSetLevel->rg_Meter->SetItemIndex((meter + 1) % 5);
  fSetLevel->rg_MeterClick();
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  fMain->StoreSettings();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  Settle();

  EXPECT_EQ(ReadInt("rg Meter", -1), meter);
  EXPECT_FALSE(ReadBool("cb detect", true));
  auto* notice = qobject_cast<QMessageBox*>(NoticeWindow("settings"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->windowModality(), Qt::NonModal);
  EXPECT_TRUE(notice->text().startsWith("Settings could not be saved: "))
      << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains("File too large")) << notice->text().toStdString();
  ASSERT_FALSE(fLogFile->Lines().isEmpty());
  EXPECT_TRUE(fLogFile->Lines().last().startsWith("Settings not saved: "))
      << fLogFile->Lines().last().toStdString();

  // With room again the next store takes everything.
  fMain->StoreSettings();
  EXPECT_EQ(ReadInt("rg Meter", -1), (meter + 1) % 5);
  EXPECT_TRUE(ReadBool("cb detect", false));
}

// A store path that is a folder: defaults, the notice, and no window that waits over the
// meters (not even the first start's input setup); the notice offers the input setup.
TEST(SettingsSafetyUnusable, AnUnusableStoreNeverBlocksTheDeskAndItsNoticeOffersTheSetup) {
  test::ProgramTestEnv env(/*setupConfirmed=*/false);
  ASSERT_TRUE(QDir().mkpath(RegistryStore::UserStoreFile()));  // a folder in its place
  RegistryStore::ReleaseCurrentUser();
  CreateWindowSet();
  bool modalSeen = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget()) {
      modalSeen = true;
      QApplication::activeModalWidget()->close();
    }
  });
  probe.start(0);
  fMain->show();
  Settle();
  probe.stop();
  EXPECT_FALSE(modalSeen);
  EXPECT_FALSE(fmulti->isVisible());
  QPointer<QMessageBox> notice = qobject_cast<QMessageBox*>(NoticeWindow("settings"));
  ASSERT_NE(notice, nullptr);
  auto* offer = notice->findChild<QPushButton*>("NoticeAction");
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(offer->text(), "Input setup…");
  // Pressing it opens the setup window (modal once asked for); Cancel closes it again.
  bool fmultiShown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!fmulti->isVisible()) return;
    fmultiShown = true;
    fmulti->btnCancel->click();
  });
  poll.start(0);
  offer->click();
  Settle();
  for (int i = 0; i < 50 && !fmultiShown; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  poll.stop();
  EXPECT_FALSE(fmulti->isVisible());
  EXPECT_TRUE(fmultiShown);
  if (notice) notice->close();  // pressing a button closes the notice by itself
  DestroyWindowSet();
  RegistryStore::ReleaseCurrentUser();
}

}  // namespace
}  // namespace ostrel
