#pragma once
// `ostrel --headless`: the watch as a service, with no display needed.

namespace ostrel {

// Runs until SIGTERM or SIGINT (SIGHUP reads the settings again); the exit status.
int RunHeadless(int argc, char** argv);

}  // namespace ostrel
