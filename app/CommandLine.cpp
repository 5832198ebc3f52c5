/*
 * Turns argv into one CommandLine by reading each argument as an option: either one of ours from
 * kOptions, or one of Qt's, which is passed over along with its value. Our options each name an
 * Action. --help only raises a flag and --config only fills the folder; every other option must
 * name the same Action, and their values are collected in order. The first argument that cannot be
 * read ends the parse with kError and a one-line message.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <string_view>

namespace ostrel {

namespace {

using Action = CommandLine::Action;

// Matched by exact spelling. Only takesValue options are also found with "=value" attached, so
// "--help=x" falls through and ends as an unknown option.
struct Option {
  std::string_view name;
  Action action;
  bool takesValue = false;
};

// Ours, spelled only as written here. --config is no question of its own (kRun): it goes
// with any of them.
constexpr Option kOptions[] = {
    {"--help", Action::kHelp},
    {"-h", Action::kHelp},
    {"--version", Action::kVersion},
    {"--jack-server-answers", Action::kJackServerAnswers},
    {"--list-inputs", Action::kListInputs},
    {"--headless", Action::kHeadless},
    {"--get", Action::kGet, true},
    {"--set", Action::kSet, true},
    {"--config", Action::kRun, true},
};

// Qt's own options, which QApplication takes out of the command line itself; Qt accepts
// them with one dash or two. The first group takes a value, as the next argument or after
// '='.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",     "qwindowgeometry",
    "qwindowicon", "qwindowtitle",    "session",       "display",    "geometry",
    "name",     "style",              "stylesheet"};
// These take no value: "-reverse=1" is refused as an unknown option.
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "sync", "nograb", "dograb"};

template <class List>
bool Contains(const List& list, std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  // Every error path returns through this, so parsing stops at the first problem. Values gathered
  // before it stay in the result beside kError.
  auto fail = [&result](std::string message) {
    result.action = Action::kError;
    result.error = std::move(message);
    return result;
  };
  bool help = false;
  // Stays kRun until a question option appears; askedName keeps its spelling for the conflict
  // message.
  Action asked = Action::kRun;
  std::string askedName;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Nothing positional is accepted. A bare word, a lone "-" and any argument after "--" are all
    // refused, so "--" is only accepted as the last argument.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-')
      return fail("unexpected argument '" + std::string(arg) + "'");
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // An option of ours that takes a value may carry it after '='.
    const std::string_view bare = arg.substr(0, arg.starts_with("--") ? arg.find('=') : arg.npos);
    const auto ours = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const Option& o) {
      return o.name == arg || (o.takesValue && o.name == bare);
    });
    if (ours != std::end(kOptions)) {
      std::string value;
      if (ours->takesValue) {
        // bare is shorter exactly when '=' was present, and the value follows it, possibly empty.
        // Otherwise the next argument is consumed as the value, even if it starts with '-'.
        if (bare.size() < arg.size())
          value = std::string(arg.substr(bare.size() + 1));
        else if (++i < argc)
          value = argv[i];
        else
          return fail("option '" + std::string(arg) + "' needs a value");
        // Only the presence of one '=' is checked here; the name and value themselves are not.
        if (ours->action == Action::kSet && value.find('=') == std::string::npos)
          return fail("--set takes NAME=VALUE, not '" + value + "'");
        // kRun marks --config. It skips the question logic below, so it combines with any question
        // or with none.
        if (ours->action == Action::kRun) {
          if (value.empty()) return fail("--config needs a folder");
          if (!result.configFolder.empty()) return fail("--config is given twice");
          result.configFolder = value;
          continue;
        }
        result.values.push_back(value);
      }
      // A conflict between two other questions still fails, even when --help is also given.
      if (ours->action == Action::kHelp) {
        help = true;
      } else if (asked == Action::kRun) {
        asked = ours->action;
        askedName = ours->name;
      } else if (asked != ours->action) {
        return fail(askedName + " and " + std::string(ours->name) + " cannot be given together");
      }
      continue;
    }
    // One dash or two; the word is compared without the dashes and without anything after '='.
    std::string_view word = arg.substr(arg[1] == '-' ? 2 : 1);
    const size_t equals = word.find('=');
    const bool hasValue = equals != std::string_view::npos;
    if (hasValue) word = word.substr(0, equals);
    if (Contains(kQtOptionsWithValue, word)) {
      // Without '=', the next argument is skipped as the value, whatever it holds.
      if (!hasValue && ++i >= argc) return fail("option '" + std::string(arg) + "' needs a value");
      continue;
    }
    if (!hasValue && Contains(kQtFlags, word)) continue;
    return fail("unknown option '" + std::string(arg) + "'");
  }
  // --help overrides the question, so "--version --help" gives kHelp.
  result.action = help ? Action::kHelp : asked;
  return result;
}

std::string HelpText() {
  return "Usage: ostrel [OPTION]\n"
         "Shows the level of up to 24 audio input channels as peak programme meters in one\n"
         "window. Without an option it opens that window; everything else is chosen in its\n"
         "menus and kept for the next start.\n"
         "\n"
         "  -h, --help     print this help and exit\n"
         "  --version      print the program's version and exit\n"
         "  --list-inputs  print the capture inputs the setup window offers, one per line\n"
         "  --jack-server-answers\n"
         "                 exit with status 0 when a JACK server answers on the server\n"
         "                 name the program would use, with 1 when none does\n"
         "  --get NAME     print the setting NAME (its default when it is not stored);\n"
         "                 may be given again for more names, one value per line\n"
         "  --set NAME=VALUE\n"
         "                 store the setting NAME, checked against its kind and range; may\n"
         "                 be given again: all of them are stored, or none\n"
         "  --headless     run the inputs, the silence watch, the loudness and the status\n"
         "                 endpoint from the settings without any window or display; the\n"
         "                 log goes to standard error and to ostrel.log in the state\n"
         "                 folder. SIGTERM ends it, SIGHUP reads the settings again\n"
         "  --config DIR   keep the settings in DIR/registry.sqlite3 for this run, with\n"
         "                 any of the above, --headless or when opening the window\n"
         "\n"
         "Environment:\n"
         "  JACK_DEFAULT_SERVER  the JACK server to join (when not set: \"default\")\n"
         "  OSTREL_NO_PW_JACK    when set, the launcher 'ostrel' never starts the program\n"
         "                       through PipeWire's JACK library (pw-jack)\n"
         "  XDG_CONFIG_HOME      folder of the settings, ostrel/registry.sqlite3 in it\n"
         "                       (when not set: ~/.config), unless --config is given\n"
         "  XDG_STATE_HOME       folder of the headless log, ostrel/ostrel.log in it\n"
         "                       (when not set: ~/.local/state)\n"
         "\n"
         "Exit status: 0 when all went well, 2 for a command line it does not understand\n"
         "or a setting name or value it refuses, 1 when the settings cannot be stored.\n"
         "The manual opens from the program's Help menu; see also ostrel(1).\n";
}

std::string VersionText() {
  return "Ostrel " OSTREL_VERSION "\n";
}

}  // namespace ostrel
