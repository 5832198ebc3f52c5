// Every setting survives a restart: the main window's show step, start-up pass and close
// step against a real settings store, over whole program runs (window sets).
#include "ProgramTestEnv.h"
#include "app/Settings.h"
#include "app/uInfo.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "metering/MMLevel.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/controls/MMColorButton.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/MMSpinButton.h"
#include "platform/controls/RadioGroup.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace ostrel {
namespace {

// Runs `action` once the input setup window is on screen and modal.
void WhenSetupShown(std::function<void()> action) {
  // Parenting the poll to fmulti ties its lifetime to the window set. Interval 0 makes it fire on
  // every pass of whatever event loop is running. So the check also runs while fMain->show() has
  // not yet returned, and the first test can read the results right after show.
  auto* poll = new QTimer(fmulti);
  QObject::connect(poll, &QTimer::timeout, fmulti, [poll, action] {
    // Ticks before the setup window is on screen do nothing, so the action waits however many
    // passes that takes.
    if (!fmulti->isVisible()) return;
    // The poll is stopped before `action` runs, so a loop that `action` itself starts (clicking
    // OK) cannot run it a second time.
    poll->stop();
    // The timer is still emitting this signal, so it is deleted later rather than at once.
    poll->deleteLater();
    action();
  });
  poll->start(0);
}

// The values the close step writes, with their registry types (4 number, 1 text).
std::vector<std::pair<QString, int>> CloseStepValues() {
  // The list is rebuilt on each call; only its contents matter, as each entry is looked up by
  // name.
  std::vector<std::pair<QString, int>> values;
  const char* perChannel[] = {"Level Delay",     "Level Speed",     "Level Decay",
                              "Level NumPeaks",  "Level Sensi",     "Level Bar1Color",
                              "Level Bar2Color", "Level Bar3Color", "Level Point1",
                              "Level Point2",    "LedColor"};
  // 24 channels times 11 per-channel names gives 264 entries, from "Level Delay1" to "LedColor24".
  // The 21 single names and "arlam file" bring the total to 286.
  for (int n = 1; n <= 24; ++n)
    for (const char* p : perChannel) values.push_back({p + QString::number(n), 4});
  // Kind 4 covers plain numbers and check-box states alike, such as "cb detect" and "Stay Top".
  for (const char* name :
       {"Point1",      "rg Meter",   "rg Integral ms", "rg Interval", "rg Integral",
        "rg Stereo",   "Peaks nr",   "PSpot Space",    "Leave Peaks", "rg Mode",
        "Window Left", "Window Top", "Window height",  "Input Mode",  "db_value",
        "sec_value",   "nEdit2",     "db_value2",      "cb detect",   "Stay Top",
        "arlam sec"})
    values.push_back({name, 4});
  // "arlam file" is the one value of kind 1, stored as text.
  values.push_back({"arlam file", 1});
  return values;
}

TEST(Persistence, FirstStartAsksForDevicesThenAppliesTheStandardAndTheButtonsColours) {
  // With setup not yet confirmed, the show step must put the input setup window up before the
  // meters start.
  test::ProgramTestEnv env(/*setupConfirmed=*/false);
  CreateWindowSet();
  bool setupWasModal = false;
  bool metersStillIdle = false;
  // This runs inside fMain->show(). It records the window's modality and whether input 1 is still
  // closed while the user has not yet chosen, then confirms with OK.
  WhenSetupShown([&] {
    setupWasModal = fmulti->isModal();
    metersStillIdle = fMain->MMWaveIn[1]->State() == wiClosed;
    fmulti->btnOk->click();
  });
  fMain->show();
  EXPECT_TRUE(setupWasModal);
  EXPECT_TRUE(metersStillIdle);
  // Confirming the setup stores "is Sound" as true, so a later start does not ask again.
  EXPECT_TRUE(ReadBool("is Sound", false));

  // These are the values a first start takes from defaults: 8 channels for mode index 2, and no
  // LED caption on any of the 24 meters.
  EXPECT_TRUE(fMain->LogActive);
  EXPECT_EQ(fSetLevel->sp_arlarm->Value(), 10);
  EXPECT_EQ(fmulti->rg_mode->ItemIndex(), 2);
  EXPECT_EQ(fMain->ChannelCount, 8);
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->Led(n)->Caption(), "") << n;

