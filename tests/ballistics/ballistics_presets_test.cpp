// The ballistics handlers of the level settings window: what each choice does to all 24
// meters of the main window, to their scale pictures and to the title panel.
#include "app/Settings.h"
#include "ballistics/MeterStandards.h"
#include "ballistics/ScaleImages.h"
#include "metering/MMLevel.h"
#include "metering/MMLevelScale.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMColorButton.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/RadioGroup.h"
#include "setlevel_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

using DrawFn = void (*)(QImage&, const QFont&);

// The picture a control should show after `draw` ran on it.
QImage Expected(TImageControl& control, DrawFn draw) {
  // The expected image takes the control's current picture size and the control's font, so a
  // control that was laid out at another size is compared at that size.
  QImage image(control.Picture().size(), QImage::Format_RGB32);
  draw(image, control.Font());
  return image;
}

// Uses QImage equality, which needs the same size, format and pixels, so a picture drawn by
// another routine or at another height fails.
bool Shows(TImageControl& control, DrawFn draw) {
  return control.Picture() == Expected(control, draw);
}

// index is the position in the rg_Meter list; meterStandard is the number the meters then carry,
// which differs from the index for Digital PPM.
struct StandardCase {
  int index;
  std::uint16_t meterStandard;
  int sensitivity;
  int top;     // Point2 with nothing stored
  int bottom;  // Point1 with nothing stored
  const char* caption;
  DrawFn draw;
};

// The rows are deliberately not in index order; Digital PPM and DIN both give meter standard 1 and
// sensitivity -72, so only their picture and caption tell them apart. Later tests reach the
// Digital PPM row as kStandards[3].
const StandardCase kStandards[] = {
    {0, 0, -49, 84, 57, "Nordic N9", DrawNordicScale},
    {2, 2, -50, 84, 57, "BBC", DrawBbcScale},
    {3, 3, -49, 84, 57, "EBU", DrawEbuScale},
    {4, 1, -72, 84, 58, "Digital PPM", DrawDigitalScale},
    {1, 1, -72, 84, 58, "DIN 45406", DrawDinScale},
};

class BallisticsPresets : public SetLevelFixture {
 protected:
  // Checks everything one standard choice touches: both point spins in the settings window, each
  // of the 24 main meters and their scale pictures, the settings window's own picture, the title
  // caption and the preview meter Level8.
  static void ExpectStandardApplied(const StandardCase& c, int top, int bottom) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(fSetLevel->ol_top->Value(), top);
    EXPECT_EQ(fSetLevel->ol_button->Value(), bottom);
    for (int n = 1; n <= 24; ++n) {
      SCOPED_TRACE(n);
      TMMLevel* level = fMain->Level(n);
      EXPECT_EQ(level->MeterStandard, c.meterStandard);
      EXPECT_EQ(level->Sensitivy(), c.sensitivity);
      EXPECT_EQ(level->Point2(), top);
      EXPECT_EQ(level->Point1(), bottom);
      EXPECT_TRUE(Shows(*fMain->ImaNordic(n), c.draw));
    }
    EXPECT_TRUE(Shows(*fSetLevel->ima_nordic1, c.draw));
    EXPECT_EQ(fMain->Panel1->text(), QString::fromLatin1(c.caption));
    // The preview meter follows the points.
    EXPECT_EQ(fSetLevel->Level8->Point2(), top);
    EXPECT_EQ(fSetLevel->Level8->Point1(), bottom);
  }
};

TEST_F(BallisticsPresets, EachStandardSetsMetersPointsPicturesAndCaption) {
  // Lays out the main window first, so the scale pictures have their working size when they are
  // compared.
  fMain->FormResize();
  for (const StandardCase& c : kStandards) {
    // Selecting the list entry alone applies the standard; the check below runs before any
    // explicit click.
    fSetLevel->rg_Meter->SetItemIndex(c.index);
    ExpectStandardApplied(c, c.top, c.bottom);
    // Running it again changes nothing.
    fSetLevel->rg_MeterClick();
    ExpectStandardApplied(c, c.top, c.bottom);
  }
}

