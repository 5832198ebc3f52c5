#pragma once
// The program's command line, read before anything touches the window system, so that the
// options that only answer a question (--help, --version, --list-inputs,
// --jack-server-answers) work on a
// machine without a display and never open the meter window.

#include <string>

namespace ostrel {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kJackServerAnswers, kListInputs, kError };
  Action action = Action::kRun;
  std::string error;  // kError: what was not understood, one line without the program's name
};

// Reads argv[1..argc-1]. Qt's own options (-platform, -display, -session, -style and the
// like) are left for Qt and run the program as usual: a session manager restarts a program
// with "-session <id>". Anything else that is not one of ours is an error. --help wins over
// every other option; two different questions at once are an error.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help and --version print on standard output.
std::string HelpText();
std::string VersionText();

// The exit status of a command line the program does not understand (as GNU programs use).
inline constexpr int kUsageExitStatus = 2;

}  // namespace ostrel