  // The start-up pass is called directly instead of waiting for the timer. It is what gives the
  // meters their standard, ballistics and colours.
  fMain->Timer1Timer();
  EXPECT_FALSE(FrmInfo->isVisible());
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    const TMMLevel* level = fMain->Level(n);
    // 49 comes from the pass. The close test shows that the show step alone leaves 50.
    EXPECT_EQ(level->PeakDelay(), 49);
    EXPECT_EQ(level->PeakSpeed(), 1);
    EXPECT_EQ(level->MeterStandard, 1);  // "DIN 45406", the list's design entry
    EXPECT_EQ(level->Sensitivy(), -72);
    EXPECT_EQ(level->Point2(), 84);
    EXPECT_EQ(level->Point1(), 58);
    EXPECT_EQ(level->Bar1Color(), clLime);
    EXPECT_EQ(level->Bar2Color(), clYellow);
    EXPECT_EQ(level->Bar3Color(), clRed);
  }
  EXPECT_EQ(fMain->Panel1->text(), "DIN 45406");
  // Each test tears the globals down, so the next CreateWindowSet starts from the store alone.
  DestroyWindowSet();
}

TEST(Persistence, CloseStoresEveryValueOfItsListUnderItsNameAndKind) {
  test::ProgramTestEnv env;
  CreateWindowSet();
  fMain->show();
  fMain->close();  // by the frame: the same close step as "Exit && Save"
  // The probe opens the store file with SQL directly. It sees the root, path, type and SQLite
  // storage class that the settings reader would hide.
  test::SqlProbe sql(env.home.StoreFile());
  for (const auto& [name, type] : CloseStepValues()) {
    SCOPED_TRACE(name.toStdString());
    // Exactly one row per name proves that the close step neither skips a value nor writes it
    // twice.
    const auto rows = sql.Query(
        "SELECT type, typeof(data) FROM \"values\" WHERE root = 2147483649 AND "
        "path = 'Quandrel\\Brisolt 2013' AND name = ?",
        {name});
    ASSERT_EQ(rows.size(), 1);
    // The registry kind and SQLite's storage class must agree: kind 1 is text, every other kind
    // here is an integer.
    EXPECT_EQ(rows[0][0].toInt(), type);
    EXPECT_EQ(rows[0][1].toString(), type == 1 ? "text" : "integer");
  }
  // The value under "Input Mode" is the main window's width, whatever its name suggests.
  EXPECT_EQ(ReadInt("Input Mode", 0), fMain->width());
  EXPECT_EQ(ReadInt("Window height", 0), 768);
  // The show step asks for a delay of 60, which the meter holds at its limit 50; no pass ran.
  EXPECT_EQ(ReadInt("Level Delay1", 0), 50);
  DestroyWindowSet();
}

