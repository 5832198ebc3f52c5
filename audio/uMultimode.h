#pragma once
// The input setup window: channel-count mode, capture device per stereo input, sample
// rate and the alarm sound's output device. A mode takes effect at once; the devices when
// the window closes with OK.

#include <QDialog>

#include <array>
#include <vector>

#include "app/StoredInputs.h"
#include "audio/InputChoice.h"
#include "audio/InputEntries.h"
#include "audio/InputSet.h"
#include "platform/audio/StreamWaveIn.h"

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
  static constexpr const auto& kModeInputs = InputSet::kInputsOfMode;

  TRadioGroup* rg_mode = nullptr;    // "2 Channels" .. "24 Channels"
  // Index of "Follow the device" in rg_sample: each device runs at its own rate.
  static constexpr int kFollowDevice = 2;

  TRadioGroup* rg_sample = nullptr;  // "44100 Hz", "48000 Hz", "Follow the device"
  std::array<QComboBox*, 13> cb{};   // cb_1 .. cb_12: device of stereo input k
  // btnPorts_1 .. btnPorts_12: "Ports…", two ports of the graph chosen one by one.
  std::array<QPushButton*, 13> btnPorts{};
  QComboBox* cb_out = nullptr;       // output device of the alarm sound
  // Beside the sample rates: a JACK device records at its server's rate only.
  QLabel* lb_jackRate = nullptr;
  // Says so when there is nothing to choose: no device and no graph source.
  QLabel* lb_nothing = nullptr;
  // "Add stream…" (a name and an address) and "Remove stream": the network streams the
  // lists offer, stored at once as "stream_n name" and "stream_n url".
  QPushButton* btnAddStream = nullptr;
  QPushButton* btnRemoveStream = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  // Output devices counted when the window was created.
  int OutputCount = 0;
  // The sources present at the last showing, as every list offers them.
  std::vector<InputEntry> Entries;
  // What the entries of cb_1 .. cb_12 stand for: Entries, then the list's own (its stored
  // choice when that is not present, ports chosen one by one). Group headings carry no
  // entry.
  std::array<std::vector<InputEntry>, 13> ListEntries;

  // The entry selected in cb_k, or null (nothing, or a heading).
  const InputEntry* SelectedEntry(int k) const;
  // Selects entry `index` of ListEntries[k] (-1: nothing).
  void SelectEntry(int k, int index);
  // Adds `entry` to list k and selects it.
  void AddAndSelect(int k, const InputEntry& entry);
  // "Ports…" of input k: asks for two ports of the graph and selects them.
  void btnPortsClick(int k);

  // The streams stored as "stream_n name" and "stream_n url", n = 1..kMaxStreams, in the
  // order of n; a number with no name or no address holds no stream.
  static constexpr int kMaxStreams = ostrel::kMaxStreams;
  static std::vector<StreamSource> ReadStoredStreams();
  // Gives the capture table of the inputs the stored streams (when it takes streams).
  static void ApplyStoredStreams();
  // Stores a new stream under the first free number: false, with why in `why`, for an empty
  // or taken name or an address no stream opens at (nothing is stored then).
  static bool AddStoredStream(const QString& name, const QString& url, QString* why);
  // Forgets the stored stream named `name`; false when there is none.
  static bool RemoveStoredStream(const QString& name);
  // Asks for a stream's name and address and adds it, the lists keeping their choices.
  void btnAddStreamClick();
  // Asks which stream to forget and forgets it.
  void btnRemoveStreamClick();

  // Input k's stored choice and storing one (OK).
  static StoredChoice ReadStoredChoice(int k);
  static void WriteStoredChoice(int k, const InputEntry& entry);
  // First start with a JACK or PipeWire server: its sources in order, client pairs to the
  // inputs, so that OK alone lights the meters. False when there is nothing to choose.
  bool PreselectGraphSources();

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

 private:
  // Fills the lists afresh from the capture table, each keeping the entry it shows.
  void RefillKeepingChoices();
};

}  // namespace ostrel