// The list entry, what the meters measure with, their sensitivity and points, the pictures,
// the caption, the preview and the mono layout all come from one row of the table.
TEST_F(BallisticsPresets, EveryStandardAppliesItsOwnRowOfTheTable) {
  fMain->FormResize();
  // Every list entry must have a row, so the list and the table cannot drift apart in length.
  const auto& rows = MeterStandards();
  ASSERT_EQ(fSetLevel->rg_Meter->Items().size(), qsizetype(rows.size()));
  // Index 2 sets Reference20 on all meters; the level check below reads that row's reference20
  // multiplier.
  fSetLevel->rg_referenz->SetItemIndex(2);  // -20 dBFS on every meter
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MeterStandardRow& row = rows[i];
    SCOPED_TRACE(row.item);
    EXPECT_EQ(fSetLevel->rg_Meter->Items()[qsizetype(i)], QString::fromLatin1(row.item));
    fSetLevel->rg_Meter->SetItemIndex(int(i));
    fSetLevel->rg_MeterClick();
    // The row names its picture indirectly; ScaleImageDrawingOf turns that into the drawing
    // routine Shows compares against.
    const DrawFn picture = ScaleImageDrawingOf(row.picture);
    for (int n = 1; n <= 24; ++n) {
      SCOPED_TRACE(n);
      TMMLevel* level = fMain->Level(n);
      EXPECT_EQ(level->MeterStandard, row.standard);
      EXPECT_EQ(level->Sensitivy(), row.sensitivity);
      EXPECT_EQ(level->Point2(), row.topDefault);
      EXPECT_EQ(level->Point1(), row.bottomDefault);
      EXPECT_TRUE(Shows(*fMain->ImaNordic(n), picture));
    }
    EXPECT_TRUE(Shows(*fSetLevel->ima_nordic1, picture));
    EXPECT_EQ(fMain->Panel1->text(), QString::fromLatin1(row.caption));
    fSetLevel->Timer1Timer();  // a second after showing: the preview's scale control or not
    EXPECT_EQ(!fSetLevel->Scale_outfit->isHidden(), row.previewScale);
    // Hiding channel 2's picture first means a shown picture after the mono click can only come
    // from the row's evenPicturesInMono flag.
    fMain->ImaNordic(2)->hide();
    fSetLevel->rg_stereoClick();  // mono, as designed
    EXPECT_EQ(!fMain->ImaNordic(2)->isHidden(), row.evenPicturesInMono);

    // The meters read the row's -20 dBFS multiplier and its curve.
    TMMLevel* level = fMain->Level(1);
    ASSERT_TRUE(level->Reference20);
    std::vector<std::int16_t> block;
    // One block of interleaved stereo frames, left at 3000 and right silent, so the block peak
    // must be exactly 3000.
    for (int f = 0; f < level->BlockFrames(); ++f) block.insert(block.end(), {3000, 0});
    level->ResetDisplay();  // nothing carried by the decay from the standard before
    level->FeedData(block.data());
    // For a multiplier of 1.0 this gives 3000 * 0.707 = 2121; ShapedLevel is compared with the
    // truncated int(h).
    const double h = 3000 * 0.707 * row.response.reference20;
    EXPECT_EQ(level->BlockPeak(), 3000);
    EXPECT_EQ(level->ShapedLevel(), int(h));
    // A core with a standard number outside the table shapes nothing, so feeding it the value the
    // row's direct curve gives for h must light as many spots as the real meter after its own
    // curve.
    LevelMeterCore plain;  // a standard number no row gives: no curve
    plain.MeterStandard = 9;
    // Spot count, sensitivity, decay and decay mode are copied so the only difference left is the
    // curve.
    plain.SetSpots(level->SpotCount(), 0, 0);
    plain.SetSensitivy(level->Sensitivy());
    plain.SetDecay(level->Decay());
    plain.SetDecayMode(level->DecayMode());
    plain.ApplyLevel(int(row.response.direct.Apply(h, int(h))));
    EXPECT_EQ(level->LevelSpots(), plain.LevelSpots());
  }
}

