// The command line: our options, Qt's own options left for Qt (a session manager restarts the
// program with "-session <id>"), and everything else refused with a message.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

using Action = CommandLine::Action;

// Parse puts the program's name in front as argv[0], because ParseCommandLine takes argc and argv
// the way main receives them. The vector is taken by value, so the insert changes only this copy,
// and args.data() stays valid for the whole call.
CommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ostrel");
  return ParseCommandLine(int(args.size()), args.data());
}

// Each case lists the arguments that follow the program's name, together with the action they must
// select. Every case must also leave the error empty, so Qt's own options pass through without a
// complaint.
TEST(CommandLineTest, ReadsOurOptionsAndLeavesQtItsOwn) {
  const struct {
    std::vector<const char*> args;
    Action action;
  } cases[] = {
      {{}, Action::kRun},
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--jack-server-answers"}, Action::kJackServerAnswers},
      {{"--list-inputs"}, Action::kListInputs},
      // --help wins, wherever it stands.
      {{"--version", "--help"}, Action::kHelp},
      {{"--help", "--jack-server-answers"}, Action::kHelp},
      {{"--version", "--version"}, Action::kVersion},
      // Qt's options, with one dash or two, their value apart or after '='.
      {{"-platform", "offscreen"}, Action::kRun},
      {{"--platform", "xcb", "--version"}, Action::kVersion},
      {{"-session", "10d2f1e0a8b6c7", "-style=fusion"}, Action::kRun},
      {{"-display", ":1", "-reverse", "-stylesheet", "a.qss"}, Action::kRun},
      {{"-qwindowgeometry", "100x200+0+0", "-qwindowtitle", "Desk 2"}, Action::kRun},
      {{"--"}, Action::kRun},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    // The trace is the case's arguments joined with blanks, e.g. "--version --help ", so a failure
    // names the command line that caused it.
    SCOPED_TRACE(shown);
    const CommandLine line = Parse(c.args);
    // The parser's message is streamed out, so a case that is wrongly refused shows why it was
    // refused.
    EXPECT_EQ(line.action, c.action) << line.error;
    EXPECT_EQ(line.error, "");
  }
}

// Each case must give kError with exactly this message, and the message quotes the argument as it
// was given. "--" ends the options: alone it still runs, but anything after it, even "--help",
// becomes an unexpected argument.
TEST(CommandLineTest, RefusesWhatItDoesNotKnowAndSaysWhat) {
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-help"}, "unknown option '-help'"},
      {{"--Help"}, "unknown option '--Help'"},
      {{"-v"}, "unknown option '-v'"},
      {{"--version=2"}, "unknown option '--version=2'"},
      {{"--reverse=1"}, "unknown option '--reverse=1'"},
      {{"meters.txt"}, "unexpected argument 'meters.txt'"},
      {{"-"}, "unexpected argument '-'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"-platform"}, "option '-platform' needs a value"},
      // An error is an error even beside --help.
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"--version", "--jack-server-answers"},
       "--version and --jack-server-answers cannot be given together"},
  };
  for (const auto& c : cases) {
    // The expected messages all differ, so each one also serves as its case's trace label.
    SCOPED_TRACE(c.error);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, Action::kError);
    EXPECT_EQ(line.error, c.error);
  }
}

// --get and --set collect their values in the order given, and --config fills configFolder. A
// value either follows its option or comes after '='. The word after an option is always taken as
// its value, even when it looks like an option, as "--get --version" and "--config --help" show.
TEST(CommandLineTest, ReadsTheSettingsOptionsWithTheirValues) {
  using Values = std::vector<std::string>;
  const struct {
    std::vector<const char*> args;
    Action action;
    const char* config;
    Values values;
  } cases[] = {
      {{"--get", "rg Mode"}, Action::kGet, "", {"rg Mode"}},
      {{"--get=Edit 1", "--get", "--version"}, Action::kGet, "", {"Edit 1", "--version"}},
      {{"--set", "Edit 1=a=b", "--set=rg Mode=4"}, Action::kSet, "", {"Edit 1=a=b", "rg Mode=4"}},
      {{"--set", "Edit 1="}, Action::kSet, "", {"Edit 1="}},
      {{"--config", "/srv/desk 2"}, Action::kRun, "/srv/desk 2", {}},
      {{"--config=desk", "--set", "x=1"}, Action::kSet, "desk", {"x=1"}},
      {{"--set", "x=1", "--config", "--help"}, Action::kSet, "--help", {"x=1"}},
      {{"--list-inputs", "--config", "d"}, Action::kListInputs, "d", {}},
      {{"--config", "/srv/ostrel", "--headless"}, Action::kHeadless, "/srv/ostrel", {}},
      {{"--get", "x", "--help"}, Action::kHelp, "", {"x"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action) << line.error;
    EXPECT_EQ(line.configFolder, c.config);
    EXPECT_EQ(line.values, c.values);
  }
  // The misuses of these options: a missing value, a --set value without '=', a repeated --config,
  // and actions that exclude each other. Each one must give kError with exactly this message.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } bad[] = {
      {{"--get"}, "option '--get' needs a value"},
      {{"--set", "rg Mode"}, "--set takes NAME=VALUE, not 'rg Mode'"},
      {{"--set="}, "--set takes NAME=VALUE, not ''"},
      {{"--config"}, "option '--config' needs a value"},
      {{"--config="}, "--config needs a folder"},
      {{"--config", "a", "--config", "b"}, "--config is given twice"},
      {{"--get", "x", "--set", "x=1"}, "--get and --set cannot be given together"},
      {{"--set=x=1", "--list-inputs"}, "--set and --list-inputs cannot be given together"},
      {{"--headless", "--set", "x=1"}, "--headless and --set cannot be given together"},
      {{"-get", "x"}, "unknown option '-get'"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.error);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, Action::kError);
    EXPECT_EQ(line.error, c.error);
  }
}

// The help must name every option and environment variable, and it must hold the --list-inputs
// line exactly as written here.
TEST(CommandLineTest, HelpNamesEveryOptionAndVersionTheProgram) {
  const std::string help = HelpText();
  for (const char* option : {"--help", "--version", "--list-inputs", "--jack-server-answers",
                             "--headless", "JACK_DEFAULT_SERVER", "OSTREL_NO_PW_JACK",
                             "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_NE(help.find("\n  --list-inputs  print the capture inputs the setup window offers, "
                      "one per line\n"),
            std::string::npos);
  // Fits a terminal of 80 columns.
  size_t start = 0;
  // Walks the help text one line at a time. end is the next newline, end - start is the line's
  // length without that newline, and start then moves past it. Text after the last newline is
  // never measured.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  // The version text is "Ostrel " followed by the build's OSTREL_VERSION and a newline.
  EXPECT_EQ(VersionText(), std::string("Ostrel ") + OSTREL_VERSION + "\n");
}

}  // namespace
}  // namespace ostrel
