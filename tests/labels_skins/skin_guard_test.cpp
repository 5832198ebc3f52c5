// Whatever skin file is chosen, the main window keeps its size, its menu bar and every
// channel strip whole and in view: a crafted skin is refused with a line on standard error,
// and the look in force before it stays.
#include "ProgramTestEnv.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "platform/ProgramFolder.h"
#include "platform/skin/SkinData.h"
#include "platform/skin/skin_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

namespace ostrel {
namespace {

using skintest::SkinText;
using skintest::WarningRecorder;
using skintest::WriteFile;

class SkinGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    SetProgramFolder(folder_.path());
    ProgramSkin().Clear();
    CreateWindowSet();
    fMain->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    DestroyWindowSet();
    ProgramSkin().Clear();
    SetProgramFolder(QString());
  }
  QString Write(const char* name, const QByteArray& bytes) {
    const QString path = folder_.path() + "/skins/" + name;
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
  // Every strip, its label included, lies inside the part of the window that shows.
  void ExpectEverythingInView(const QSize& size) {
    QCoreApplication::processEvents();
    EXPECT_EQ(fMain->size(), size);
    EXPECT_TRUE(fMain->MainMenu1->isVisible());
    EXPECT_GE(fMain->MainMenu1->height(), fMain->MainMenu1->fontMetrics().height());
    const QWidget* viewport = fMain->ScrollBox->viewport();
    EXPECT_GE(viewport->height(), TfMain::kStripHeight);
    const QRect shown(viewport->mapTo(fMain, QPoint(0, 0)), viewport->size());
    EXPECT_TRUE(QRect(fMain->rect()).contains(shown));
  }

  QTemporaryDir folder_;
  test::ProgramTestEnv env_;
};

TEST_F(SkinGuardTest, ACraftedSkinIsRefusedAndEveryStripAndTheMenuStayInView) {
  // A dark skin gives the menu bar its own ground: the main window itself is white.
  const QString good =
      Write("good.skn", SkinText("Good", "#102030", "QMenuBar { background: #102030; }\n"));
  ProgramSkin().SetSkinFile(good);
  ASSERT_EQ(ProgramSkin().AppliedFile(), good);
  const QSize size = fMain->size();
  ExpectEverythingInView(size);

  QByteArray blackOnBlack = SkinText("Night", "#000000",
                                     "QMenuBar { min-height: 900px; font-size: 200px; }\n"
                                     "QLabel { color: #000000; background: #000000; }\n");
  blackOnBlack.replace("WindowText = #f0e0d0", "WindowText = #000000");
  const struct {
    const char* file;
    QByteArray bytes;
  } crafted[] = {
      // Huge sizes and fonts, black text on black.
      {"huge.skn", blackOnBlack},
      // Each size within what a skin may set, but together they leave no room for the strips.
      {"crowded.skn", SkinText("Crowded", "#102030",
                               "QMenuBar { min-height: 60px; }\n"
                               "QScrollBar:horizontal { min-height: 40px; height: 40px; }\n")},
      // A menu bar squashed below its text.
      {"flat.skn", SkinText("Flat", "#102030", "QMenuBar { max-height: 2px; }\n")},
      // A title font too tall for its panel.
      {"title.skn", SkinText("Title", "#102030", "QLabel { font-size: 24px; }\n")},
  };
  for (const auto& c : crafted) {
    SCOPED_TRACE(c.file);
    const QString path = Write(c.file, c.bytes);
    WarningRecorder warnings;
    ProgramSkin().SetSkinFile(path);
    ExpectEverythingInView(size);
    EXPECT_EQ(ProgramSkin().AppliedFile(), good);  // the look before it stays
    const QStringList said = warnings.Warnings().filter("Skin file");
    EXPECT_EQ(said.size(), 1) << warnings.Warnings().join("\n").toStdString();
    EXPECT_TRUE(said.value(0).contains("not used")) << said.join("\n").toStdString();
  }
}

}  // namespace
}  // namespace ostrel
