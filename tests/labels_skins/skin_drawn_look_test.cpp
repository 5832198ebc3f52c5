// A skin is judged by what the main window draws. Crafted skins that keep within every rule of
// a skin file yet hide what matters (the label row where alarms blink, a menu's text in one of
// its states, the title) are refused with their reason, and the look before them stays, pixel
// for pixel; skins that pass are legible on the rendered pixels, measured here on their own:
// each text drawn with and without itself, its strongest glyph pixel against its ground.
#include "ProgramTestEnv.h"
#include "app/DropNotice.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "labels_skins/uSkin.h"
#include "metering/MMLevel.h"
#include "platform/ProgramFolder.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/skin/DrawnText.h"
#include "platform/skin/LookMenus.h"
#include "platform/skin/SkinData.h"
#include "platform/skin/skin_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>

#include <algorithm>

namespace ostrel {
namespace {

using skintest::WarningRecorder;
using skintest::WriteFile;

constexpr double kLegible = 3.0;

// A light skin whose palette alone keeps the main window readable; `sheet` is what a case adds.
QByteArray LightSkin(const char* name, const char* sheet) {
  return QByteArray("OstrelSkin 1\nName = ") + name +
         "\nWindow = #ffffff\nWindowText = #101010\nBase = #ffffff\nText = #000000\n"
         "Button = #e8e8e8\nButtonText = #000000\nHighlight = #2050c0\nHighlightedText = #ffffff\n"
         "[StyleSheet]\n" +
         sheet;
}

// A legitimate dark skin: light text on dark grounds everywhere, its menu bar styled (the main
// window itself stays white).
QByteArray DarkSkin() {
  return "OstrelSkin 1\nName = Night Desk\nWindow = #202428\nWindowText = #e8e8e8\n"
         "Base = #15181b\nText = #f0f0f0\nButton = #30343a\nButtonText = #f0f0f0\n"
         "Highlight = #3d8bfd\nHighlightedText = #000000\n[StyleSheet]\n"
         "QMenuBar { color: #e8e8e8; background: #202428; }\n"
         "QMenuBar::item:selected, QMenuBar::item:pressed {\n"
         "  color: #000000; background: #3d8bfd; }\n"
         "QMenu { color: #e8e8e8; background: #202428; border: 1px solid #50565e; }\n"
         "QMenu::item:selected { color: #000000; background: #3d8bfd; }\n"
         "QScrollBar:horizontal { height: 12px; background: #202428; }\n";
}

// The strongest pixel of ink against its ground; 0 when the text drew nothing.
double StrongestInk(const QImage& with, const QImage& without) {
  const QImage a = with.convertToFormat(QImage::Format_RGB32);
  const QImage b = without.convertToFormat(QImage::Format_RGB32);
  double best = 0;
  for (int y = 0; y < a.height() && y < b.height(); ++y)
    for (int x = 0; x < a.width() && x < b.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        best = std::max(best, PixelContrast(a.pixel(x, y), b.pixel(x, y)));
  return best;
}

class SkinDrawnLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    SetProgramFolder(folder_.path());
    ProgramSkin().Clear();
    CreateWindowSet();
    fMain->show();
    QCoreApplication::processEvents();
    base_ = Write("base.skn", LightSkin("Base", ""));
  }
  void TearDown() override {
    DestroyWindowSet();
    ProgramSkin().Clear();
    SetProgramFolder(QString());
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.path() + "/skins/" + name;
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  static QList<QMenu*> Menus() { return fMain->findChildren<QMenu*>(); }

  // What the program shows: the main window, and each of its menus as it would open.
  struct Look {
    QImage window;
    QList<QImage> menus;
    QPalette title, lost;
    QFont titleFont;
    bool operator==(const Look&) const = default;
  };
  static Look Shown() {
    Look look{fMain->grab().toImage(),
              {},
              fMain->Panel1->palette(),
              fMain->LostPanel->palette(),
              fMain->Panel1->font()};
    for (QMenu* m : Menus()) look.menus << m->grab().toImage();
    return look;
  }

  // The skin in force read on its pixels, independently of the program's own check.
  void ExpectLegible(const char* name) {
    SCOPED_TRACE(name);
    LookMenuBar* bar = fMain->MainMenu1;
    // The menu bar's items as they are, pointed at, and with their menus open.
    for (QAction* a : bar->actions()) {
      const QRect area(bar->mapTo(fMain, bar->actionGeometry(a).topLeft()),
                       bar->actionGeometry(a).size());
      const QStyle::State states[] = {QStyle::State_None, QStyle::State_Selected,
                                      QStyle::State_Selected | QStyle::State_Sunken};
      for (QStyle::State state : states) {
        bar->SetItemLook(MenuItemLook{a, state, std::nullopt, false});
        const QImage with = fMain->grab(area).toImage();
        bar->SetItemLook(MenuItemLook{a, state, std::nullopt, true});
        const QImage without = fMain->grab(area).toImage();
        bar->SetItemLook(std::nullopt);
        EXPECT_GE(StrongestInk(with, without), kLegible)
            << a->text().toStdString() << " in state " << int(state);
      }
    }
    // Every menu item as it is and as the keyboard selects it (the menus stay closed).
    for (QMenu* m : Menus()) {
      // The program's menus (the bar's overflow menu is Qt's, filled as it opens).
      auto* menu = qobject_cast<LookMenu*>(m);
      if (!menu) continue;
      menu->resize(menu->sizeHint());
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        for (QAction* active : {static_cast<QAction*>(nullptr), a}) {
          menu->setActiveAction(active);
          const QRect area = menu->actionGeometry(a);
          const QImage with = menu->grab(area).toImage();
          menu->SetItemLook(MenuItemLook{nullptr, QStyle::State_None, std::nullopt, true});
          const QImage without = menu->grab(area).toImage();
          menu->SetItemLook(std::nullopt);
          EXPECT_GE(StrongestInk(with, without), kLegible)
              << a->text().toStdString() << (active ? " selected" : "");
        }
        menu->setActiveAction(nullptr);
        EXPECT_FALSE(menu->isVisible());
      }
    }
    // The title.
    QLabel* title = fMain->Panel1;
    const QString text = title->text();
    const QRect area(title->mapTo(fMain, QPoint(0, 0)), title->size());
    const QImage with = fMain->grab(area).toImage();
    title->setText(QString());
    const QImage without = fMain->grab(area).toImage();
    title->setText(text);
    EXPECT_GE(StrongestInk(with, without), kLegible) << text.toStdString();
    // Every strip's label, meter and scale inside the part of the window that shows.
    const QWidget* viewport = fMain->ScrollBox->viewport();
    const QRect shown(viewport->mapTo(fMain, QPoint(0, 0)), viewport->size());
    EXPECT_TRUE(fMain->rect().contains(shown));
    for (int n = 1; n <= TfMain::kChannels; ++n) {
      const QWidget* parts[] = {fMain->Led(n), fMain->Level(n), fMain->ImaNordic(n)};
      for (const QWidget* part : parts) {
        const QRect r(part->mapTo(viewport, QPoint(0, 0)), part->size());
        EXPECT_GE(r.top(), 0) << part->objectName().toStdString();
        EXPECT_LE(r.bottom(), viewport->height() - 1) << part->objectName().toStdString();
      }
    }
  }