TEST_F(BallisticsPresets, StoredPointsAreReadWithoutRegardToCaseAndClamped) {
  struct Stored {
    int index;
    const char* topName;
    int top;
    const char* bottomName;
    int bottom;
    int appliedTop;
    int appliedBottom;
  };
  // Names are stored in mixed case to show the lookup ignores case; the EBU row stores 150 and 0,
  // which land on the spins' limits 100 and 1.
  const Stored stored[] = {
      {0, "n9", 90, "N92", 40, 90, 40},
      {1, "Din", 88, "din2", 44, 88, 44},
      {2, "BBC", 77, "Bbc2", 33, 77, 33},
      {3, "ebu", 150, "EBU2", 0, 100, 1},  // outside the spins' range 1..100
      {4, "dppm", 95, "DPPM2", 30, 95, 30},
  };
  // All pairs are written before any standard is applied, so each application must pick out its
  // own pair among the ten stored values.
  for (const Stored& s : stored) {
    WriteInt(QString::fromLatin1(s.topName), s.top);
    WriteInt(QString::fromLatin1(s.bottomName), s.bottom);
  }
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.index);
    fSetLevel->rg_Meter->SetItemIndex(s.index);
    fSetLevel->rg_MeterClick();  // index 1 is selected at design time
    for (int n = 1; n <= 24; ++n) {
      EXPECT_EQ(fMain->Level(n)->Point2(), s.appliedTop);
      EXPECT_EQ(fMain->Level(n)->Point1(), s.appliedBottom);
    }
  }
}

TEST_F(BallisticsPresets, DigitalPpmAfterDinKeepsTheMeasuringButChangesPicturePointsCaption) {
  // Stored DIN points 80/50 prove that DIN reads them; Digital PPM then must fall back to its own
  // defaults 84/58 rather than keep DIN's points.
  WriteInt("DIN", 80);
  WriteInt("DIN2", 50);
  fSetLevel->rg_MeterClick();  // DIN, selected at design time
  for (int n = 1; n <= 24; ++n) ASSERT_EQ(fMain->Level(n)->Point2(), 80);
  fSetLevel->rg_Meter->SetItemIndex(4);
  ExpectStandardApplied(kStandards[3], 84, 58);
  // Digital PPM measures like DIN but must not keep DIN's scale picture.
  EXPECT_FALSE(Shows(*fMain->ImaNordic(1), DrawDinScale));
}

TEST_F(BallisticsPresets, IndexOutsideTheTableKeepsPointsButStillAppliesTheWindowValues) {
  // The first click applies the design-time DIN, so meter standard 1 and the DIN caption below
  // come from it, not from the later selection of -1.
  fSetLevel->rg_MeterClick();
  fSetLevel->rg_Meter->SetItemIndex(-1);
  fSetLevel->ol_top->SetValue(95);  // not saved
  fSetLevel->ol_button->SetValue(20);
  // Setting Point2 directly on the meters shows that the click writes the spin values back over
  // them.
  for (int n = 1; n <= 24; ++n) fMain->Level(n)->SetPoint2(50);  // changed behind its back
  fSetLevel->Scale_outfit->show();
  // With no table row, the stored points are not read; the spins' unsaved 95/20 reach every meter
  // and the preview's scale control is hidden.
  fSetLevel->rg_MeterClick();
  EXPECT_TRUE(fSetLevel->Scale_outfit->isHidden());
  EXPECT_EQ(fSetLevel->ol_top->Value(), 95);
  for (int n = 1; n <= 24; ++n) {
    EXPECT_EQ(fMain->Level(n)->MeterStandard, 1);
    EXPECT_EQ(fMain->Level(n)->Point2(), 95);
    EXPECT_EQ(fMain->Level(n)->Point1(), 20);
  }
  EXPECT_EQ(fMain->Panel1->text(), "DIN 45406");
}

