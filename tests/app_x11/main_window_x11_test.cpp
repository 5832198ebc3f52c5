// The main window as a user meets it on a real X server: key presses typed through the X
// server reach the window's key handler whichever child holds the focus, each channel-count
// mode shows exactly its strips, and every strip shows the scale of its meter's standard
// from the first frame; every window tells the desktop it is Ostrel's and carries its icon.
// Run by on_xvfb.sh; keys are typed with xdotool (XTEST), so they take
// the same road as a user's.
#include "ProgramTestEnv.h"
#include "app/ProgramIdentity.h"
#include "app/uInfo.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "labels_skins/uSkin.h"
#include "loudness/uLoudness.h"
#include "metering/MMLevel.h"
#include "metering/MMLevelScale.h"
#include "platform/Notice.h"
#include "platform/ProgramFolder.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/RadioGroup.h"
#include "platform/skin/SkinData.h"
#include "platform/skin/skin_test_support.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace ostrel {
namespace {

constexpr int kWaitMs = 5000;

class MainWindowOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this program through on_xvfb.sh";
    SetProgramIdentity();
    CreateWindowSet();
    fMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fMain));
    fMain->Timer1->stop();
    fMain->Timer1Timer();  // the start-up pass, by hand: closes the information window
    fMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fMain));
  }
  void TearDown() override { DestroyWindowSet(); }

  // Types one key (an X keysym name) through the X server into the focused window.
  static void Type(const char* keysym) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keysym}), 0)
        << keysym;
  }

  // The window's pixels as the X server holds them.
  static QImage OnScreen() {
    return fMain->screen()
        ->grabWindow(fMain->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // Pixels of the window that differ from channel n's scale picture where it lies.
  static int PictureMismatch(const QImage& shot, int n) {
    TImageControl* picture = fMain->ImaNordic(n);
    const QImage& want = picture->Picture();
    const QPoint at = picture->mapTo(fMain, QPoint(0, 0));
    int wrong = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        if (shot.pixel(at.x() + x, at.y() + y) != want.pixel(x, y)) ++wrong;
    return wrong;
  }

  test::ProgramTestEnv env_;
};

// The arrow and page keys are what a focused scroll area takes for itself; the others
// stand for keys of every kind.
TEST_F(MainWindowOnX, EveryTypedKeyRestartsThePeakHoldsOfAllMeters) {
  const char* keys[] = {"Right", "Left", "Up",    "Down",   "Prior", "Next",  "Home",
                        "End",   "Tab",  "space", "Return", "a",     "KP_Add"};
  fSetLevel->sp_peaks->SetValue(3);
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    // A meter whose peak count differs from the spin: only the key handler sets it back.
    fMain->Level(5)->SetNumPeaks(1);
    fMain->Level(24)->SetNumPeaks(1);
    Type(key);
    EXPECT_TRUE(QTest::qWaitFor([] { return fMain->Level(5)->NumPeaks() == 3; }, kWaitMs));
    EXPECT_EQ(fMain->Level(24)->NumPeaks(), 3);
  }
  // The keys did not scroll the strips away from channel 1.
  EXPECT_EQ(fMain->ScrollBox->horizontalScrollBar()->value(), 0);
}

// F6..F10 choose the mode; the window then shows that many strips whole and not one
// pixel of the next, whatever frame a window manager would draw around it.
TEST_F(MainWindowOnX, EachModeShowsExactlyItsStrips) {
  struct Mode {
    const char* key;
    int index, channels;
  };
  const Mode modes[] = {{"F10", 4, 24}, {"F6", 0, 2},  {"F7", 1, 4},
                        {"F8", 2, 8},   {"F9", 3, 16}, {"F10", 4, 24}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.key);
    Type(m.key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fmulti->rg_mode->ItemIndex() == m.index; }, kWaitMs));
    const int want = m.channels * TfMain::kStripWidth;
    EXPECT_EQ(fMain->ChannelCount, m.channels);
    EXPECT_EQ(fMain->width(), want);
    EXPECT_EQ(fMain->maximumWidth(), want);
    // What the X server shows of the window is as wide as the strips it should hold.
    EXPECT_TRUE(QTest::qWaitFor([&] { return OnScreen().width() == want; }, kWaitMs))
        << "on screen " << OnScreen().width() << ", want " << want;
    QWidget* viewport = fMain->ScrollBox->viewport();
    EXPECT_EQ(viewport->width(), want);
    EXPECT_GE(viewport->height(), TfMain::kStripHeight);  // and whole in height
    // The scroll range covers exactly the strips that are out of view.
    EXPECT_EQ(fMain->ScrollBox->horizontalScrollBar()->maximum(),
              (TfMain::kChannels - m.channels) * TfMain::kStripWidth);
  }
}

