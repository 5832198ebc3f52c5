// The main meter window: strips and their components, composed-name lookups, channel-count
// modes and menu items, resize, keys, Help items and the LED labels' double-click.
#include "MenuText.h"
#include "ProgramTestEnv.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "metering/MMLevel.h"
#include "metering/MMLevelScale.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/RadioGroup.h"
#include "platform/Notice.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramFonts.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace ostrel {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateWindowSet(); }
  void TearDown() override {
    SetShellOpenHandler({});
    DestroyWindowSet();
  }
  test::ProgramTestEnv env_;
};

TEST_F(MainWindowTest, ComposedNamesFindEveryChannelComponentWithoutRegardToCase) {
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    const QString num = QString::number(n);
    auto* level = qobject_cast<TMMLevel*>(fMain->FindComponent("Level" + num));
    auto* led = qobject_cast<TMMLEDLABEL*>(fMain->FindComponent("Led" + num));
    auto* picture = qobject_cast<TImageControl*>(fMain->FindComponent("ima_Nordic" + num));
    auto* scale = qobject_cast<TMMLevelScale*>(fMain->FindComponent("MMLevelScale" + num));
    auto* timer = qobject_cast<QTimer*>(fMain->FindComponent("timer_start" + num));
    ASSERT_TRUE(level && led && picture && scale && timer);
    // The components carry their own spelling; the lookup ignores it.
    EXPECT_EQ(led->objectName(), (n <= 8 ? "LED" : "led") + num);
    EXPECT_EQ(picture->objectName(), "ima_nordic" + num);
    EXPECT_EQ(timer->objectName(), "Timer_start" + num);
    EXPECT_EQ(fMain->FindComponent("LEVEL" + num), level);
    // All five lie in strip n.
    for (QWidget* w : {static_cast<QWidget*>(level), static_cast<QWidget*>(led),
                       static_cast<QWidget*>(picture), static_cast<QWidget*>(scale)}) {
      EXPECT_EQ(w->parentWidget()->x(), 57 * (n - 1));
      EXPECT_EQ(w->parentWidget()->property("Tag").toInt(), 99);
    }
    EXPECT_EQ(level->Channel(), n % 2 ? chLeft : chRight);
    EXPECT_EQ(level->Mode(), mStereo);
    EXPECT_EQ(level->BitLength(), b16Bit);
    EXPECT_EQ(level->Kind(), lkVertical);
    EXPECT_EQ(level->DecayMode(), dmStepUp);
    EXPECT_EQ(level->Point1(), n == 1 ? 58 : 56);
    EXPECT_EQ(led->Caption(), num);
  }
  EXPECT_EQ(fMain->FindComponent("Level25"), nullptr);
}

TEST_F(MainWindowTest, StripGeometryLeavesMetersPicturesAndScales649High) {
  fMain->FormResize();
  for (int n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(fMain->Level(n)->parentWidget()->size(), QSize(57, 688));
    EXPECT_EQ(fMain->Led(n)->height(), 26);
    EXPECT_EQ(fMain->Level(n)->height(), 649);
    EXPECT_EQ(fMain->Level(n)->width(), 18);
    EXPECT_EQ(fMain->ImaNordic(n)->height(), 649);
    EXPECT_EQ(fMain->ImaNordic(n)->width(), 37);
    EXPECT_EQ(fMain->LevelScale(n)->height(), 649);
    EXPECT_TRUE(fMain->LevelScale(n)->isHidden());
    EXPECT_FALSE(fMain->ImaNordic(n)->isHidden());
  }
}

TEST_F(MainWindowTest, ModeListSizesTheWindowMarksTheMenuAndSetsChannelCount) {
  struct Mode {
    int index, width, channels;
    QAction* TfMain::*item;
  };
  // Inner widths: the mode's strips, 57 pixels each, and nothing of the next.
  const Mode modes[] = {{0, 114, 2, &TfMain::N2Channels1},
                        {1, 228, 4, &TfMain::N4Channels1},
                        {2, 456, 8, &TfMain::N8Channels1},
                        {3, 912, 16, &TfMain::N16Channels1},
                        {4, 1368, 24, &TfMain::N24Channels1}};
  fmulti->rg_mode->SetItemIndex(-1);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.index);
    fmulti->rg_mode->SetItemIndex(m.index);
    EXPECT_EQ(fMain->width(), m.width);
    EXPECT_EQ(fMain->maximumWidth(), m.width);
    EXPECT_EQ(fMain->ChannelCount, m.channels);
    for (const Mode& other : modes)
      EXPECT_EQ((fMain->*other.item)->isChecked(), other.index == m.index);
  }
}

