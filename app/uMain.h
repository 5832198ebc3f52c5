#pragma once
// The main meter window: the program itself. 24 black channel strips side by side, each
// with a level bar, a scale picture, a hidden scale control and an LED label, under a
// title panel and the main menu. Closing it stores the settings and ends the program.

#include <QHash>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "audio/InputChoice.h"
#include "audio/InputSet.h"
#include "platform/skin/LookMenus.h"

class QAction;
class QLabel;
class QMenuBar;
class QScrollArea;
class QTimer;

namespace ostrel {

class InputWatch;
class DropNotice;

class TImageControl;
class SilenceDetector;
class SilenceWatch;
class TMMConnector;
class TSkinData;
class TMMWaveIn;
class TMMLEDLABEL;
class TMMLevel;
class TMMLevelScale;

class TfMain : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kChannels = 24;
  static constexpr int kFixedHeight = 768;
  static constexpr int kStripWidth = 57;
  // The inside of the window at its widest: all 24 strips, the frame outside it.
  static constexpr int kClientWidth = kChannels * kStripWidth;
  static constexpr int kStripHeight = 688;
  static constexpr int kScrollStep = 78;

  explicit TfMain(QWidget* parent = nullptr);
  ~TfMain() override;

  // Finds a component of this window by name without regard to case ("led9", "LED9").
  QObject* FindComponent(const QString& name) const;
  // The channel's component by composed name: prefix + n, e.g. ("ima_Nordic", 3).
  template <class T>
  T* Channel(const QString& prefix, int n) const {
    return qobject_cast<T*>(FindComponent(prefix + QString::number(n)));
  }
  TMMLevel* Level(int n) const;
  TMMLEDLABEL* Led(int n) const;
  TImageControl* ImaNordic(int n) const;
  TMMLevelScale* LevelScale(int n) const;
  QTimer* TimerStart(int n) const;

  // State shared with the other windows.
  int ChannelCount = 24;
  bool LogActive = false;
  // The silence detector's counters, threshold and times (SilenceCount, QuietSeen per
  // channel): the watch drives it, the level settings window edits it.
  SilenceDetector& Detector() const { return *detector_; }

  // Components.
  LookMenuBar* MainMenu1 = nullptr;
  QLabel* Panel1 = nullptr;
  DropNotice* DropNotice1 = nullptr;  // "audio dropped" in the title panel while audio is lost
  QScrollArea* ScrollBox = nullptr;
  QAction* N2Channels1 = nullptr;
  QAction* N4Channels1 = nullptr;
  QAction* N8Channels1 = nullptr;
  QAction* N16Channels1 = nullptr;
  QAction* N24Channels1 = nullptr;
  QAction* Level99 = nullptr;
  QAction* Input1 = nullptr;
  QAction* LevelLabel1 = nullptr;
  QAction* ProgramSkin1 = nullptr;
  QAction* ShowLogfile1 = nullptr;
  QAction* AlarmActions1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* HelpFile1 = nullptr;
  QAction* Quandrelhomepage1 = nullptr;
  QAction* Info1 = nullptr;
  QAction* Loudness1 = nullptr;  // "Loudness", last of the Settings menu's windows
  QTimer* Timer1 = nullptr;         // start-up pass, 2000 ms, one-shot
  QTimer* TimerOff = nullptr;       // silence poll
  SilenceWatch* Silence = nullptr;  // handlers of TimerOff, Timer_start1..24, flash ends
  TSkinData* SkinData1 = nullptr;   // the program's skin engine
  // Stereo input k (1..12) feeds connector k, which feeds the meters of channels 2k-1, 2k.
  std::array<TMMWaveIn*, 13> MMWaveIn{};
  std::array<TMMConnector*, 13> MMConnector{};
  // Inputs in use that capture nothing (device failed, gone or absent) and their return.
  InputWatch* InputWatch1 = nullptr;
  QTimer* TimerInputs = nullptr;  // 1000 ms: the input watch's check
  QLabel* LostPanel = nullptr;    // inside the title panel: names the lost inputs

