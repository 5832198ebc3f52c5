// A JACK client of the tests' own: plays a steady sine of its own level on each of its
// output ports, so a test can tell every channel apart on screen. Each port's sine has a
// 16-sample period whose fourth sample is the exact amplitude, so any 16 samples hold the
// peak, whatever block a meter measures.
//
// Usage: jack_levels [--overrun MS] [--toggle S N] [--port-pause MS] <client name>
//                    <amplitude of out_1> [...]
// Amplitudes are 16-bit sample values (0 .. 32767). "{pid}" in the name stands for the
// process id, as players that tell their instances apart that way name themselves. With
// --overrun, every tenth cycle takes MS milliseconds, longer than a period: the server
// counts xruns. With --toggle, ports out_1 .. out_N are silent for S seconds, then play for
// S seconds, and so on (a source that keeps falling silent). With --port-pause, it waits MS
// milliseconds after registering each port. Prints the client's name as the server gave it ("ready <name>") once its
// ports are in the graph and plays until SIGTERM or SIGINT.

#include <jack/jack.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kPeriod = 16;

struct Port {
  jack_port_t* port = nullptr;
  float wave[kPeriod] = {};
};

std::vector<Port> gPorts;
unsigned gPhase = 0;
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gServerGone = 0;

unsigned gOverrunMs = 0;
unsigned gPortPauseMs = 0;
unsigned gCycles = 0;
double gToggleSeconds = 0;
std::size_t gToggled = 0;
double gRate = 48000;
unsigned long long gFrames = 0;

int Process(jack_nframes_t frames, void*) {
  if (gOverrunMs != 0 && ++gCycles % 10 == 0) ::usleep(gOverrunMs * 1000);
  const bool silent =
      gToggleSeconds > 0 && (unsigned long long)(double(gFrames) / gRate / gToggleSeconds) % 2 == 0;
  gFrames += frames;
  for (std::size_t k = 0; k < gPorts.size(); ++k) {
    Port& p = gPorts[k];
    auto* out = static_cast<float*>(jack_port_get_buffer(p.port, frames));
    const bool quiet = silent && k < gToggled;
    for (jack_nframes_t i = 0; i < frames; ++i) out[i] = quiet ? 0.0f : p.wave[(gPhase + i) % kPeriod];
  }
  gPhase = (gPhase + frames) % kPeriod;
  return 0;
}

void Shutdown(void*) {
  gServerGone = 1;
}

void Stop(int) {
  gStop = 1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  while (first < argc) {
    const std::string option = argv[first];
    if (option == "--overrun" && first + 1 < argc) {
      gOverrunMs = unsigned(std::atoi(argv[first + 1]));
      first += 2;
    } else if (option == "--port-pause" && first + 1 < argc) {
      gPortPauseMs = unsigned(std::atoi(argv[first + 1]));
      first += 2;
    } else if (option == "--toggle" && first + 2 < argc) {
      gToggleSeconds = std::atof(argv[first + 1]);
      gToggled = std::size_t(std::atoi(argv[first + 2]));
      first += 3;
    } else {
      break;
    }
  }
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: %s [--overrun MS] [--toggle S N] <client name> <amplitude> ...\n",
                 argv[0]);
    return 2;
  }
  std::string clientName = argv[first];
  if (const auto at = clientName.find("{pid}"); at != std::string::npos)
    clientName.replace(at, 5, std::to_string(::getpid()));
  jack_status_t status{};
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "jack_levels: no JACK server (status 0x%x)\n", unsigned(status));
    return 1;
  }
  for (int i = first + 1; i < argc; ++i) {
    Port p;
    const double amplitude = std::atof(argv[i]);
    for (int n = 0; n < kPeriod; ++n)
      p.wave[n] = float(std::lround(amplitude * std::sin(2 * M_PI * n / kPeriod))) / 32768.0f;
    const std::string name = "out_" + std::to_string(i - first);
    p.port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!p.port) {
      std::fprintf(stderr, "jack_levels: cannot register %s\n", name.c_str());
      return 1;
    }
    gPorts.push_back(p);
    if (gPortPauseMs != 0) ::usleep(gPortPauseMs * 1000);
  }
  gRate = jack_get_sample_rate(client);
  jack_set_process_callback(client, &Process, nullptr);
  jack_on_shutdown(client, &Shutdown, nullptr);
  std::signal(SIGTERM, &Stop);
  std::signal(SIGINT, &Stop);
  if (jack_activate(client) != 0) {
    std::fprintf(stderr, "jack_levels: cannot activate\n");
    return 1;
  }
  std::printf("ready %s\n", jack_get_client_name(client));
  std::fflush(stdout);
  while (!gStop && !gServerGone) ::usleep(20000);
  if (!gServerGone) jack_client_close(client);
  return 0;
}