TEST(Persistence, ASecondStartRestoresWhatTheFirstLeft) {
  test::ProgramTestEnv env;
  // First run: the user sets everything up, then quits.
  CreateWindowSet();
  fMain->show();
  fMain->Timer1Timer();
  // Mode index 3 brings 16 channels and a width of 912 on the next start, where index 2 gave 8.
  fmulti->rg_mode->SetItemIndex(3);
  fMain->move(40, 30);
  // The label is written straight to the store. The second run shows it as the caption of LED 3.
  WriteString("Edit 3", "Git");          // as the label editor's "Okay" stores it
  fSetLevel->rg_Meter->SetItemIndex(0);  // Nordic N9
  fSetLevel->ol_top->SetValue(90);
  fSetLevel->ol_button->SetValue(50);
  // Saving here stores ol_top and ol_button. On the second run every meter reads Point2 90 and
  // Point1 50.
  fSetLevel->btn_saveClick();
  // On the second run, integral index 5 shows as Integrate with length 299, and reference index 2
  // as Reference20.
  fSetLevel->rg_integral->SetItemIndex(5);
  fSetLevel->rg_referenz->SetItemIndex(2);
  fSetLevel->rg_stereo->SetItemIndex(1);
  fSetLevel->sp_peaks->SetValue(2);
  fSetLevel->CheckBox2->setChecked(false);
  fSetLevel->MMLEDSpin5->SetValue(0);
  fSetLevel->MMColorButton2->SetValue(clAqua);
  // Only meters 1-4 and 17-20 take aqua, so the close step must store Bar2Color per channel for
  // the split to come back.
  fSetLevel->Button2Click();  // "Preview": meters 1-4 and 17-20 take the new middle colour
  fSetLevel->spin_sec->SetValue(12);
  fSetLevel->spin_db2->SetValue(-55);
  fSetLevel->sp_arlarm->SetValue(33);
  fSetLevel->chb_detect->setChecked(true);
  fSetLevel->MMAudioPlayer1->SetFileName("/srv/sounds/alarm.wav");
  // The position is taken before close, since the window set is destroyed right after.
  const QPoint where = fMain->pos();
  fMain->close();
  DestroyWindowSet();

  // Second run.
  CreateWindowSet();
  fMain->show();
  // The pass is needed again, because values such as the meters' colours and ballistics are
  // applied by it, not by the show step.
  fMain->Timer1Timer();
  EXPECT_EQ(fMain->pos(), where);
  EXPECT_EQ(fmulti->rg_mode->ItemIndex(), 3);
  EXPECT_EQ(fMain->ChannelCount, 16);
  EXPECT_EQ(fMain->width(), 912);
  EXPECT_EQ(fMain->Led(3)->Caption(), "Git");
  EXPECT_EQ(fSetLevel->rg_Meter->ItemIndex(), 0);
  EXPECT_EQ(fMain->Panel1->text(), "Nordic N9");
  EXPECT_EQ(fSetLevel->rg_integral->ItemIndex(), 5);
  EXPECT_EQ(fSetLevel->rg_referenz->ItemIndex(), 2);
  EXPECT_EQ(fSetLevel->rg_stereo->ItemIndex(), 1);
  EXPECT_EQ(fSetLevel->sp_peaks->Value(), 2);
  EXPECT_FALSE(fSetLevel->CheckBox2->isChecked());
  EXPECT_EQ(fSetLevel->MMLEDSpin5->Value(), 0);
  EXPECT_EQ(fSetLevel->spin_sec->Value(), 12);
  EXPECT_EQ(fSetLevel->spin_db2->Value(), -55);
  EXPECT_EQ(fSetLevel->sp_arlarm->Value(), 33);
  EXPECT_TRUE(fSetLevel->chb_detect->isChecked());
  // The stored "cb detect" alone makes the pass start the silence timer.
  EXPECT_TRUE(fMain->TimerOff->isActive());  // the pass switched the silence check on
  EXPECT_EQ(fSetLevel->MMAudioPlayer1->FileName(), "/srv/sounds/alarm.wav");
  // The label shows only the last part of the stored path.
  EXPECT_EQ(fSetLevel->lab_file->text(), "alarm.wav");
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    const TMMLevel* level = fMain->Level(n);
    EXPECT_EQ(level->MeterStandard, 0);
    EXPECT_EQ(level->Sensitivy(), -49);
    EXPECT_EQ(level->Point2(), 90);
    EXPECT_EQ(level->Point1(), 50);
    EXPECT_TRUE(level->Integrate);
    EXPECT_EQ(level->IntegrationLength, 299);
    EXPECT_TRUE(level->Reference20);
    EXPECT_EQ(level->NumPeaks(), 2);
    EXPECT_FALSE(level->LeaveMaxPeak);
    EXPECT_EQ(level->SpotSpace(), 0);
    // These are the same groups that the preview coloured in the first run.
    const bool group1 = n <= 4 || (n >= 17 && n <= 20);
    EXPECT_EQ(level->Bar2Color(), group1 ? clAqua : clYellow);
  }
  DestroyWindowSet();
}

TEST(Persistence, StayOnTopRunsTheWholeShowStepAgain) {
  test::ProgramTestEnv env;
  CreateWindowSet();
  fMain->show();
  // Both are changed after the first show. They can only come back to true and "Vox" if the show
  // step runs again.
  fMain->LogActive = false;
  WriteString("Edit 5", "Vox");
  fSetLevel->cb_top->click();
  EXPECT_TRUE(fMain->isVisible());
  EXPECT_TRUE(fMain->LogActive);
  EXPECT_EQ(fMain->Led(5)->Caption(), "Vox");
  for (int n = 1; n <= 24; ++n)
    EXPECT_EQ(fMain->Level(n)->PeakDelay(), 50) << n;  // 60, held at the limit
  DestroyWindowSet();
}

}  // namespace
}  // namespace ostrel