TEST_F(BallisticsPresets, LayoutSweepAfterBbcOrEbuResizesAndShowsThePictures) {
  fMain->FormResize();
  const int ledTop = fMain->Led(1)->y();
  // Disturb the strips the way the stereo layout and a resize leave them.
  auto disturb = [] {
    for (int n = 1; n <= 24; ++n) {
      TMMLevel* level = fMain->Level(n);
      level->SetBounds(level->x(), 30, level->width(), 200);
      TMMLevelScale* scale = fMain->LevelScale(n);
      scale->SetBounds(scale->x(), 40, scale->width(), 210);
      scale->show();
      TImageControl* picture = fMain->ImaNordic(n);
      picture->setGeometry(picture->x(), picture->y(), picture->width(), 220);
      if (n % 2 == 0) picture->hide();
    }
  };
  struct Step {
    int applyIndex;  // standard chosen now
    bool longSweep;  // decided by the standard applied before
  };
  // Whether the long sweep runs depends on the standard applied before the current one: only after
  // BBC (index 2) or EBU (index 3) is it expected.
  const Step steps[] = {
      {0, false},  // Level1 still holds its design standard 0
      {2, false},  // after N9
      {1, true},   // after BBC
      {3, false},  // after DIN
      {4, true},   // after EBU
      {0, false},  // after Digital PPM, which runs the meters as DIN
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.applyIndex);
    disturb();
    fSetLevel->rg_Meter->SetItemIndex(s.applyIndex);
    for (int n = 1; n <= 24; ++n) {
      SCOPED_TRACE(n);
      TMMLevel* level = fMain->Level(n);
      TMMLevelScale* scale = fMain->LevelScale(n);
      TImageControl* picture = fMain->ImaNordic(n);
      // Expected 11 on both paths: the meters' top is always reset, whereas heights and scale
      // positions change only on the long sweep.
      EXPECT_EQ(level->y(), 11);
      if (s.longSweep) {
        // On the long sweep the meter, scale and picture reach down to 15 pixels above the first
        // LED; with the LED at y 300 the height would be 285.
        EXPECT_EQ(level->height(), ledTop - 15);
        EXPECT_EQ(scale->y(), 12);
        EXPECT_EQ(scale->height(), ledTop - 15);
        EXPECT_EQ(picture->height(), ledTop - 15);
        EXPECT_TRUE(scale->isHidden());
        EXPECT_FALSE(picture->isHidden());
      } else {
        EXPECT_EQ(level->height(), 200);
        EXPECT_EQ(scale->y(), 40);
        EXPECT_EQ(scale->height(), 210);
        EXPECT_EQ(picture->height(), 220);
        EXPECT_FALSE(scale->isHidden());
        EXPECT_EQ(picture->isHidden(), n % 2 == 0);
      }
    }
  }
}

TEST_F(BallisticsPresets, IntegrationTimesCountReadingsAndNoneKeepsTheLength) {
  struct Step {
    int index;
    bool integrate;
    int length;
  };
  // Index 5 counts 299 readings, 1 counts 5, 2 counts 10, 3 counts 15, 4 counts 20; index 0 turns
  // integration off but keeps the last length, and -1 turns it back on with the length unchanged.
  const Step steps[] = {
      {5, true, 299}, {0, false, 299}, {1, true, 5},   {4, true, 20},
      {2, true, 10},  {3, true, 15},   {0, false, 15}, {-1, true, 15},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.index);
    fSetLevel->rg_integral->SetItemIndex(s.index);
    // The first pass checks the effect of selecting the entry, and the second checks that clicking
    // again leaves the same values.
    for (int repeat = 0; repeat < 2; ++repeat) {
      for (int n = 1; n <= 24; ++n) {
        EXPECT_EQ(fMain->Level(n)->Integrate, s.integrate);
        EXPECT_EQ(fMain->Level(n)->IntegrationLength, s.length);
      }
      fSetLevel->rg_integralClick();
    }
  }
}

