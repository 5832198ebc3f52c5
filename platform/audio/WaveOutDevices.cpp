#include "platform/audio/WaveOutDevices.h"

#include <portaudio.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/audio/JackSink.h"
#include "platform/audio/PortAudioSystem.h"

namespace ostrel {

namespace {

std::vector<int> OutputDevices() {
  std::vector<int> devices;
  if (!PortAudioSystem::Acquire()) return devices;
  const int count = Pa_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info && info->maxOutputChannels > 0) devices.push_back(i);
  }
  return devices;
}

// The JACK clients to play to. Listing them means joining the graph for a moment, so a list
// serves the questions about single devices asked within a second after it (filling a device
// list asks once per device); Count, which comes first when a list is filled, looks afresh.
std::vector<std::string> JackOutputs(bool fresh = false) {
  static std::mutex mutex;
  static std::vector<std::string> clients;
  static auto taken = std::chrono::steady_clock::time_point::min();
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (fresh || taken == std::chrono::steady_clock::time_point::min() ||
      now - taken > std::chrono::seconds(1)) {
    clients = JackSink::InputClients();
    taken = now;
  }
  return clients;
}

}  // namespace

int WaveOutDevices::Count() {
  return int(OutputDevices().size() + JackOutputs(true).size());
}

int WaveOutDevices::PaDevice(int device) {
  if (!PortAudioSystem::Acquire()) return -1;
  if (device == -1) {
    const PaDeviceIndex d = Pa_GetDefaultOutputDevice();
    return d == paNoDevice ? -1 : d;
  }
  const auto devices = OutputDevices();
  return device >= 0 && device < int(devices.size()) ? devices[std::size_t(device)] : -1;
}

std::string WaveOutDevices::JackClient(int device) {
  if (device < 0) return {};
  const int jack = device - int(OutputDevices().size());
  if (jack < 0) return {};
  const auto clients = JackOutputs();
  return jack < int(clients.size()) ? clients[std::size_t(jack)] : std::string();
}

QString WaveOutDevices::Name(int device) {
  const std::string client = JackClient(device);
  if (!client.empty()) return QString::fromStdString(client);
  const int pa = PaDevice(device);
  const PaDeviceInfo* info = pa >= 0 ? Pa_GetDeviceInfo(pa) : nullptr;
  return info ? QString::fromLocal8Bit(info->name) : QString();
}

}  // namespace ostrel