TEST_F(MainWindowTest, EightChannelItemOnlyLimitsTheWidth) {
  fmulti->rg_mode->SetItemIndex(1);  // 228 wide, 4 channels
  fMain->Timer1->stop();
  fMain->N8Channels1->trigger();
  EXPECT_EQ(fMain->width(), 228);  // a narrower window keeps its width
  EXPECT_EQ(fMain->maximumWidth(), 456);
  EXPECT_EQ(fMain->ChannelCount, 4);  // the mode is untouched
  EXPECT_EQ(fmulti->rg_mode->ItemIndex(), 1);
  EXPECT_TRUE(fMain->N8Channels1->isChecked());  // its own mark toggles
  EXPECT_TRUE(fMain->Timer1->isActive());        // the start-up pass runs again

  fMain->N24Channels1->trigger();
  EXPECT_EQ(fMain->width(), 1368);
  EXPECT_FALSE(fMain->N8Channels1->isChecked());
  fMain->N8Channels1->trigger();
  EXPECT_EQ(fMain->width(), 456);  // a wider window shrinks

  fMain->N16Channels1->trigger();
  EXPECT_EQ(fMain->width(), 912);
  EXPECT_FALSE(fMain->N8Channels1->isChecked());
  EXPECT_FALSE(fMain->N24Channels1->isChecked());
  EXPECT_EQ(fMain->ChannelCount, 4);
}

TEST_F(MainWindowTest, TwoAndFourChannelItemsGoThroughTheModeList) {
  fmulti->rg_mode->SetItemIndex(2);
  fMain->N2Channels1->trigger();
  EXPECT_EQ(fmulti->rg_mode->ItemIndex(), 0);
  EXPECT_EQ(fMain->width(), 114);
  EXPECT_TRUE(fMain->N2Channels1->isChecked());
  // Choosing it again changes nothing, and its mark does not toggle off.
  fMain->N2Channels1->trigger();
  EXPECT_TRUE(fMain->N2Channels1->isChecked());
  fMain->N4Channels1->trigger();
  EXPECT_EQ(fMain->ChannelCount, 4);
  EXPECT_TRUE(fMain->N4Channels1->isChecked());
  EXPECT_FALSE(fMain->N2Channels1->isChecked());
}

