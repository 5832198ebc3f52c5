#include "audio/InputEntries.h"

#include "audio/MMWavIn.h"
#include "platform/audio/WaveInTable.h"
#include "platform/audio/WaveOutDevices.h"

namespace ostrel {

void AppendDeviceEntries(std::vector<InputEntry>& entries, const QString& name, int device,
                         int deviceChannels) {
  entries.push_back({name, device, 0, 2});
  for (int first = 2; first < deviceChannels; first += 2) {
    const bool pair = first + 1 < deviceChannels;
    const QString label =
        pair ? QStringLiteral("%1+%2").arg(first + 1).arg(first + 2) : QString::number(first + 1);
    entries.push_back(
        {name + QStringLiteral(" (") + label + QStringLiteral(")"), device, first, pair ? 2 : 1});
  }
}

std::vector<InputEntry> CaptureEntries(TWaveInTable& platform) {
  std::vector<InputEntry> entries;
  // The default device's entry stands for whatever device the system names default; its
  // pairs are offered under the device's own name.
  entries.push_back({QString::fromStdString(platform.DeviceName(-1)), -1, 0, 2});
  const int count = int(platform.waveInGetNumDevs());
  for (int device = 0; device < count; ++device) {
    TWaveInCaps caps{};
    const int channels = platform.waveInGetDevCaps(device, &caps, sizeof caps) == MMSYSERR_NOERROR
                             ? caps.wChannels
                             : 2;
    AppendDeviceEntries(entries, QString::fromStdString(platform.DeviceName(device)), device,
                        channels > kMaxPairedChannels ? 2 : channels);
  }
  return entries;
}

int MatchStoredEntry(const std::vector<InputEntry>& entries, int number, const QString& name) {
  if (!name.isEmpty()) {
    int found = -1;
    for (int i = 0; i < int(entries.size()); ++i) {
      if (entries[std::size_t(i)].text != name) continue;
      if (entries[std::size_t(i)].device == number) return i;
      if (found < 0) found = i;
    }
    return found;
  }
  for (int i = 0; i < int(entries.size()); ++i)
    if (entries[std::size_t(i)].device == number && entries[std::size_t(i)].firstChannel == 0)
      return i;
  return -1;
}

std::vector<InputEntry> OutputEntries() {
  std::vector<InputEntry> entries{{WaveOutDevices::Name(-1), -1, 0, 2}};
  const int count = WaveOutDevices::Count();
  for (int j = 0; j < count; ++j) entries.push_back({WaveOutDevices::Name(j), j, 0, 2});
  return entries;
}

int StoredOutputDevice(int number, const QString& name) {
  if (name.isEmpty()) return number;
  const auto entries = OutputEntries();
  const int entry = MatchStoredEntry(entries, number, name);
  return entry < 0 ? -1 : entries[std::size_t(entry)].device;
}

QString MissingReason(int number, const QString& name) {
  if (!name.isEmpty()) return QStringLiteral("Device \"%1\" is not present").arg(name);
  if (number == InvalidId) return QStringLiteral("No device chosen");
  return QStringLiteral("No device number %1").arg(number);
}

void ApplyEntry(TMMCustomWaveIn& input, const InputEntry& entry) {
  input.SetDeviceID(entry.device);
  input.SetFirstChannel(entry.firstChannel);
  input.SetDeviceChannels(entry.channels);
}

}  // namespace ostrel