TEST_F(BallisticsPresets, ReferenceLevelSetsOneFlagAndReappliesTheStoredStandard) {
  // Stored DIN points 90/45 are what each reapplication of the selected standard must restore.
  WriteInt("DIN", 90);
  WriteInt("DIN2", 45);
  struct Step {
    int index;
    bool r18, r20, r24;
  };
  // Reference index 1 sets only Reference18, 2 only Reference20, 3 only Reference24; 0 and no
  // selection clear all three.
  const Step steps[] = {
      {2, false, true, false},  {1, true, false, false}, {3, false, false, true},
      {0, false, false, false}, {3, false, false, true}, {-1, false, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.index);
    // Unsaved changes and a disabled group are undone by the standard's re-application.
    fSetLevel->ol_top->SetValue(70);
    fSetLevel->ol_button->SetValue(30);
    ASSERT_EQ(fMain->Level(9)->Point2(), 70);
    fSetLevel->rg_referenz->setEnabled(false);
    fMain->Panel1->clear();
    fSetLevel->rg_referenz->SetItemIndex(s.index);
    EXPECT_TRUE(fSetLevel->rg_referenz->isEnabled());
    EXPECT_EQ(fMain->Panel1->text(), "DIN 45406");
    for (int n = 1; n <= 24; ++n) {
      SCOPED_TRACE(n);
      TMMLevel* level = fMain->Level(n);
      EXPECT_EQ(level->Reference18, s.r18);
      EXPECT_EQ(level->Reference20, s.r20);
      EXPECT_EQ(level->Reference24, s.r24);
      EXPECT_EQ(level->Point2(), 90);
      EXPECT_EQ(level->Point1(), 45);
    }
  }
}

TEST_F(BallisticsPresets, StereoLayoutTouchesOnlyTheEvenChannels) {
  struct Step {
    int meterIndex;
    int stereoIndex;
    bool evenPictureShown;  // after the step, from the state before (see below)
    bool evenScaleShown;
  };
  // Before every step: odd channels picture shown and scale hidden, even channels both
  // hidden except where `evenPictureBefore` says.
  struct Case {
    Step step;
    bool evenPictureBefore;
  };
  // Mono shows the even channels' pictures and scales for DIN and EBU, stereo hides both, and mono
  // with Digital PPM shows the scales but leaves the even pictures as they were, hence the shown
  // and hidden starting cases.
  const Case cases[] = {
      {{1, 0, true, true}, false},   // mono, DIN: both shown
      {{3, 0, true, true}, false},   // mono, EBU
      {{0, 1, false, false}, true},  // stereo: both hidden
      {{4, 0, false, true}, false},  // mono with Digital PPM: picture keeps being hidden
      {{4, 0, true, true}, true},    // ... or shown
      {{4, 1, false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step.meterIndex << "/" << c.step.stereoIndex);
    fSetLevel->rg_Meter->SetItemIndex(c.step.meterIndex);
    for (int n = 1; n <= 24; ++n) {
      fMain->LevelScale(n)->hide();
      // Odd channels start with the picture shown and the scale hidden, and every case expects
      // them to stay that way.
      fMain->ImaNordic(n)->setVisible(n % 2 == 1 || c.evenPictureBefore);
    }
    fSetLevel->rg_stereo->SetItemIndex(c.step.stereoIndex);
    fSetLevel->rg_stereoClick();
    for (int n = 1; n <= 24; ++n) {
      SCOPED_TRACE(n);
      const bool even = n % 2 == 0;
      EXPECT_EQ(!fMain->ImaNordic(n)->isHidden(), even ? c.step.evenPictureShown : true);
      EXPECT_EQ(!fMain->LevelScale(n)->isHidden(), even ? c.step.evenScaleShown : false);
    }
  }
  // No selection: nothing moves.
  fSetLevel->rg_stereo->SetItemIndex(-1);
  // A every-third-channel pattern matches no layout outcome, so any change by the click would be
  // seen.
  for (int n = 1; n <= 24; ++n) fMain->LevelScale(n)->setVisible(n % 3 == 0);
  fSetLevel->rg_stereoClick();
  for (int n = 1; n <= 24; ++n) EXPECT_EQ(!fMain->LevelScale(n)->isHidden(), n % 3 == 0);
}

TEST_F(BallisticsPresets, PeakDecaySpotAndLeaveMaxPeakControlsSetAllMeters) {
  using Read = int (*)(TMMLevel*);
  const Read numPeaks = [](TMMLevel* l) { return l->NumPeaks(); };
  const Read decay = [](TMMLevel* l) { return l->Decay(); };
  const Read spotSpace = [](TMMLevel* l) { return l->SpotSpace(); };
  struct Case {
    TMMLEDSpin* spin;
    Read read;
    int request;
    int applied;  // after the spin's clamping
  };
  // The spins clamp before the meters see the value: peaks are held to 0..5 (9 becomes 5), and
  // decay has a floor of 5 (2 becomes 5).
  const Case cases[] = {
      {fSetLevel->sp_peaks, numPeaks, 5, 5},    {fSetLevel->sp_peaks, numPeaks, 0, 0},
      {fSetLevel->sp_peaks, numPeaks, 9, 5},    {fSetLevel->MMLEDSpin4, decay, 16, 16},
      {fSetLevel->MMLEDSpin4, decay, 2, 5},     {fSetLevel->MMLEDSpin5, spotSpace, 2, 2},
      {fSetLevel->MMLEDSpin5, spotSpace, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spin->objectName().toStdString() << " " << c.request);
    // Setting a spin's value is enough; every meter follows without a separate click.
    c.spin->SetValue(c.request);
    for (int n = 1; n <= 24; ++n) EXPECT_EQ(c.read(fMain->Level(n)), c.applied);
  }
  // Starting and ending with false makes the box change in both directions at least once.
  for (bool leave : {false, true, false}) {
    fSetLevel->CheckBox2->setChecked(leave);
    for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->Level(n)->LeaveMaxPeak.load(), leave);
  }
}

