// A JACK client of 24 output ports ("out_1" .. "out_24") carrying a moving signal: a 1 kHz
// tone whose level sweeps up and down over two seconds, each port at its own phase so the
// meters move independently. The peer comparison feeds every meter from it. Runs until it
// is terminated. Usage: jack_moving_signal [client-name]
#include <jack/jack.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr int kPorts = 24;
jack_port_t* gPorts[kPorts];
double gRate = 48000;
std::uint64_t gFrame = 0;
std::atomic<bool> gQuit{false};

int Process(jack_nframes_t frames, void*) {
  const double w = 2 * M_PI * 1000.0 / gRate;
  for (int p = 0; p < kPorts; ++p) {
    auto* out = static_cast<float*>(jack_port_get_buffer(gPorts[p], frames));
    // The level moves once per period: smooth enough for a meter, cheap for the client.
    const double t = double(gFrame) / gRate + p * 0.17;
    const double envelope = 0.5 + 0.5 * std::sin(t * M_PI);
    const float level = float(0.97 * envelope * envelope);
    for (jack_nframes_t i = 0; i < frames; ++i)
      out[i] = level * float(std::sin(w * double(gFrame + i)));
  }
  gFrame += frames;
  return 0;
}

void Stop(int) {
  gQuit = true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "moving_signal";
  jack_status_t status;
  jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
  if (!client) {
    std::fprintf(stderr, "jack_moving_signal: no JACK server (status 0x%x)\n", unsigned(status));
    return 1;
  }
  gRate = jack_get_sample_rate(client);
  for (int p = 0; p < kPorts; ++p) {
    const std::string port = "out_" + std::to_string(p + 1);
    gPorts[p] =
        jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!gPorts[p]) {
      std::fprintf(stderr, "jack_moving_signal: cannot register %s\n", port.c_str());
      return 1;
    }
  }
  jack_set_process_callback(client, Process, nullptr);
  if (jack_activate(client) != 0) {
    std::fprintf(stderr, "jack_moving_signal: cannot activate\n");
    return 1;
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  std::printf("ready\n");
  std::fflush(stdout);
  while (!gQuit) ::pause();
  jack_client_close(client);
  return 0;
}
