#include "app/EndSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel {

namespace {

int gPipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // Async-signal-safe; a full pipe only means an ending is already on its way.
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

EndSignals::EndSignals(std::function<void()> end, QObject* parent)
    : EndSignals(std::move(end), {}, parent) {}

EndSignals::EndSignals(std::function<void()> end, std::function<void()> reload, QObject* parent)
    : QObject(parent), end_(std::move(end)), reload_(std::move(reload)) {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    std::perror("Ostrel: no pipe for the ending signals");
    return;
  }
  notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::Read);
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

EndSignals::~EndSignals() {
  // Back to the default: a signal after the program's own ending ends it as usual.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

void EndSignals::Read() {
  unsigned char byte = 0;
  while (::read(gPipe[0], &byte, 1) == 1) {
    if (byte == SIGHUP && reload_) {
      if (!ending_) reload_();
      continue;
    }
    if (ending_ && byte == received_) {
      // Asked twice: whatever holds up the ending, the user wants the program gone.
      std::fprintf(stderr, "Ostrel: ended by signal %d while ending\n", int(byte));
      ::_exit(128 + byte);
    }
    received_ = byte;
    if (ending_) continue;
    ending_ = true;
    if (end_) end_();
  }
}

}  // namespace ostrel
