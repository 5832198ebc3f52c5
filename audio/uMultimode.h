#pragma once
// The input setup window: channel-count mode, capture device per stereo input, sample
// rate and the alarm sound's output device. A mode takes effect at once; the devices when
// the window closes with OK.

#include <QDialog>

#include <array>
#include <vector>

#include "audio/InputEntries.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ostrel {

class TRadioGroup;

class Tfmulti : public QDialog {
  Q_OBJECT
 public:
  explicit Tfmulti(QWidget* parent = nullptr);

  // Inner width of the main window, channels in view and inputs used per mode index 0..4.
  // The width holds the mode's strips whole and nothing of the next one; the window
  // manager's frame, whatever it is, lies outside it.
  static constexpr int kModeWidths[5] = {114, 228, 456, 912, 1368};
  static constexpr int kModeChannels[5] = {2, 4, 8, 16, 24};
  static constexpr int kModeInputs[5] = {1, 2, 4, 8, 12};

  TRadioGroup* rg_mode = nullptr;    // "2 Channels" .. "24 Channels"
  TRadioGroup* rg_sample = nullptr;  // "44100 Hz", "48000 Hz"
  std::array<QComboBox*, 13> cb{};   // cb_1 .. cb_12: device of stereo input k
  QComboBox* cb_out = nullptr;       // output device of the alarm sound
  // Beside the sample rates: a JACK device records at its server's rate only.
  QLabel* lb_jackRate = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  // Output devices counted when the window was created.
  int OutputCount = 0;
  // What the entries of cb_1 .. cb_12 stand for, as listed at the last showing.
  std::vector<InputEntry> Entries;

  // Rebuilds every list and selects the stored devices: by the stored entry text where one
  // is stored and listed, else by the stored number; an absent named device selects nothing.
  void FormShow();
  // Applies the selected mode to this window and the main window: lists in use, width
  // limit and width, menu marks and the number of channels in view. Starts or stops no
  // capture input.
  void rg_modeClick();
  // Sets the sample rate of all twelve capture inputs.
  void rg_sampleClick();
  // Stores the choices (number and entry text), gives the capture inputs their devices,
  // closes. A list with nothing selected keeps what was stored for it.
  void btnOkClick();
  void btnCancelClick();
  // Shows the JACK server's rate while a list in use has a JACK client chosen.
  void UpdateJackRate();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace ostrel
