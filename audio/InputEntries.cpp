/*
 * Builds the lists of sources that an input or an output can be given, finds a stored choice in
 * them again, and applies an entry to a capture input. CaptureEntries asks the platform table for
 * its devices and graph ports. It turns each device into one entry or one entry per channel pair
 * through AppendDeviceEntries and AppendGraphEntries. It orders them with the default first, then
 * sound cards, graph sources, plugins, other devices and streams, and a None entry last.
 * MatchStoredEntry finds a stored name or number in such a list, and DescribeEntries writes the
 * list out as tab-separated lines.
 */
#include "audio/InputEntries.h"

#include <algorithm>
#include <map>

#include "audio/MMWavIn.h"
#include "platform/audio/WaveInTable.h"
#include "platform/audio/WaveOutDevices.h"

namespace ostrel {

QString KindHeading(InputEntry::Kind kind) {
  switch (kind) {
    case InputEntry::kSoundCard:
      return QStringLiteral("Sound cards");
    case InputEntry::kGraph:
      return QStringLiteral("JACK and PipeWire sources");
    case InputEntry::kPlugin:
      return QStringLiteral("Sound-server plugins");
    case InputEntry::kStream:
      return QStringLiteral("Network streams");
    // Kinds without a group of their own get no heading.
    default:
      return {};
  }
}

void AppendDeviceEntries(std::vector<InputEntry>& entries, const QString& name, int device,
                         int deviceChannels) {
  // The first entry stands for the whole device as a stereo pair from channel 0, however few
  // channels it has. Further entries cover the channels from the third on, two at a time, with a
  // lone last channel as a one-channel entry. For 5 channels this gives name, "name (3+4)" from
  // channel 2, and "name (5)" from channel 4.
  entries.push_back({name, device, 0, 2});
  for (int first = 2; first < deviceChannels; first += 2) {
    const bool pair = first + 1 < deviceChannels;
    const QString label =
        pair ? QStringLiteral("%1+%2").arg(first + 1).arg(first + 2) : QString::number(first + 1);
    entries.push_back(
        {name + QStringLiteral(" (") + label + QStringLiteral(")"), device, first, pair ? 2 : 1});
  }
}

namespace {

InputEntry::Kind KindOf(TDeviceDetails::Kind kind) {
  switch (kind) {
    case TDeviceDetails::kSoundCard:
      return InputEntry::kSoundCard;
    case TDeviceDetails::kGraph:
      return InputEntry::kGraph;
    case TDeviceDetails::kPlugin:
      return InputEntry::kPlugin;
    case TDeviceDetails::kStream:
      return InputEntry::kStream;
    default:
      return InputEntry::kOther;
  }
}

QString WithDescription(const QString& text, const std::string& description) {
  const QString d = QString::fromStdString(description);
  // An empty result leaves the entry without a label of its own: there is no description, or it
  // only repeats the text.
  if (d.isEmpty() || d == text) return {};
  return text + QStringLiteral(": ") + d;
}

// The entries of one graph source (a JACK client) from its ports: pairs of neighbours, the
// label saying what the ports carry.
void AppendGraphEntries(std::vector<InputEntry>& entries, const QString& name, int device,
                        const std::vector<const TSourcePort*>& ports) {
  const std::size_t from = entries.size();
  // The entries are first made as for a device with as many channels as the client has ports; each
  // is then filled with the ports its channels cover.
  AppendDeviceEntries(entries, name, device, int(ports.size()));
  for (std::size_t i = from; i < entries.size(); ++i) {
    InputEntry& e = entries[i];
    e.kind = InputEntry::kGraph;
    bool monitor = true;
    QString description;
    // The bound on ports.size() keeps a client with a single port from reading past it: its first
    // entry then holds one port while channels stays 2.
    for (int c = 0; c < e.channels && std::size_t(e.firstChannel + c) < ports.size(); ++c) {
      const TSourcePort& p = *ports[std::size_t(e.firstChannel + c)];
      e.ports.push_back(p.name);
      e.nodes.push_back(p.node);
      monitor = monitor && p.monitor;
      // The description is that of the first port that carries one.
      if (description.isEmpty()) description = QString::fromStdString(p.description);
    }
    if (e.ports.empty()) continue;  // the client has no ports now
    const QString pairs = e.text.mid(name.size());  // "", or " (3+4)"
    // The entry reads as a monitor only when every one of its ports is one, e.g. "Monitor of
    // Speakers (3+4)". Otherwise, a description that differs from the client name is added after
    // the text.
    if (monitor)
      e.label = QStringLiteral("Monitor of ") + (description.isEmpty() ? name : description) + pairs;
    else if (!description.isEmpty() && description != name)
      e.label = e.text + QStringLiteral(": ") + description;
  }
}

}  // namespace

std::vector<InputEntry> CaptureEntries(TWaveInTable& platform) {
  std::vector<InputEntry> entries;
  // The default device's entry stands for whatever device the system names default; its
  // pairs are offered under the device's own name.
  InputEntry fallback{QString::fromStdString(platform.DeviceName(-1)), -1, 0, 2};
  fallback.kind = InputEntry::kDefault;
  fallback.label = WithDescription(fallback.text, platform.DeviceDetails(-1).description);
  entries.push_back(fallback);

  // Graph sources come with their ports; a client's ports stay in the server's order.
  const std::vector<TSourcePort> sourcePorts = platform.SourcePorts();
  std::map<std::string, std::vector<const TSourcePort*>> portsOf;
  // Keyed by client name, so a graph device finds its ports only when its device name equals the
  // client name.
  for (const TSourcePort& p : sourcePorts) portsOf[p.client].push_back(&p);

  std::map<InputEntry::Kind, std::vector<InputEntry>> groups;
  const int count = int(platform.waveInGetNumDevs());
  for (int device = 0; device < count; ++device) {
    const TDeviceDetails details = platform.DeviceDetails(device);
    if (details.hidden) continue;
    const InputEntry::Kind kind = KindOf(details.kind);
    const QString name = QString::fromStdString(platform.DeviceName(device));
    auto& group = groups[kind];
    if (kind == InputEntry::kGraph) {
      // A client that has left keeps its number but offers nothing.
      const auto it = portsOf.find(name.toStdString());
      // A graph device whose name matches no present client gets no entries.
      if (it != portsOf.end()) AppendGraphEntries(group, name, device, it->second);
      continue;
    }
    // The default device is listed once, first.
    if (details.isDefault && kind == InputEntry::kPlugin) continue;
    if (kind == InputEntry::kStream) {
      // A stream is one stereo pair, found again by its name; the list says it is a stream.
      InputEntry e{name, device, 0, 2};
      e.kind = kind;
      e.label = QStringLiteral("Stream ") + name;
      group.push_back(std::move(e));
      continue;
    }
    TWaveInCaps caps{};
    // The channel count comes from the device caps when that call succeeds, else it is 2; a count
    // in the details that is not negative overrides both.
    int channels = platform.waveInGetDevCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR
                       ? caps.wChannels
                       : 2;
    if (details.channels >= 0) channels = details.channels;
    // A plugin makes up any number of channels from what its server has; only its own
    // entry is real.
    if (kind == InputEntry::kPlugin || channels > kMaxPairedChannels) channels = 2;
    const std::size_t from = group.size();
    AppendDeviceEntries(group, name, device, channels);
    for (std::size_t i = from; i < group.size(); ++i) {
      group[i].kind = kind;
      // Only the device's first entry gets a label with the description; its pair entries get
      // none.
      if (i == from) group[i].label = WithDescription(name, details.description);
    }
  }
  // Groups are emitted in this fixed order whatever order the devices came in; within a group,
  // devices keep their number order.
  for (const auto kind : {InputEntry::kSoundCard, InputEntry::kGraph, InputEntry::kPlugin,
                          InputEntry::kOther, InputEntry::kStream})
    for (InputEntry& e : groups[kind]) entries.push_back(std::move(e));

  // The None entry comes last, with device InvalidId and no text.
  InputEntry none{QString(), InvalidId, 0, 2};
  none.kind = InputEntry::kNone;
  none.label = QStringLiteral("None (no input)");
  entries.push_back(none);
  return entries;
}

int MatchStoredEntry(const std::vector<InputEntry>& entries, int number, const QString& name) {
  // With a name, an entry of the same text on the stored device number wins; otherwise the first
  // entry of that text is taken, so a device that moved to a new number is still found. Stored and
  // None entries never match.
  if (!name.isEmpty()) {
    int found = -1;
    for (int i = 0; i < int(entries.size()); ++i) {
      const InputEntry& e = entries[std::size_t(i)];
      if (e.kind == InputEntry::kStored || e.kind == InputEntry::kNone || e.text != name)
        continue;
      if (e.device == number) return i;
      if (found < 0) found = i;
    }
    return found;
  }
  // Without a name, only the whole-device entry of that number matches, never one of its pair
  // entries.
  for (int i = 0; i < int(entries.size()); ++i) {
    const InputEntry& e = entries[std::size_t(i)];
    if (e.kind != InputEntry::kStored && e.kind != InputEntry::kNone && e.device == number &&
        e.firstChannel == 0)
      return i;
  }
  return -1;
}

std::vector<InputEntry> OutputEntries() {
  // Output lists have the default device (-1) first, then one entry per output device, without
  // channel pairs.
  std::vector<InputEntry> entries{{WaveOutDevices::Name(-1), -1, 0, 2}};
  const int count = WaveOutDevices::Count();
  for (int j = 0; j < count; ++j) entries.push_back({WaveOutDevices::Name(j), j, 0, 2});
  return entries;
}

int StoredOutputDevice(int number, const QString& name) {
  // A number stored without a name is used as it is; a name no longer in the list falls back to
  // -1, the default device.
  if (name.isEmpty()) return number;
  const auto entries = OutputEntries();
  const int entry = MatchStoredEntry(entries, number, name);
  return entry < 0 ? -1 : entries[std::size_t(entry)].device;
}

void ApplyEntry(TMMCustomWaveIn& input, const InputEntry& entry) {
  input.SetSourcePorts(entry.ports);
  input.SetDeviceID(entry.device);
  input.SetFirstChannel(entry.firstChannel);
  input.SetDeviceChannels(entry.channels);
}

QStringList DescribeEntries(const std::vector<InputEntry>& entries) {
  // Indexed by the kind's value, so these names must stay in the enum's order.
  static const char* const kKinds[] = {"default", "card",   "graph", "plugin",
                                       "device",  "none",   "stored", "stream"};
  QStringList lines;
  for (const InputEntry& e : entries) {
    if (e.kind == InputEntry::kStored) continue;
    // Stored entries are left out. Each line holds, separated by tabs: the text (None for the None
    // entry), the kind, the device, the channels as "3+4" or "5", the ports joined by '|', and the
    // label.
    QStringList fields{e.kind == InputEntry::kNone ? QStringLiteral("None") : e.text,
                       QString::fromLatin1(kKinds[e.kind])};
    fields << QString::number(e.device);
    fields << (e.channels == 2 ? QStringLiteral("%1+%2").arg(e.firstChannel + 1).arg(e.firstChannel + 2)
                               : QString::number(e.firstChannel + 1));
    QStringList ports;
    for (const std::string& p : e.ports) ports << QString::fromStdString(p);
    fields << ports.join(QLatin1Char('|'));
    fields << e.Label();
    lines << fields.join(QLatin1Char('\t'));
  }
  return lines;
}

}  // namespace ostrel
