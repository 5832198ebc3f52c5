// The title panel's "audio dropped" notice: it appears with the first loss after the
// start, tells how much was lost, keeps the panel's caption, and hides again after ten
// quiet polls.
#include "app/DropNotice.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace ostrel {
namespace {

TEST(DropNotice, ShowsLossesWhileTheyHappenAndLeavesTheCaptionAlone) {
  QLabel panel(QStringLiteral("DIN 45406"));
  DropNotice::Losses losses{500, 0, {}};  // lost before the notice existed: not reported
  DropNotice notice(&panel, [&] { return losses; });
  panel.show();
  notice.Poll();
  EXPECT_FALSE(notice.Showing());
  EXPECT_FALSE(notice.Label()->isVisible());

  losses.frames = 1500;
  notice.Poll();
  EXPECT_TRUE(notice.Showing());
  EXPECT_TRUE(notice.Label()->isVisible());
  EXPECT_EQ(notice.Label()->text(), QStringLiteral("audio dropped"));
  EXPECT_TRUE(notice.Label()->toolTip().contains(QStringLiteral("1500 frames")));
  EXPECT_EQ(panel.text(), QStringLiteral("DIN 45406"));

  // An overrun the audio system reported counts as a loss too and restarts the quiet count.
  for (int i = 0; i < DropNotice::kQuietPolls - 1; ++i) notice.Poll();
  losses.overruns = 2;
  losses.perInput = QStringLiteral("Input 3 (Level 5+6): 0 frames dropped, 2 overruns");
  notice.Poll();
  EXPECT_TRUE(notice.Label()->toolTip().contains(QStringLiteral("2 input overruns")));
  EXPECT_TRUE(notice.Label()->toolTip().endsWith(
      QStringLiteral("\nInput 3 (Level 5+6): 0 frames dropped, 2 overruns")));
  for (int i = 0; i < DropNotice::kQuietPolls - 1; ++i) notice.Poll();
  EXPECT_TRUE(notice.Showing());
  notice.Poll();
  EXPECT_FALSE(notice.Showing());
  EXPECT_FALSE(notice.Label()->isVisible());
}

}  // namespace
}  // namespace ostrel
