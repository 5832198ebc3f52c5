#include "app/JackServerCheck.h"

#include <jack/jack.h>

namespace ostrel {

namespace {
void Quiet(const char*) {}
}  // namespace

bool JackServerAnswers() {
  // libjack reports a missing server on standard error; here no server is a plain answer.
  jack_set_error_function(&Quiet);
  jack_set_info_function(&Quiet);
  jack_status_t status{};
  jack_client_t* client = jack_client_open("Ostrel check", JackNoStartServer, &status);
  if (!client) return false;
  jack_client_close(client);
  return true;
}

}  // namespace ostrel
