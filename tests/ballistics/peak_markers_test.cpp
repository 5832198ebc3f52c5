// The held peak markers of the main window's meters, by spot: a key press makes each one step
// down at the next peak tick (one spot and a new hold under "Leave max Peak", a fall down to
// the bar otherwise), and a change of what a spot means (standard or reference level) makes
// the meters start over, so that no marker stays at a height measured on another scale.
#include "app/uMain.h"
#include "ballistics/uSet_Level.h"
#include "metering/MMLevel.h"
#include "metering/TickService.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/RadioGroup.h"
#include "setlevel_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>

#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

// Channels 1 and 24 stand for all 24: the first and the last meter, left and right.
constexpr int kChannels[] = {1, 24};
// The main window's meters: 647 pixels inside the bevel, one pixel a spot and one between.
constexpr int kSpots = 324;
// 16000 of 32768 (-6.2 dBFS) on both channels lights 290 spots on Nordic N9 and 264 on
// DIN 45406; full scale lights all 324 on DIN.
constexpr int kSteady = 16000;
constexpr int kN9Spots = 290, kDinSpots = 264;
// Readings enough for the bar to settle after any change (decay 12 falls 6 dB in about 300).
constexpr int kSettle = 2000;

class PeakMarkers : public SetLevelFixture {
 protected:
  void SetUp() override {
    SetLevelFixture::SetUp();
    fSetLevel->sp_peaks->SetValue(3);
    fSetLevel->CheckBox2->setChecked(true);  // "Leave max Peak", as designed
    fSetLevel->CheckBox2Click();
    for (int n : kChannels) {
      TMMLevel* level = fMain->Level(n);
      // The peak timing the start-up pass gives; the test ticks the markers by hand.
      level->SetPeakDelay(49);
      level->SetPeakSpeed(1);
      TickService::Instance().PauseTick(level->Tick());
    }
  }
  void TearDown() override {
    for (int n : kChannels) TickService::Instance().ResumeTick(fMain->Level(n)->Tick());
    SetLevelFixture::TearDown();
  }

  // `count` readings of a steady amplitude on both channels of every input under test.
  static void Feed(int amplitude, int count) {
    for (int n : kChannels) {
      TMMLevel* level = fMain->Level(n);
      const std::vector<std::int16_t> block(size_t(2 * level->Samples()), std::int16_t(amplitude));
      for (int i = 0; i < count; ++i) level->FeedData(block.data());
    }
  }
  static void Tick(int count = 1) {
    for (int i = 0; i < count; ++i)
      for (int n : kChannels) fMain->Level(n)->PeakTick();
  }
  static void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(fMain, &press);
  }
  // Every meter under test shows `bar` lit spots and its marker on spot `peak`.
  static void ExpectSpots(int bar, int peak) {
    for (int n : kChannels) {
      SCOPED_TRACE(n);
      EXPECT_EQ(fMain->Level(n)->SpotCount(), kSpots);
      EXPECT_EQ(fMain->Level(n)->LevelSpots(), bar);
      EXPECT_EQ(fMain->Level(n)->PeakSpot(), peak);
    }
  }
  // Selects a list entry as a click does, also the one already selected.
  static void Choose(TRadioGroup* group, int index) {
    if (group->ItemIndex() == index)
      group->OnClick();
    else
      group->SetItemIndex(index);
    ASSERT_EQ(group->ItemIndex(), index);
  }
};

// A marker held by "Leave max Peak" steps down one spot at the next tick after each key press
// and holds again; nothing else moves it.
TEST_F(PeakMarkers, AKeyPressStepsAMarkerHeldByLeaveMaxPeakDownOneSpot) {
  Choose(fSetLevel->rg_Meter, 1);  // DIN 45406
  Feed(32767, 1);
  Feed(kSteady, kSettle);
  ExpectSpots(kDinSpots, kSpots);
  Tick(500);  // 12.5 s: far inside the long hold
  Feed(kSteady, 1);
  ExpectSpots(kDinSpots, kSpots);

  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(press);
    PressKey(Qt::Key_A);  // any key, even one with no meaning of its own
    Feed(kSteady, 1);
    ExpectSpots(kDinSpots, kSpots - press + 1);  // the step waits for the tick
    Tick();
    Feed(kSteady, 1);
    ExpectSpots(kDinSpots, kSpots - press);
    EXPECT_EQ(fMain->Level(1)->PeakCountdown(), TMMLevel::kLongHold);
    Tick(100);
    Feed(kSteady, 1);
    ExpectSpots(kDinSpots, kSpots - press);
  }
}

