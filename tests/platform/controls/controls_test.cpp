// The radio group and the LED spin: changing them from code acts exactly like the user,
// and only when the value really changes; numbers typed into a spin; the spins' arrows.
#include "platform/controls/ArrowButton.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/RadioGroup.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRadioButton>
#include <QToolButton>

namespace ostrel {
namespace {

TEST(RadioGroup, SelectionFromCodeRunsTheHandlerOnlyOnChange) {
  TRadioGroup g(QStringLiteral(" Meter ballistics "));
  g.SetItems({"Nordic N9", "DIN 45406", "BBC Scale", "EBU Scale", "Digital PPM"});
  int clicks = 0;
  g.OnClick = [&] { ++clicks; };

  struct Step {
    int request;
    int expectedIndex;
    int expectedClicks;
  };
  const Step steps[] = {
      {1, 1, 1},    // plain selection
      {1, 1, 1},    // same entry again: nothing
      {8, 4, 2},    // past the end: the last entry
      {5, 4, 2},    // past the end again, already the last: nothing
      {-1, -1, 3},  // no selection
      {-7, -1, 3},  // below -1 is also no selection, unchanged
      {0, 0, 4},
  };
  for (const Step& s : steps) {
    g.SetItemIndex(s.request);
    EXPECT_EQ(g.ItemIndex(), s.expectedIndex) << "request " << s.request;
    EXPECT_EQ(clicks, s.expectedClicks) << "request " << s.request;
    for (int i = 0; i < g.Count(); ++i)
      EXPECT_EQ(g.Button(i)->isChecked(), i == s.expectedIndex) << "request " << s.request;
  }
}

TEST(RadioGroup, UserClickSelectsAndRunsTheHandlerOnce) {
  TRadioGroup g(QStringLiteral("mode"));
  g.SetItems({"2 Channels", "4 Channels", "8 Channels"});
  g.SetItemIndex(2);
  int clicks = 0;
  int seen = -2;
  g.OnClick = [&] {
    ++clicks;
    seen = g.ItemIndex();  // the handler already sees the new selection
  };
  g.Button(0)->click();
  EXPECT_EQ(g.ItemIndex(), 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(clicks, 1);
  g.Button(0)->click();  // clicking the selected entry changes nothing
  EXPECT_EQ(clicks, 1);
}

TEST(LEDSpin, ClampsAndReportsOnlyRealChanges) {
  TMMLEDSpin spin;
  spin.SetRange(0, 5);
  int changes = 0;
  spin.OnChange = [&] { ++changes; };

  spin.SetValue(3);
  EXPECT_EQ(spin.Value(), 3);
  EXPECT_EQ(changes, 1);
  spin.SetValue(3);
  EXPECT_EQ(changes, 1);
  spin.SetValue(99);  // clamped to the top
  EXPECT_EQ(spin.Value(), 5);
  EXPECT_EQ(changes, 2);
  spin.SetValue(6);  // clamps to 5 again: no change
  EXPECT_EQ(changes, 2);
  spin.SetValue(-4);
  EXPECT_EQ(spin.Value(), 0);
  EXPECT_EQ(changes, 3);
}

TEST(LEDSpin, NarrowedRangePullsTheValueInsideAndReportsIt) {
  TMMLEDSpin spin;
  spin.SetRange(-99, -1);
  EXPECT_EQ(spin.Value(), -1);  // 0 is outside: pulled to the nearest limit
  int changes = 0;
  spin.OnChange = [&] { ++changes; };
  spin.SetValue(-40);
  spin.SetRange(-30, -1);
  EXPECT_EQ(spin.Value(), -30);
  EXPECT_EQ(changes, 2);
}

// Keys as a user types them: "5", "7", "\r" Return, "\x1b" Escape, "\b" Backspace,
// "u" Up, "o" the focus leaving.
void TypeInto(TMMLEDSpin& spin, const char* keys) {
  for (const char* k = keys; *k; ++k) {
    if (*k == 'o') {
      QFocusEvent out(QEvent::FocusOut);
      QApplication::sendEvent(&spin, &out);
      continue;
    }
    int key = 0;
    switch (*k) {
      case '\r':
        key = Qt::Key_Return;
        break;
      case '\x1b':
        key = Qt::Key_Escape;
        break;
      case '\b':
        key = Qt::Key_Backspace;
        break;
      case 'u':
        key = Qt::Key_Up;
        break;
      case '-':
        key = Qt::Key_Minus;
        break;
      default:
        key = Qt::Key_0 + (*k - '0');
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar::fromLatin1(*k)));
    QApplication::sendEvent(&spin, &press);
  }
}

TEST(LEDSpin, TypedNumbersAreTakenClampedAndReportedOnlyWhenTheyChangeTheValue) {
  const struct {
    int lo, hi, start;
    const char* keys;
    int value, changes;
  } cases[] = {
      {1, 100, 10, "57\r", 57, 1},     {1, 100, 10, "123\r", 100, 1},  // clamped to the top
      {1, 100, 10, "0\r", 1, 1},                                       // and to the bottom
      {1, 100, 84, "84\r", 84, 0},                                     // the same value: no change
      {1, 100, 10, "9\x1b", 10, 0},     // Escape drops what was typed
      {1, 100, 10, "56\b\r", 5, 1},     // Backspace takes the last digit back
      {1, 100, 10, "42o", 42, 1},       // leaving the field takes it
      {1, 100, 10, "50u", 51, 2},       // a step goes from the typed value
      {-99, -1, -40, "-25\r", -25, 1},  // a sign where the range allows it
      {1, 999, 10, "-7\r", 7, 1},       // and none where it does not
      {1, 999, 10, "12345\r", 123, 1},  // no more digits than the range needs
      {-99, -1, -40, "-\r", -40, 0},    // a lone sign is no number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    TMMLEDSpin spin;
    spin.SetRange(c.lo, c.hi);
    spin.SetValue(c.start);
    int changes = 0;
    spin.OnChange = [&] { ++changes; };
    TypeInto(spin, c.keys);
    EXPECT_EQ(spin.Value(), c.value);
    EXPECT_EQ(changes, c.changes);
    EXPECT_TRUE(spin.Typed().isEmpty());
  }
}

TEST(LEDSpin, TypedDigitsShowUntilTaken) {
  TMMLEDSpin spin;
  spin.SetRange(1, 999);
  spin.SetValue(10);
  TypeInto(spin, "7");
  EXPECT_EQ(spin.Typed(), "7");
  EXPECT_EQ(spin.Value(), 10);  // not taken yet
  spin.SetValue(20);            // a value from code replaces the typing
  EXPECT_TRUE(spin.Typed().isEmpty());
}

// The spins' halves are a few pixels high; their arrows still show, pointing the right way.
TEST(ArrowButton, DrawsItsArrowAtEverySizeTheSpinsUse) {
  for (QSize size : {QSize(16, 7), QSize(16, 10), QSize(13, 13), QSize(30, 40)}) {
    for (Qt::ArrowType dir : {Qt::UpArrow, Qt::DownArrow}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      TArrowButton b(dir);
      b.resize(size);
      const QImage img = b.grab().toImage();
      const QColor ink = b.palette().color(QPalette::Active, QPalette::ButtonText);
      const QRect box = b.Triangle().boundingRect();
      ASSERT_TRUE(b.rect().contains(box));
      ASSERT_GE(box.width(), 3);
      // The base row is inked across, the tip row only in the middle.
      const int baseRow = dir == Qt::UpArrow ? box.bottom() : box.top();
      const int tipRow = dir == Qt::UpArrow ? box.top() : box.bottom();
      EXPECT_EQ(img.pixelColor(box.left(), baseRow), ink);
      EXPECT_EQ(img.pixelColor(box.right(), baseRow), ink);
      EXPECT_EQ(img.pixelColor(box.center().x(), tipRow), ink);
      EXPECT_NE(img.pixelColor(box.left(), tipRow), ink);
    }
  }
}

}  // namespace
}  // namespace ostrel