  // Menu handlers.
  void N2Channels1Click();
  void N4Channels1Click();
  void N8Channels1Click();
  void N16Channels1Click();
  void N24Channels1Click();
  void Level99Click();
  void Input1Click();
  void LevelLabel1Click();
  void ProgramSkin1Click();
  void ShowLogfile1Click();
  void AlarmActions1Click();
  void Exit1Click();
  void HelpFile1Click();
  void Quandrelhomepage1Click();
  void Info1Click();
  void Loudness1Click();
  // Double-click on any channel's LED label.
  void LED1DblClick();

  // Window handlers.
  void FormResize();
  void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // Creation: loads the default skin, then the one chosen last.
  void FormCreate();
  // Show step: restores the stored settings into the meters, labels, windows and inputs and
  // starts capture. Runs at every showing of the window.
  void FormShow();
  // Start-up pass, two seconds after creation and after each channel menu item.
  void Timer1Timer();
  // Close step: stores the settings. Runs for "Exit && Save" and for a close by the frame.
  void FormClose();
  // The close step's store on its own, all values at once: also when the user confirms a
  // window (OK, "Save & Close", "Okay"), so a crash or a power cut after it keeps it.
  void StoreSettings();

  // Checks the menu item of a channel-count mode (0..4) and clears the other four.
  void MarkChannelMode(int modeIndex);
  // Closes all twelve capture inputs, each failure ignored on its own.
  void CloseAllInputs();
  // Starts the inputs a mode uses (1, 2, 4, 8 or 12), in ascending order; an input that
  // fails to start is skipped and the next one started, and shown as lost.
  void StartInputsOfMode(int modeIndex);
  // Gives every input the source of its stored choice (its ports, its entry's text, else
  // its number); an input whose stored source is absent or ambiguous is kept unopened and
  // shown lost, one set to none is left alone.
  void ResolveInputs();
  // The user chose `entry` for input k in the setup window: that very source, not another
  // of the same name, is meant for the rest of the run.
  void NoteChosen(int k, const InputEntry& entry);
  // Input k (1..12) is deliberately without a source: not started, not lost, its channels
  // not watched for silence.
  bool InputIsNone(int k) const;
  // What feeds input k as the input setup names it; empty while it has none.
  QString SourceOf(int k) const { return inputs_.Source(k); }
  // The graph client instance input k was bound to in this run (empty when none).
  std::string BoundInstance(int k) const { return inputs_.Bound(k); }
  // "Input k (Level a+b)", how messages and log lines name an input.
  static QString InputName(int k) { return InputSet::Name(k); }
  // Shows input k (1..12) as lost or back: its labels dim, the title panel names it, a
  // tooltip gives the reason, and the log window gets a line.
  void ShowInputLost(int k, bool lost, const QString& reason);

  // The manual, looked up with the program's data (DataFolder).
  static constexpr const char* kManualName = "24 Channel Multi Ostrel.pdf";
  static constexpr const char* kHomepage = "https://ostrel.org/";

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildMenu();
  void BuildStrips(QWidget* host);
  void BuildAudio();
  // Reads channel n's stored meter values and LED colour, the current ones as defaults.
  void RestoreChannel(int n);
  void IndexComponents();
  void EnableTimer1();
  // What the skin now in force hides or pushes out of this window (the menu bar, the title,
  // any part of the strips) or leaves unreadable (the text of the menus, open or not, and of
  // the title), judged on the window drawn off screen; an empty string when all shows.
  QString SkinHidesSomething();

  // Finds input k's stored source among the current ones; true when found and given,
  // else false with why in `reason`.
  bool FindStoredInput(int k, QString& reason);
  void UpdateLostPanel();

  std::unique_ptr<SilenceDetector> detector_;
  QHash<QString, QObject*> components_;  // lower-case name -> component
  InputSet inputs_;  // which source feeds each of MMWaveIn, as the settings choose
};

}  // namespace ostrel
