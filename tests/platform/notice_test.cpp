// Notices tell the user something without waiting for an answer, and must not hide the
// meters they report on: a lost input's notice that covers its own bars hides the very thing
// the user needs to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "platform/Notice.h"

namespace ostrel {
namespace {

TEST(NoticeTest, OpensBesideTheMetersWindowNotOverIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    int top;  // of the meters' window, within the screen
  };
  // Room below the window; and a window at the screen's foot, where only above is free.
  for (const Case c : {Case{"room below", 0}, Case{"room above only", screen.height() - 200}}) {
    QWidget meters;
    meters.setGeometry(screen.left() + 20, screen.top() + c.top, 400, 200);
    meters.show();
    QApplication::processEvents();
    ShowNotice("placement", "Ostrel", "Input 3 was lost: the device is no longer available.");
    QWidget* notice = NoticeWindow("placement");
    ASSERT_NE(notice, nullptr) << c.name;
    EXPECT_TRUE(notice->isVisible()) << c.name;
    EXPECT_FALSE(notice->frameGeometry().intersects(meters.frameGeometry()))
        << c.name << ": notice " << notice->frameGeometry().y() << "+"
        << notice->frameGeometry().height() << ", meters " << meters.frameGeometry().y();
    EXPECT_TRUE(screen.contains(notice->frameGeometry())) << c.name;
    notice->close();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace ostrel
