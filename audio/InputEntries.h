#pragma once
// The entries of the twelve input lists of the input setup window and how a stored choice
// finds its entry again. The first entry is the default device; then the sources grouped by
// kind (sound cards, JACK and PipeWire sources, sound-server plugins, other devices, network
// streams), each device's own
// entry followed, for a device with more than two input channels that really carry them,
// by its further channel pairs, "<device> (3+4)", ... and, with an odd count, the last
// channel alone, "<device> (7)". A device's own entry records its channels 1 and 2. Last
// comes "None", an input deliberately left without a source.
//
// An entry's text is what identifies it and what is stored ("multi_k name"); its label is
// what the list shows: the text with the source's description where the system gives one.
// A choice is stored as the device's number (its own entry - 1 in a list without pairs, -1
// the default device, -2 none) and, beside it, the entry's text. The text wins: devices are
// renumbered when one is plugged in or the system starts again, but keep their names.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

class TWaveInTable;
class TMMCustomWaveIn;

struct InputEntry {
  // The groups of the lists, in the order they are shown.
  enum Kind : std::uint8_t {
    kDefault,    // the system's default device
    kSoundCard,  // a sound card or interface
    kGraph,      // a JACK client or PipeWire node, by its ports
    kPlugin,     // a sound-server plugin (pulse, pipewire, jack) or other ALSA PCM
    kOther,      // a device the binding does not sort (listed with no group heading)
    kNone,       // "None": the input is left without a source
    kStored,     // a stored choice not found now: it stays stored until another is chosen
    kStream,     // a network stream the user named, listed after the devices
  };

  InputEntry() = default;
  InputEntry(QString text, int device, int firstChannel = 0, int channels = 2)
      : text(std::move(text)), device(device), firstChannel(firstChannel), channels(channels) {}

  QString text;
  int device = -1;  // wave-in device number; -1 the default device
  int firstChannel = 0;
  int channels = 2;  // device channels the entry records: 2, or 1 for a lone last channel
  QString label;     // what the list shows; the text when empty
  Kind kind = kOther;
  // A graph source: the full names of the ports it records, and their sources' stable
  // node names where the server gives them.
  std::vector<std::string> ports;
  std::vector<std::string> nodes;
  // Ports chosen one by one ("Ports…"), not a pair the list offers.
  bool oneByOne = false;

  QString Label() const { return label.isEmpty() ? text : label; }
  bool operator==(const InputEntry&) const = default;
};

// The heading of a group in the lists; empty for the groups shown without one.
QString KindHeading(InputEntry::Kind kind);

// Appends the entries of one device: its own entry and its further pairs.
void AppendDeviceEntries(std::vector<InputEntry>& entries, const QString& name, int device,
                         int deviceChannels);

// Devices that report more channels than this are sound-server or plugin devices that take
// any count (ALSA's plugins report 128): they are offered by their own entry only.
inline constexpr int kMaxPairedChannels = 64;

// Every entry of an input list as the platform reports its devices now, "None" last.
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

// Gives `input` the entry's device, channels and ports. Raises as the setters do while it
// is open.
void ApplyEntry(TMMCustomWaveIn& input, const InputEntry& entry);

// One line per entry for scripts (`--list-inputs`): the entry's text, then, tab-separated,
// its kind, its device number and channels, and for a graph source its ports.
QStringList DescribeEntries(const std::vector<InputEntry>& entries);

}  // namespace ostrel