// Alt and a menu's letter, typed through the X server, open that menu; closed again, the
// function keys still choose the mode, unchanged by the mnemonics.
TEST_F(MainWindowOnX, AltAndAMenusLetterOpenThatMenu) {
  QMenu* settings = fMain->MainMenu1->actions().at(0)->menu();
  QMenu* help = fMain->MainMenu1->actions().at(1)->menu();
  Type("alt+s");
  EXPECT_TRUE(QTest::qWaitFor([&] { return settings->isVisible(); }, kWaitMs));
  Type("Escape");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !settings->isVisible(); }, kWaitMs));
  Type("Escape");  // out of the menu bar as well
  Type("alt+h");
  EXPECT_TRUE(QTest::qWaitFor([&] { return help->isVisible(); }, kWaitMs));
  EXPECT_FALSE(settings->isVisible());
  Type("Escape");
  Type("Escape");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !help->isVisible(); }, kWaitMs));
  for (const auto& [key, mode] : {std::pair{"F7", 1}, std::pair{"F9", 3}}) {
    Type(key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fmulti->rg_mode->ItemIndex() == mode; }, kWaitMs))
        << key;
  }
}

// Mono layout at start, 8 channels, defaults: every strip in view shows its own standard's
// scale picture, odd and even channels alike, without a resize first.
TEST_F(MainWindowOnX, EveryStripShowsTheScalePictureOfItsStandardFromTheStart) {
  ASSERT_EQ(fSetLevel->rg_stereo->ItemIndex(), 0);  // "Mono  Mode"
  Type("F8");
  ASSERT_TRUE(QTest::qWaitFor([] { return fmulti->rg_mode->ItemIndex() == 2; }, kWaitMs));
  fMain->Timer1->stop();
  fMain->Timer1Timer();  // the start-up pass again, as the mode change arms it
  const int meter = fSetLevel->rg_Meter->ItemIndex();
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(fMain->Level(n)->MeterStandard, fMain->Level(1)->MeterStandard);
    EXPECT_TRUE(fMain->ImaNordic(n)->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([n] { return PictureMismatch(OnScreen(), n) == 0; }, kWaitMs))
        << PictureMismatch(OnScreen(), n) << " pixels differ from the picture of standard "
        << meter;
  }
}

// The desktop's own request as the X11 platform makes it, on a desktop with no program to open
// documents with (no xdg-open, no browser named): the request fails and the notice says so.
TEST_F(MainWindowOnX, HelpFileOnADesktopWithNothingToOpenDocumentsGivesTheNotice) {
  QTemporaryDir program, emptyPath;
  ASSERT_TRUE(QDir(program.path()).mkpath("skins"));
  const QString manual = QDir(program.path()).filePath("24 Channel Multi Ostrel.pdf");
  QFile(manual).open(QIODevice::WriteOnly);
  SetProgramFolder(program.path());
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", emptyPath.path().toLocal8Bit());
  std::vector<std::pair<const char*, QByteArray>> unset;
  for (const char* name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                           "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
    unset.emplace_back(name, qgetenv(name));
    qunsetenv(name);
  }
  fMain->HelpFile1->trigger();
  qputenv("PATH", path);
  for (const auto& [name, value] : unset)
    if (!value.isNull()) qputenv(name, value);
  SetProgramFolder({});
  auto* notice = qobject_cast<QMessageBox*>(NoticeWindow("manual"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().endsWith("The manual is at:\n" + manual))
      << notice->text().toStdString();
  notice->close();
}

// One X property of a window as xprop prints it ("NAME(TYPE) = value"), or "".
QString XProperty(QWidget* w, const char* name) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"),
              {QStringLiteral("-len"), QStringLiteral("1000000"), QStringLiteral("-id"),
               QString::number(w->winId()), QString::fromLatin1(name)});
  if (!xprop.waitForFinished(kWaitMs)) return {};
  const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
  return out.contains(QStringLiteral("not found")) ? QString() : out;
}

