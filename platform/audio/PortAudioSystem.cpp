#include "platform/audio/PortAudioSystem.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdarg>
#include <mutex>

namespace ostrel {

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

std::once_flag gInitOnce;
PaError gInitError = paNoError;

// True on the thread that runs Pa_Initialize, for that call only.
thread_local bool tStartingPortAudio = false;

}  // namespace

}  // namespace ostrel

// PortAudio's JACK host API would join a running JACK server's graph at Pa_Initialize, as a
// client of its own for the life of the process, woken by the server every period for
// nothing: the program captures from JACK and plays its alarm there through clients of its
// own. So while PortAudio starts, libjack's jack_client_open answers as if no server ran.
// This definition takes the place of libjack's for the whole program (the executable's
// symbols come first), and passes every other call on to libjack's. PortAudio then finds its
// JACK host API unavailable, which is not an error for it, and its other host APIs start as
// usual. It holds for jackd's libjack and PipeWire's alike; steering libjack through the
// environment (JACK_DEFAULT_SERVER) would not reach PipeWire's, which ignores it. The flag
// is the starting thread's own, so a client the program opens on another thread meanwhile
// is not affected.
extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options,
                                           jack_status_t* status, ...) {
  if (ostrel::tStartingPortAudio) {
    if (status) *status = jack_status_t(JackFailure | JackServerFailed);
    return nullptr;
  }
  using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
  static const auto libjack = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "jack_client_open"));
  if (!libjack) {
    if (status) *status = jack_status_t(JackFailure);
    return nullptr;
  }
  // The options say which string arguments follow, in this order; they are passed on as
  // they came.
  const char* extra[4] = {nullptr, nullptr, nullptr, nullptr};
  int count = 0;
  va_list args;
  va_start(args, status);
  for (const int option : {int(JackServerName), int(JackLoadName), int(JackLoadInit),
                           int(JackSessionID)})
    if (options & option) extra[count++] = va_arg(args, const char*);
  va_end(args);
  return libjack(name, options, status, extra[0], extra[1], extra[2], extra[3]);
}

namespace ostrel {

void PortAudioSystem::SilenceLibraries() {
  snd_lib_error_set_handler(&QuietAlsa);
  // JACK comes in only as a dependency of PortAudio, so look its setters up at run time
  // rather than linking it: a build without JACK still works.
  using SetPrinter = void (*)(void (*)(const char*));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<SetPrinter>(::dlsym(RTLD_DEFAULT, name))) set(&QuietJack);
  }
}

bool PortAudioSystem::Acquire() {
  std::call_once(gInitOnce, [] {
    SilenceLibraries();
    tStartingPortAudio = true;  // see jack_client_open above
    gInitError = Pa_Initialize();
    tStartingPortAudio = false;
  });
  return gInitError == paNoError;
}

int PortAudioSystem::InitError() {
  return gInitError;
}

}  // namespace ostrel
