// A JACK client of the tests' own: plays a steady sine of its own level on each of its
// output ports, so a test can tell every channel apart on screen. Each port's sine has a
// 16-sample period whose fourth sample is the exact amplitude, so any 16 samples hold the
// peak, whatever block a meter measures.
//
// Usage: jack_levels <client name> <amplitude of out_1> [<amplitude of out_2> ...]
// Amplitudes are 16-bit sample values (0 .. 32767). Prints "ready" once its ports are in
// the graph and plays until SIGTERM or SIGINT.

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

int Process(jack_nframes_t frames, void*) {
  for (Port& p : gPorts) {
    auto* out = static_cast<float*>(jack_port_get_buffer(p.port, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) out[i] = p.wave[(gPhase + i) % kPeriod];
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <client name> <amplitude> [<amplitude> ...]\n", argv[0]);
    return 2;
  }
  jack_status_t status{};
  jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "jack_levels: no JACK server (status 0x%x)\n", unsigned(status));
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    Port p;
    const double amplitude = std::atof(argv[i]);
    for (int n = 0; n < kPeriod; ++n)
      p.wave[n] = float(std::lround(amplitude * std::sin(2 * M_PI * n / kPeriod))) / 32768.0f;
    const std::string name = "out_" + std::to_string(i - 1);
    p.port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!p.port) {
      std::fprintf(stderr, "jack_levels: cannot register %s\n", name.c_str());
      return 1;
    }
    gPorts.push_back(p);
  }
  jack_set_process_callback(client, &Process, nullptr);
  jack_on_shutdown(client, &Shutdown, nullptr);
  std::signal(SIGTERM, &Stop);
  std::signal(SIGINT, &Stop);
  if (jack_activate(client) != 0) {
    std::fprintf(stderr, "jack_levels: cannot activate\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (!gStop && !gServerGone) ::usleep(20000);
  if (!gServerGone) jack_client_close(client);
  return 0;
}
