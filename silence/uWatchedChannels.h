#pragma once
// "Watched channels": which channels the silence watch looks at. A channel whose source is
// meant to be quiet (a spare microphone, a talkback line) is left out: it never alarms and
// never runs an action. Opened from the level settings window; the choice goes into the
// detector and is kept as "Silence Ignore1" .. "Silence Ignore24".

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QPushButton;

namespace ostrel {

class SilenceDetector;

class TfWatchedChannels : public QDialog {
  Q_OBJECT
 public:
  explicit TfWatchedChannels(QWidget* parent = nullptr);

  std::array<QCheckBox*, 25> Watch{};  // channels 1..24: ticked is watched
  QPushButton* btn_ok = nullptr;
  QPushButton* btn_cancel = nullptr;

  // Ticks the channels the detector watches, each named by its number and `labelOf(n)`.
  void Load(const SilenceDetector& detector, const std::function<QString(int)>& labelOf);
  // Gives the detector the choice and stores it.
  void Apply(SilenceDetector& detector) const;
};

}  // namespace ostrel