// The desktop groups the windows under the menu entry "Ostrel" by their WM_CLASS and shows
// the icon they carry; every window of the program does both.
TEST_F(MainWindowOnX, EveryWindowIsOstrelsForTheDesktopAndCarriesTheIcon) {
  QSettings entry(QStringLiteral(OSTREL_SOURCE_DIR "/desktop/ostrel.desktop"),
                  QSettings::IniFormat);
  entry.beginGroup(QStringLiteral("Desktop Entry"));
  EXPECT_EQ(entry.value("Name").toString(), "Ostrel");
  const QString wmClass = entry.value("StartupWMClass").toString();
  EXPECT_EQ(wmClass, "Ostrel");
  QWidget* windows[] = {fMain,   fSetLevel, fLabels,       fmulti,   fSkin,
                        FrmInfo, fLogFile,  fAlarmActions, fLoudness};
  for (QWidget* w : windows) {
    SCOPED_TRACE(w->objectName().toStdString());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // WM_CLASS holds the instance (the executable's name) and then the class.
    const QString wmClassOfWindow = XProperty(w, "WM_CLASS");
    EXPECT_TRUE(wmClassOfWindow.endsWith(", \"" + wmClass + "\"")) << wmClassOfWindow.toStdString();
    // The icon goes to the window manager in every size it was built with.
    const QString icon = XProperty(w, "_NET_WM_ICON");
    for (int size : {16, 32, 48, 256})
      EXPECT_TRUE(icon.contains(QStringLiteral("Icon (%1 x %1)").arg(size))) << size;
    if (w != fMain) w->hide();
  }
}

// On the X server the skin check draws the main window off screen as it does headless: it maps
// no window of its own (not a menu) and creates none, every shipped skin passes it, and a
// crafted one is refused with its reason.
TEST_F(MainWindowOnX, ASkinIsJudgedOffScreenWithoutShowingAnything) {
  const auto mapped = [] {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--pid"), QString::number(QCoreApplication::applicationPid())});
    if (!xdotool.waitForFinished(kWaitMs)) return QStringList{QStringLiteral("xdotool hangs")};
    QStringList ids = QString::fromLatin1(xdotool.readAllStandardOutput())
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ids.sort();
    return ids;
  };
  QApplication::processEvents();
  const QStringList before = mapped();
  ASSERT_FALSE(before.isEmpty());
  const qsizetype nativeWindows = QGuiApplication::allWindows().size();
  const auto expectNothingShown = [&] {
    QApplication::processEvents();
    EXPECT_EQ(mapped(), before);
    EXPECT_EQ(QGuiApplication::allWindows().size(), nativeWindows);
    for (QMenu* menu : fMain->findChildren<QMenu*>()) EXPECT_FALSE(menu->isVisible());
  };

  TSkinData& engine = ProgramSkin();
  for (const QString& file : TfSkin::SkinFiles()) {
    SCOPED_TRACE(file.toStdString());
    const QString path = QStringLiteral(OSTREL_SOURCE_DIR "/") + file;
    engine.SetSkinFile(path);
    EXPECT_EQ(engine.AppliedFile(), path);
    expectNothingShown();
  }

  QFile shipped(QStringLiteral(OSTREL_SOURCE_DIR "/skins/mxskin20.skn"));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  QTemporaryDir dir;
  const QString crafted = dir.path() + "/border.skn";
  ASSERT_TRUE(skintest::WriteFile(
      crafted, shipped.readAll() + "\nQScrollArea { border: 32px solid #202020; }\n"));
  const QString last = engine.AppliedFile();
  skintest::WarningRecorder warnings;
  engine.SetSkinFile(crafted);
  EXPECT_EQ(engine.AppliedFile(), last);
  const QStringList said = warnings.Warnings().filter(QStringLiteral("not used"));
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said.first().contains("the label of channel 1 would be cut off"))
      << said.first().toStdString();
  expectNothingShown();
}

}  // namespace
}  // namespace ostrel