  QTemporaryDir folder_;
  test::ProgramTestEnv env_;
  QString base_;
};

TEST_F(SkinDrawnLookTest, CraftedSkinsAreRefusedWithTheirReasonOrShownLegibly) {
  struct Case {
    const char* file;
    QByteArray skin;
    const char* reason;  // nullptr: the skin is shown, and legible
  } const cases[] = {
      // A border as wide as a skin may make it: the channel labels fall out of the window.
      {"border.skn", LightSkin("Border", "QScrollArea { border: 32px solid #202020; }\n"),
       "the label of channel 1 would be cut off"},
      // The palette's window colour as text on the white menu bar.
      {"palette.skn", LightSkin("Palette", "QMenuBar { color: palette(window); }\n"),
       "the menu \"Settings\" would not show"},
      // Text colour and ground from different rules, each harmless alone.
      {"selectors.skn",
       LightSkin("Selectors",
                 "QMenuBar { color: #dddddd; }\nQMenuBar::item { background: #eeeeee; }\n"),
       "the menu \"Settings\" would not stand out from its background"},
      // A gradient text colour from white to near white.
      {"gradient.skn",
       LightSkin("Gradient",
                 "QMenuBar::item { color: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                 "stop:0 #ffffff, stop:1 #f4f4f4); }\n"),
       "the menu \"Settings\" would not"},
      // A gradient that puts part of every word in the ground's colour.
      {"half.skn",
       LightSkin("Half",
                 "QMenuBar::item { color: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                 "stop:0 #ffffff, stop:0.5 #ffffff, stop:0.51 #000000, stop:1 #000000); }\n"),
       "the menu \"Settings\" would show only in part"},
      // Transparent text: a gradient of nothing slips past the file's rules; the plain colour
      // does not even get that far.
      {"clear-gradient.skn",
       LightSkin("Clear",
                 "QMenuBar::item { color: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                 "stop:0 transparent, stop:1 transparent); }\n"),
       "the menu \"Settings\" would not show"},
      {"transparent.skn", LightSkin("Transparent", "QMenuBar { color: transparent; }\n"),
       "text colour \"transparent\" is (nearly) transparent"},
      // Fonts of no size.
      {"font0.skn", LightSkin("Font0", "QMenu { font-size: 0px; }\n"), "font size"},
      {"font1.skn", LightSkin("Font1", "QMenuBar { font: bold 1px; }\n"), "font size"},
      // Menus readable until an item is selected (the first has a menu of its own: opened) or
      // a menu of the bar is open.
      {"selected.skn",
       LightSkin("Selected",
                 "QMenu::item { color: #202020; }\n"
                 "QMenu::item:selected { background: #202020; }\n"),
       "the menu item \"Settings > Input mode\" while its menu is open would not show"},
      {"opened.skn",
       LightSkin("Opened",
                 "QMenuBar { color: #000000; background: #ffffff; }\n"
                 "QMenuBar::item:pressed { background: #000000; }\n"),
       "the menu \"Settings\" while its menu is open would not show"},
      // The title in the panel's own white; the lost-input notice likewise (this desk has no
      // devices: its inputs are lost).
      {"title.skn", LightSkin("Title", "QLabel#Panel1 { color: #ffffff; }\n"),
       "the title \"DIN 45406\" would not show"},
      {"notice.skn", LightSkin("Notice", "QLabel#LostPanel { color: #ffffff; }\n"),
       "the lost-input notice"},
      // Crafted, yet readable: a gradient from black to dark grey, and a dark skin.
      {"dark-gradient.skn",
       LightSkin("Dark gradient",
                 "QMenuBar::item { color: qlineargradient(x1:0, y1:0, x2:1, "
                 "y2:0, stop:0 #000000, stop:1 #404040); }\n"),
       nullptr},
      {"dark.skn", DarkSkin(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramSkin().Clear();
    ProgramSkin().SetSkinFile(base_);
    ASSERT_EQ(ProgramSkin().AppliedFile(), base_);
    QCoreApplication::processEvents();
    const Look before = Shown();
    const QWidgetList shownBefore = QApplication::topLevelWidgets();
    const QString path = Write(c.file, c.skin);

    WarningRecorder warnings;
    ProgramSkin().SetSkinFile(path);
    QCoreApplication::processEvents();
    // Nothing opened on screen to judge it.
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_EQ(w->isVisible(), shownBefore.contains(w) && w->isVisible())
          << w->objectName().toStdString();
    for (QMenu* m : Menus()) EXPECT_FALSE(m->isVisible());

    if (c.reason) {
      EXPECT_EQ(ProgramSkin().AppliedFile(), base_);
      const QStringList about = warnings.Warnings().filter(QStringLiteral("Skin file"));
      EXPECT_EQ(about.size(), 1) << warnings.Warnings().join("\n").toStdString();
      const QString said = about.value(0);
      EXPECT_TRUE(said.startsWith(QStringLiteral("Skin file \"%1\" not used: ").arg(path)))
          << said.toStdString();
      EXPECT_TRUE(said.contains(QLatin1String(c.reason))) << said.toStdString();
      EXPECT_TRUE(Shown() == before) << "the look before it did not come back whole";
    } else {
      EXPECT_EQ(ProgramSkin().AppliedFile(), path) << warnings.Warnings().join("\n").toStdString();
      EXPECT_FALSE(Shown() == before);
      ExpectLegible(c.file);
    }
  }
}

// The window is as narrow as two strips in the smallest mode, where the title is cut at its
// edges and the lost-input notice covers part of it (this desk's inputs are lost): that is the
// window's doing, not the skin's, and every shipped skin passes in every width.
TEST_F(SkinDrawnLookTest, EveryShippedSkinPassesInEveryWidthOfTheWindow) {
  ASSERT_TRUE(fMain->LostPanel->isVisible());
  for (int strips : {2, 4, 8, 16, 24}) {
    SCOPED_TRACE(strips);
    fMain->setMaximumWidth(strips * TfMain::kStripWidth);
    fMain->resize(strips * TfMain::kStripWidth, fMain->height());
    QCoreApplication::processEvents();
    for (const QString& file : TfSkin::SkinFiles()) {
      const QString path = QFileInfo(QStringLiteral(OSTREL_SKINS_DIR)).absolutePath() + "/" + file;
      WarningRecorder warnings;
      ProgramSkin().SetSkinFile(path);
      EXPECT_EQ(ProgramSkin().AppliedFile(), path) << warnings.Warnings().join("\n").toStdString();
    }
    ProgramSkin().Clear();
  }
}

// The title panel's notices show only when audio is lost; a skin that would make them
// unreadable is refused all the same, and they stay hidden.
TEST_F(SkinDrawnLookTest, HiddenNoticesAreJudgedAsTheyWouldShow) {
  fMain->TimerInputs->stop();  // no input check shows the lost-input notice meanwhile
  fMain->LostPanel->hide();
  const QString lostText = fMain->LostPanel->text();
  ASSERT_TRUE(fMain->DropNotice1->Label()->isHidden());
  struct Case {
    const char* file;
    const char* sheet;
    QString reason;
  } const cases[] = {
      {"lost.skn", "QLabel#LostPanel { color: #ffffff; }\n",
       QStringLiteral("the lost-input notice \"%1\" would not show")
           .arg(lostText.isEmpty() ? QStringLiteral("Lost 1,2") : lostText)},
      {"dropped.skn", "QLabel#DropNoticeLabel { color: #fafafa; }\n",
       QStringLiteral("the audio-dropped notice \"audio dropped\" would not stand out")},
  };
  ProgramSkin().SetSkinFile(base_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Write(c.file, LightSkin("Notice", c.sheet));
    WarningRecorder warnings;
    ProgramSkin().SetSkinFile(path);
    EXPECT_EQ(ProgramSkin().AppliedFile(), base_);
    const QStringList about = warnings.Warnings().filter(QStringLiteral("Skin file"));
    EXPECT_EQ(about.size(), 1);
    EXPECT_TRUE(about.value(0).contains(c.reason)) << about.value(0).toStdString();
    EXPECT_TRUE(fMain->LostPanel->isHidden());
    EXPECT_TRUE(fMain->DropNotice1->Label()->isHidden());
    EXPECT_EQ(fMain->LostPanel->text(), lostText);
  }
  // A skin that leaves them readable is shown.
  const QString fine =
      Write("fine.skn", LightSkin("Fine", "QLabel#LostPanel { color: #900000; }\n"));
  ProgramSkin().SetSkinFile(fine);
  EXPECT_EQ(ProgramSkin().AppliedFile(), fine);
}

}  // namespace
}  // namespace ostrel
