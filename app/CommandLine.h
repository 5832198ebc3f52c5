#pragma once
// The program's command line, read before anything touches the window system, so that the
// options that only answer a question (--help, --version, --list-inputs,
// --jack-server-answers) or only reach the settings (--get, --set) work on a machine
// without a display and never open the meter window.

#include <string>
#include <vector>

namespace ostrel {

struct CommandLine {
  enum class Action {
    kRun, kHelp, kVersion, kJackServerAnswers, kListInputs, kGet, kSet, kHeadless, kError
  };
  Action action = Action::kRun;
  std::string error;  // kError: what was not understood, one line without the program's name
  // --config DIR: the folder of the settings store for this run, whatever it does; empty
  // for the user's usual one.
  std::string configFolder;
  // kGet: the names asked for; kSet: the NAME=VALUE pairs, in the order given.
  std::vector<std::string> values;
};

// Reads argv[1..argc-1]. Qt's own options (-platform, -display, -session, -style and the
// like) are left for Qt and run the program as usual: a session manager restarts a program
// with "-session <id>". Anything else that is not one of ours is an error. --help wins over
// every other option; two different questions at once are an error, one asked again (two
// --get, two --set) is asked for all its values. Options of ours that take a value take it
// as the next argument or after '='.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// What --help and --version print on standard output.
std::string HelpText();
std::string VersionText();

// The exit status of a command line the program does not understand (as GNU programs use).
inline constexpr int kUsageExitStatus = 2;

}  // namespace ostrel
