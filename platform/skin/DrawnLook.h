#pragma once
// Judges the skin in force by what a window draws, rendered off screen: its menu bar's and
// menus' items in every state a person meets them in, its labels, and the parts that must
// stay whole in view. Nothing is shown on screen and nothing is left changed.
//
// A skin's style sheet can hide text in many ways its checks by rule cannot see (a colour
// taken from the palette, text and ground set by different rules, gradients, borders that eat
// a label); this check looks at the result instead of the means.

#include <QList>
#include <QString>

class QLabel;
class QWidget;

namespace ostrel {

class LookMenuBar;

struct DrawnLookParts {
  QWidget* window = nullptr;
  // Its items, each normal, pointed at and with its menu open, and every item of its menus
  // and their sub-menus (LookMenu), normal and selected, ticked and not when checkable.
  LookMenuBar* menuBar = nullptr;
  struct Text {
    QLabel* label;
    QString what;    // how a reason names it: "the title"
    QString sample;  // read with this text while it has none; nothing to read when empty
  };
  // Read as they show; a hidden one as it would show in its place.
  QList<Text> texts;
  struct Part {
    QWidget* widget;
    QString what;  // "the label of channel 3"
  };
  // Each must lie whole inside the window and under nothing, except that a scroll area may
  // have it out of view sideways as long as it can scroll it into view whole. Explicitly
  // hidden parts are left out; how parts are arranged among their own siblings is their
  // owner's business.
  QList<Part> wholeParts;
};

// Text must stand out from its ground at least this much, on the drawn pixels.
inline constexpr double kMinDrawnTextContrast = 3.0;
// Text lower than this (in the window's own pixels, from its highest to its lowest drawn
// pixel) cannot be read.
inline constexpr int kMinDrawnTextHeight = 5;

// An empty string when everything reads and shows, else why not, in words for the user.
QString JudgeDrawnLook(const DrawnLookParts& parts);

}  // namespace ostrel
