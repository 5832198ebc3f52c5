#include "platform/audio/JackSink.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <regex>
#include <thread>
#include <vector>

#include "platform/audio/FrameRing.h"
#include "platform/audio/JackPortNames.h"
#include "platform/audio/WaveOutDevices.h"

namespace ostrel {

namespace {

void Quiet(const char*) {}

// Joins the graph without ever starting a server; null when none runs.
jack_client_t* Open(const std::string& name) {
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  jack_status_t status{};
  return jack_client_open(name.c_str(), JackNoStartServer, &status);
}

// Shared between the worker thread and JACK's threads for one sound.
struct Playing {
  explicit Playing(std::size_t ringFrames) : ring(ringFrames) {}
  FrameRing ring;  // the worker writes what the stream gives, the process callback reads
  bool mono = false;
  jack_port_t* out[2] = {nullptr, nullptr};
  std::atomic<bool> started{false};  // set once the ports are connected
  std::atomic<bool> stop{false};
  std::atomic<bool> serverGone{false};
  std::atomic<std::int64_t> position{0};  // frames handed to the graph
};

int Process(jack_nframes_t n, void* arg) {
  auto* p = static_cast<Playing*>(arg);
  auto* left = static_cast<float*>(jack_port_get_buffer(p->out[0], n));
  auto* right = static_cast<float*>(jack_port_get_buffer(p->out[1], n));
  std::size_t done = 0;
  if (p->started.load(std::memory_order_acquire) && !p->stop.load(std::memory_order_relaxed)) {
    // What the worker has not brought in time comes as silence; the sound goes on after it.
    done = p->ring.Read(left, right, n);
    if (p->mono)
      for (std::size_t i = 0; i < done; ++i) left[i] = right[i] = 0.5f * (left[i] + right[i]);
    p->position.fetch_add(std::int64_t(done), std::memory_order_release);
  }
  std::fill(left + done, left + n, 0.0f);
  std::fill(right + done, right + n, 0.0f);
  return 0;
}

void Shutdown(void* arg) {
  static_cast<Playing*>(arg)->serverGone.store(true);
}

}  // namespace

JackSink::JackSink(std::string clientName) : clientName_(std::move(clientName)) {}

std::vector<std::string> JackSink::InputClients() {
  jack_client_t* c = Open("Ostrel devices");
  if (!c) return {};
  std::vector<std::string> clients =
      jack_names::Clients(jack_names::AudioPorts(c, JackPortIsInput), jack_get_client_name(c));
  jack_client_close(c);
  // The program's own capture client ("Ostrel", or "Ostrel-01" beside another instance) is
  // no place for its alarm.
  static const std::regex kOwn("Ostrel(-[0-9]+)?");
  std::erase_if(clients, [](const std::string& name) { return std::regex_match(name, kOwn); });
  return clients;
}

int JackSink::ServerRate() {
  jack_client_t* c = Open("Ostrel devices");
  if (!c) return 0;
  const int rate = int(jack_get_sample_rate(c));
  jack_client_close(c);
  return rate;
}

int JackSink::PlayableRate(int, int rate) {
  const int server = ServerRate();
  return server > 0 ? server : rate;
}

bool JackSink::Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
                    QString* why) {
  const std::string client = WaveOutDevices::JackClient(deviceId);
  if (client.empty()) {
    if (why) *why = QStringLiteral("the JACK output number %1 is not there").arg(deviceId);
    return false;
  }
  return PlayTo(client, sound, stop, why);
}

bool JackSink::PlayTo(const std::string& client, TSoundStream& sound, const std::atomic<bool>& stop,
                      QString* why) {
  auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  const QString name = QString::fromStdString(client);
  if (client.empty()) return fail(QStringLiteral("no JACK output is chosen"));
  jack_client_t* c = Open(clientName_);
  if (!c) return fail(QStringLiteral("no JACK server is running"));
  const std::vector<std::string> targets =
      jack_names::PortsOf(jack_names::AudioPorts(c, JackPortIsInput), client);
  Playing p(kRingFrames);
  p.mono = targets.size() == 1;
  p.out[0] = jack_port_register(c, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  p.out[1] = jack_port_register(c, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(c, &Process, &p);
  jack_on_shutdown(c, &Shutdown, &p);

  // Reads the stream into the ring as far as it has room; the sound's length is known once
  // the stream has ended.
  std::vector<float> chunk(std::size_t(kFillFrames) * 2);
  std::int64_t written = 0;
  bool ended = false;
  auto fill = [&] {
    while (!ended) {
      const auto room = std::int64_t(std::min<std::size_t>(p.ring.Space(), kFillFrames));
      if (room == 0) return;
      const std::int64_t got = sound.Read(chunk.data(), room);
      p.ring.Write(chunk.data(), std::size_t(got));
      written += got;
      ended = got < room;
    }
  };
  fill();  // the first frames are there before the graph asks for them

  bool connected = false;
  if (!targets.empty() && p.out[0] && p.out[1] && jack_activate(c) == 0) {
    for (std::size_t i = 0; i < std::min<std::size_t>(targets.size(), 2); ++i) {
      const int err = jack_connect(c, jack_port_name(p.out[i]), targets[i].c_str());
      connected = connected || err == 0 || err == EEXIST;
    }
  }
  if (!connected) {
    jack_client_close(c);
    return fail(
        targets.empty()
            ? QStringLiteral("the JACK client \"%1\" is not there or has no audio inputs").arg(name)
            : QStringLiteral("the JACK server refused the connection to \"%1\"").arg(name));
  }
  p.started.store(true, std::memory_order_release);

  // Keeps the ring filled until the last frame has left, then waits for as long as the graph
  // takes to bring it to the client's outputs (its playback latency and a period more), so
  // the tail is heard.
  using namespace std::chrono;
  const jack_nframes_t rate = std::max<jack_nframes_t>(jack_get_sample_rate(c), 1);
  const auto step = milliseconds(10);
  // A server that stops running its cycles is not waited for longer than a few seconds.
  std::int64_t last = 0;
  auto progress = steady_clock::now();
  while (!stop.load() && !p.serverGone.load()) {
    fill();
    const std::int64_t at = p.position.load(std::memory_order_acquire);
    if (ended && at >= written) break;
    if (at != last) {
      last = at;
      progress = steady_clock::now();
    } else if (steady_clock::now() - progress > seconds(5)) {
      break;
    }
    std::this_thread::sleep_for(step);
  }
  if (!stop.load() && !p.serverGone.load() && ended && p.position.load() >= written) {
    jack_latency_range_t latency{};
    jack_port_get_latency_range(p.out[0], JackPlaybackLatency, &latency);
    const auto tail =
        steady_clock::now() +
        microseconds(std::int64_t(latency.max + jack_get_buffer_size(c)) * 1000000 / rate);
    while (!stop.load() && !p.serverGone.load() && steady_clock::now() < tail)
      std::this_thread::sleep_for(step);
  }
  p.stop.store(true);
  if (!p.serverGone.load()) jack_deactivate(c);
  jack_client_close(c);  // the process callback has ended when this returns
  return true;
}

}  // namespace ostrel