TEST_F(MainWindowTest, KeysSelectStandardsAndModesAndAlwaysRestartPeakHolds) {
  struct KeyCase {
    int key;
    Qt::KeyboardModifiers mods;
    int meterIndex;  // expected rg_Meter index afterwards
    int modeIndex;   // expected rg_mode index afterwards
  };
  fSetLevel->rg_Meter->SetItemIndex(1);
  fmulti->rg_mode->SetItemIndex(2);
  const KeyCase cases[] = {
      {Qt::Key_7, Qt::KeypadModifier, 4, 2},  // past the list's end: "Digital PPM"
      {Qt::Key_1, Qt::KeypadModifier, 0, 2}, {Qt::Key_9, Qt::KeypadModifier, 4, 2},
      {Qt::Key_3, Qt::NoModifier, 4, 2},  // the main keyboard's digit is not the numpad's
      {Qt::Key_F10, Qt::NoModifier, 4, 4},   {Qt::Key_F6, Qt::NoModifier, 4, 0},
      {Qt::Key_A, Qt::NoModifier, 4, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    fSetLevel->sp_peaks->SetValue(3);
    // A held marker: spot 12 with a long countdown.
    TMMLevel* level = fMain->Level(5);
    level->SetNumPeaks(3);
    level->ApplyLevel(20000);
    ASSERT_GT(level->PeakSpot(), 0);
    ASSERT_GT(level->PeakCountdown(), 1);

    QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
    QApplication::sendEvent(fMain, &press);
    EXPECT_EQ(fSetLevel->rg_Meter->ItemIndex(), c.meterIndex);
    EXPECT_EQ(fmulti->rg_mode->ItemIndex(), c.modeIndex);
    EXPECT_EQ(level->NumPeaks(), 3);
    EXPECT_EQ(level->PeakCountdown(), 0);  // the next tick steps the marker down
  }
  EXPECT_EQ(fMain->width(), 114);
  EXPECT_EQ(fMain->ChannelCount, 2);
}

// The main window's scales are laid out from Tahoma 11 pixels high, as the program loads it
// from fonts-wine: digits 6 pixels wide and the minus sign 4, so the labels stand right-
// aligned in a column as wide as "-42" (16 pixels) centred in the 37-pixel strip, one every
// 648/25 pixels down; the last position (-42) would hang below the edge and is left out.
TEST_F(MainWindowTest, ScaleLabelsAreLaidOutFromTahomaElevenPixelsHigh) {
  ASSERT_TRUE(LoadProgramFonts()) << "Tahoma from fonts-wine is missing";
  fMain->FormResize();
  const TMMLevelScale& scale = *fMain->LevelScale(2);
  ASSERT_EQ(scale.size(), QSize(37, 649));
  EXPECT_EQ(QFontInfo(scale.font()).family(), "Tahoma");
  EXPECT_EQ(QFontInfo(scale.font()).pixelSize(), 11);
  const std::vector<ScaleLabel> labels = scale.Labels();
  ASSERT_EQ(labels.size(), 25u);
  const struct {
    int n;
    const char* text;
    int x, y;
  } cases[] = {{0, "0", 20, 0},     {1, "--", 18, 26},    {3, "-5", 16, 78},
               {6, "-10", 10, 156}, {19, "-32", 10, 492}, {24, "-40", 10, 622}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const ScaleLabel& l = labels[size_t(c.n)];
    EXPECT_EQ(l.N, c.n);
    EXPECT_EQ(l.Text, c.text);
    EXPECT_EQ(QPoint(l.X, l.Y), QPoint(c.x, c.y));
  }
  // The control's own default, as the level settings window's preview scale uses it: the
  // small face at 6 points.
  EXPECT_EQ(TMMLevelScale().font().pointSize(), 6);
}

TEST_F(MainWindowTest, HelpItemsAskTheDesktopToOpenManualAndHomepage) {
  QTemporaryDir program;
  const QString manual = QDir(program.path()).filePath("24 Channel Multi Ostrel.pdf");
  QFile(manual).open(QIODevice::WriteOnly);
  SetProgramFolder(program.path());
  std::vector<QUrl> opened;
  SetShellOpenHandler([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  fMain->HelpFile1->trigger();
  fMain->Quandrelhomepage1->trigger();
  SetProgramFolder({});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(manual));
  EXPECT_EQ(opened[1].scheme(), "https");
  EXPECT_EQ(NoticeWindow("manual"), nullptr);  // the desktop took it: nothing to say
}

// "Help File" with no manual, or with nothing to open it, says where the manual is (or
// belongs) in a notice that leaves the meters running.
TEST_F(MainWindowTest, HelpFileWithoutAWayToOpenTheManualNamesItsPath) {
  const QString name = "24 Channel Multi Ostrel.pdf";
  QTemporaryDir program;
  ASSERT_TRUE(QDir(program.path()).mkpath("skins"));  // a build tree: data beside the program
  const QString manual = QDir(program.path()).filePath(name);
  SetProgramFolder(program.path());
  int requests = 0;
  bool desktopTakesIt = false;
  SetShellOpenHandler([&](const QUrl& url) {
    ++requests;
    EXPECT_EQ(url, QUrl::fromLocalFile(manual));
    return desktopTakesIt;
  });
  struct Case {
    const char* what;
    bool manualThere, desktopTakesIt;
    const char* says;  // the notice's text before the path; empty: no notice
  };
  const Case cases[] = {
      {"no manual", false, true, "The manual is missing. It belongs at:\n"},
      {"nothing to open it", true, false,
       "No program was found to open the manual (the packages xdg-utils and a PDF viewer "
       "provide one). The manual is at:\n"},
      {"opened", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.manualThere) QFile(manual).open(QIODevice::WriteOnly);
    desktopTakesIt = c.desktopTakesIt;
    const int before = requests;
    fMain->HelpFile1->trigger();
    EXPECT_EQ(requests - before, c.manualThere ? 1 : 0);  // a missing file is not asked for
    auto* notice = qobject_cast<QMessageBox*>(NoticeWindow("manual"));
    if (!*c.says) {
      EXPECT_EQ(notice, nullptr);
      continue;
    }
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QString::fromUtf8(c.says) + manual);
    EXPECT_EQ(notice->windowTitle(), "Help File");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    notice->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  SetProgramFolder({});
}

// "Help File" finds the manual of an installed program (data in share/ostrel) and of a
// build tree (beside the program), started from any folder: the working folder's own
// manual is not the one opened.
TEST_F(MainWindowTest, HelpFileFindsTheManualWhereverTheProgramWasStartedFrom) {
  const QString name = "24 Channel Multi Ostrel.pdf";
  QTemporaryDir tree;
  const QDir root(tree.path());
  for (const char* folder : {"usr/lib/ostrel", "usr/share/ostrel/skins", "build/skins", "cwd"})
    ASSERT_TRUE(root.mkpath(folder));
  for (const char* file : {"usr/share/ostrel/", "build/", "cwd/"}) {
    QFile f(root.filePath(QString::fromLatin1(file) + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root.filePath("cwd")));
  std::vector<QUrl> opened;
  SetShellOpenHandler([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  for (const char* program : {"usr/lib/ostrel", "build"}) {
    SetProgramFolder(root.filePath(program));
    fMain->HelpFile1->trigger();
  }
  SetProgramFolder({});
  QDir::setCurrent(before);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(root.filePath("usr/share/ostrel/" + name)));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(root.filePath("build/" + name)));
}

// The captions show the program's own words; each carries a keyboard mnemonic of its own
// within its menu, so that Alt and a letter reach every item.
TEST_F(MainWindowTest, MenuCaptionsAreTheProgramsOwnWithAMnemonicEach) {
  EXPECT_EQ(test::ShownCaption(fMain->Exit1->text()), "Exit & Save");
  struct Item {
    const char* shown;
    const char* key;  // the mnemonic, as Qt names the key sequence
  };
  auto check = [](QMenu* menu, QList<QAction*> actions, const std::vector<Item>& want) {
    SCOPED_TRACE(menu ? menu->title().toStdString() : "menu bar");
    QStringList shown, wanted;
    for (QAction* a : actions) shown << (a->isSeparator() ? "-" : test::ShownCaption(a->text()));
    for (const Item& i : want) wanted << QString::fromUtf8(i.shown);
    ASSERT_EQ(shown, wanted);
    for (qsizetype i = 0; i < actions.size(); ++i) {
      if (actions[i]->isSeparator()) continue;
      EXPECT_EQ(QKeySequence::mnemonic(actions[i]->text()),
                QKeySequence(QString::fromLatin1(want[size_t(i)].key)))
          << actions[i]->text().toStdString();
    }
  };
  const QList<QAction*> top = fMain->MainMenu1->actions();
  check(nullptr, top, {{"Settings", "Alt+S"}, {"Help", "Alt+H"}});
  QMenu* settings = top[0]->menu();
  check(settings, settings->actions(),
        {{"Input mode", "Alt+I"},
         {"Level outfit", "Alt+O"},
         {"Select audio input", "Alt+S"},
         {"Level labels", "Alt+L"},
         {"Program Skin", "Alt+P"},
         {"Show Logfile", "Alt+G"},
         {"Alarm actions", "Alt+A"},
         {"Loudness", "Alt+D"},
         {"-", ""},
         {"Exit & Save", "Alt+X"}});
  QMenu* inputMode = settings->actions()[0]->menu();
  check(inputMode, inputMode->actions(),
        {{"2 Channels", "Alt+2"},
         {"4 Channels", "Alt+4"},
         {"8 Channels", "Alt+8"},
         {"16 Channels", "Alt+6"},
         {"24 Channels", "Alt+C"}});
  QMenu* help = top[1]->menu();
  check(help, help->actions(),
        {{"Help File", "Alt+F"}, {"Quandrel homepage", "Alt+Q"}, {"Info", "Alt+I"}});
}

// Alt and a menu's letter open that menu; the function and numpad keys keep their meaning
// (the keys test above). Typed through an X server in the X11 tests as well.
TEST_F(MainWindowTest, AltSOpensTheSettingsMenu) {
  fMain->show();
  fMain->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(fMain));
  QMenu* settings = fMain->MainMenu1->actions()[0]->menu();
  QMenu* help = fMain->MainMenu1->actions()[1]->menu();
  ASSERT_FALSE(settings->isVisible());
  QTest::keyClick(fMain, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return settings->isVisible(); }, 5000));
  EXPECT_FALSE(help->isVisible());
  settings->close();
  QTest::keyClick(fMain, Qt::Key_H, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }, 5000));
  EXPECT_FALSE(settings->isVisible());
  help->close();
}

TEST_F(MainWindowTest, DoubleClickOnAnyLedLabelOpensTheLabelEditorModally) {
  fMain->show();
  bool wasModal = false;
  QTimer::singleShot(0, fLabels, [&] {
    wasModal = fLabels->isVisible() && fLabels->isModal();
    fLabels->reject();
  });
  TMMLEDLABEL* led = fMain->Led(17);
  const QPointF at(5, 5);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, led->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(led, &dbl);
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(fLabels->isVisible());
}

}  // namespace
}  // namespace ostrel