TEST_F(BallisticsPresets, PreviewGivesEachGroupItsColumnAndChannels17To24RepeatGroupsOneTwo) {
  // Distinct colours per button, so every meter shows which button it took.
  auto colour = [](int button) { return TColor(0x010203 * button); };
  // The leading null lets buttons be indexed by their number, 1 to 13.
  TMMColorButton* buttons[] = {nullptr,
                               fSetLevel->MMColorButton1,
                               fSetLevel->MMColorButton2,
                               fSetLevel->MMColorButton3,
                               fSetLevel->MMColorButton4,
                               fSetLevel->MMColorButton5,
                               fSetLevel->MMColorButton6,
                               fSetLevel->MMColorButton7,
                               fSetLevel->MMColorButton8,
                               fSetLevel->MMColorButton9,
                               fSetLevel->MMColorButton10,
                               fSetLevel->MMColorButton11,
                               fSetLevel->MMColorButton12,
                               fSetLevel->MMColorButton13};
  for (int b = 1; b <= 13; ++b) buttons[b]->SetValue(colour(b));
  // These spin values reach the meters at once; the loop below then changes decay and bar 2
  // colour, which the preview must set back to 9 and the group's colour.
  fSetLevel->MMLEDSpin4->SetValue(9);
  fSetLevel->sp_peaks->SetValue(4);
  fSetLevel->ol_top->SetValue(77);
  fSetLevel->ol_button->SetValue(33);
  // Spot space and "Leave max Peak" are not part of the preview.
  for (int n = 1; n <= 24; ++n) {
    fMain->Level(n)->SetSpotSpace(2);
    fMain->Level(n)->LeaveMaxPeak = false;
    fMain->Level(n)->SetDecay(1);
    fMain->Level(n)->SetBar2Color(clBlack);
  }

  // Clicking the preview gives each group of four channels its colours, with channels 17 to 24
  // repeating groups one and two.
  fSetLevel->Button2->click();

  // Buttons giving bottom, middle and top colour, by channel.
  struct Group {
    int first, last;
    int bar1, bar2, bar3;
  };
  const Group groups[] = {
      {1, 4, 3, 2, 1},      {5, 8, 5, 6, 7},   {9, 12, 8, 9, 10},
      {13, 16, 11, 12, 13}, {17, 20, 3, 2, 1}, {21, 24, 5, 6, 7},
  };
  for (const Group& g : groups) {
    for (int n = g.first; n <= g.last; ++n) {
      SCOPED_TRACE(n);
      TMMLevel* level = fMain->Level(n);
      EXPECT_EQ(level->Bar1Color(), colour(g.bar1));
      EXPECT_EQ(level->Bar2Color(), colour(g.bar2));
      EXPECT_EQ(level->Bar3Color(), colour(g.bar3));
      EXPECT_EQ(level->Decay(), 9);
      EXPECT_EQ(level->NumPeaks(), 4);
      EXPECT_EQ(level->Point2(), 77);
      EXPECT_EQ(level->Point1(), 33);
      EXPECT_EQ(level->SpotSpace(), 2);
      EXPECT_FALSE(level->LeaveMaxPeak.load());
      // Every LED takes button 4's colour, whichever group its channel is in.
      EXPECT_EQ(fMain->Led(n)->LEDColor(), colour(4));
    }
  }
}