// Without "Leave max Peak" the key ends the hold: the marker falls a spot a tick until the
// bar takes it again.
TEST_F(PeakMarkers, AKeyPressWithoutLeaveMaxPeakLetsTheMarkerFallToTheBar) {
  fSetLevel->CheckBox2->setChecked(false);
  fSetLevel->CheckBox2Click();
  Choose(fSetLevel->rg_Meter, 1);
  Feed(32767, 1);
  Feed(kSteady, kSettle);
  ExpectSpots(kDinSpots, kSpots);  // the hold of 99 ticks has not begun to run
  PressKey(Qt::Key_F11);
  Tick(kSpots - kDinSpots - 1);
  Feed(kSteady, 1);
  ExpectSpots(kDinSpots, kDinSpots + 1);
  Tick();
  Feed(kSteady, 1);
  ExpectSpots(kDinSpots, kDinSpots);
  EXPECT_EQ(fMain->Level(24)->PeakCountdown(), 2 * 49 + 1);  // the bar holds it anew
}

// A change of standard makes every meter start over: the marker, the level carried by the
// decay and the integration's readings were all measured on the old scale. What a user saw
// before: from N9 to DIN the marker stood 37 spots (8 dB) above a steady bar and stayed
// there under "Leave max Peak", and from N9 to BBC (same stored points) it stayed where N9
// had put it.
TEST_F(PeakMarkers, AChangeOfStandardStartsTheMarkersOver) {
  struct Case {
    const char* what;
    int integration;  // rg_integral index
    int from, to;     // rg_Meter indexes
    int fromSpots, toSpots;
  };
  const Case cases[] = {
      {"N9 to DIN", 0, 0, 1, kN9Spots, kDinSpots},
      {"N9 to DIN, 300 ms integration", 5, 0, 1, kN9Spots, kDinSpots},
      {"DIN to N9", 0, 1, 0, kDinSpots, kN9Spots},
      // BBC's stored points equal N9's, so nothing but the standard changes. Last: the next
      // standard after BBC resizes the meters (the layout sweep).
      {"N9 to BBC", 0, 0, 2, kN9Spots, 279},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Choose(fSetLevel->rg_integral, c.integration);
    Choose(fSetLevel->rg_Meter, c.from);
    Feed(kSteady, kSettle);
    ExpectSpots(c.fromSpots, c.fromSpots);
    Choose(fSetLevel->rg_Meter, c.to);
    Feed(kSteady, kSettle);
    ExpectSpots(c.toSpots, c.toSpots);
    // Back to the first standard for the next case, from a quiet start.
    Choose(fSetLevel->rg_integral, 0);
    Choose(fSetLevel->rg_Meter, 1);
    for (int n : kChannels) fMain->Level(n)->ResetDisplay();
  }
}

// The reference level changes what a spot means as much as the standard does.
TEST_F(PeakMarkers, AChangeOfReferenceLevelStartsTheMarkersOver) {
  Choose(fSetLevel->rg_Meter, 1);
  Feed(kSteady, kSettle);
  ExpectSpots(kDinSpots, kDinSpots);
  Choose(fSetLevel->rg_referenz, 1);  // -18 dBFS lifts the bar by 8 dB
  Feed(kSteady, kSettle);
  ExpectSpots(301, 301);
  Choose(fSetLevel->rg_referenz, 0);
  Feed(kSteady, kSettle);
  ExpectSpots(kDinSpots, kDinSpots);
}

// What does not change the scale keeps the markers where they are: Digital PPM measures as
// DIN does, and the standard is applied again after every resize and alarm flash, and by
// every reference click.
TEST_F(PeakMarkers, ReapplyingTheSameScaleKeepsTheMarkers) {
  Choose(fSetLevel->rg_Meter, 1);
  Feed(32767, 1);
  Feed(kSteady, kSettle);
  ExpectSpots(kDinSpots, kSpots);
  const int countdown = fMain->Level(1)->PeakCountdown();
  Choose(fSetLevel->rg_Meter, 4);  // Digital PPM: same curve, sensitivity and points
  fSetLevel->rg_MeterClick();
  fMain->FormResize();
  fSetLevel->rg_referenzClick();
  PressKey(Qt::Key_2, Qt::KeypadModifier);  // back to DIN, through the key
  ASSERT_EQ(fSetLevel->rg_Meter->ItemIndex(), 1);
  Feed(kSteady, 1);
  ExpectSpots(kDinSpots, kSpots);
  EXPECT_EQ(fMain->Level(1)->PeakCountdown(), 0);  // only the key restarted the hold
  EXPECT_GT(countdown, 0);
}

}  // namespace
}  // namespace ostrel
