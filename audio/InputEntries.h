#pragma once
// The entries of the twelve input lists of the input setup window and how a stored choice
// finds its entry again. The first entry is the default device; then every capture device
// in the platform's order, and right after a device with more than two input channels its
// further channel pairs, "<device> (3+4)", ... and, with an odd count, the last channel
// alone, "<device> (7)". A device's own entry records its channels 1 and 2.
//
// A choice is stored as the device's number (its own entry - 1 in a list without pairs,
// -1 the default device, -2 none) and, beside it, the chosen entry's text. The text wins:
// devices are renumbered when one is plugged in or the system starts again, but keep
// their names.

#include <QString>

#include <vector>

namespace ostrel {

class TWaveInTable;
class TMMCustomWaveIn;

struct InputEntry {
  QString text;
  int device = -1;  // wave-in device number; -1 the default device
  int firstChannel = 0;
  int channels = 2;  // device channels the entry records: 2, or 1 for a lone last channel

  bool operator==(const InputEntry&) const = default;
};

// Appends the entries of one device: its own entry and its further pairs.
void AppendDeviceEntries(std::vector<InputEntry>& entries, const QString& name, int device,
                         int deviceChannels);

// Devices that report more channels than this are sound-server or plugin devices that take
// any count (ALSA's plugins report 128): they are offered by their own entry only.
inline constexpr int kMaxPairedChannels = 64;

// Every entry of an input list as the platform reports its devices now.
std::vector<InputEntry> CaptureEntries(TWaveInTable& platform);

// The entry a stored choice means: the entry whose text equals `name` (of several, the one
// of device `number`); with no name stored, the own entry of device `number`. -1 when there
// is none: the named device is absent, or the number is no device's.
int MatchStoredEntry(const std::vector<InputEntry>& entries, int number, const QString& name);

// The output devices as entries: the default device, then device 0 .. count-1.
std::vector<InputEntry> OutputEntries();

// The output device a stored choice ("out", "out name") means: the named device when it is
// listed, the default device (-1) when the named one is not, and `number` when no name was
// stored.
int StoredOutputDevice(int number, const QString& name);

// Why a stored choice found no entry, for the user.
QString MissingReason(int number, const QString& name);

// Gives `input` the entry's device and channels. Raises as the setters do while it is open.
void ApplyEntry(TMMCustomWaveIn& input, const InputEntry& entry);

}  // namespace ostrel