TEST_F(BallisticsPresets, SaveStoresTheSelectedStandardsPointsForItsNextApplication) {
  struct Case {
    int index;
    // Each stored value is read back with a spelling that differs from how it was saved.
    const char* topName;  // any spelling reads the stored value
    const char* bottomName;
  };
  const Case cases[] = {
      {1, "DIN", "DIN2"}, {0, "N9", "n92"},     {2, "bbc", "BBC2"},
      {3, "EBU", "EBU2"}, {4, "DPPM", "dppm2"},
  };
  // Pre-increment makes the first case save 61/21, which is why the DIN pair reads 61 and 21 at
  // the end.
  int top = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    fSetLevel->rg_Meter->SetItemIndex(c.index);
    fSetLevel->ol_top->SetValue(++top);
    fSetLevel->ol_button->SetValue(top - 40);
    fSetLevel->btn_save->click();
    EXPECT_EQ(ReadInt(QString::fromLatin1(c.topName), -1), top);
    EXPECT_EQ(ReadInt(QString::fromLatin1(c.bottomName), -1), top - 40);
    // Changed again without saving, then re-applied: the saved points come back.
    fSetLevel->ol_top->SetValue(99);
    fSetLevel->ol_button->SetValue(2);
    // Re-applying the standard replaces the unsaved 99/2 with the points just saved, both in the
    // spins and on the meters.
    fSetLevel->rg_MeterClick();
    EXPECT_EQ(fSetLevel->ol_top->Value(), top);
    EXPECT_EQ(fSetLevel->ol_button->Value(), top - 40);
    for (int n = 1; n <= 24; ++n) EXPECT_EQ(fMain->Level(n)->Point2(), top);
  }
  // The DIN pair was written as "Din"/"Din2": those name the same values.
  EXPECT_EQ(ReadInt("Din", -1), 61);
  EXPECT_EQ(ReadInt("Din2", -1), 21);
}

TEST_F(BallisticsPresets, SaveWithNoStandardSelectedWritesNothing) {
  fSetLevel->rg_Meter->SetItemIndex(-1);
  fSetLevel->ol_top->SetValue(70);
  fSetLevel->btn_saveClick();
  // A default of -1 marks a key that was never written, so all ten keys must still be absent.
  for (const char* name :
       {"N9", "N92", "DIN", "DIN2", "BBC", "BBC2", "EBU", "EBU2", "DPPM", "DPPM2"})
    EXPECT_EQ(ReadInt(QString::fromLatin1(name), -1), -1) << name;
}

}  // namespace
}  // namespace ostrel
