#pragma once
// What an input's stored choice means among the sources present now.
//
// A device is found again by its name (the entry's text), as the lists always did. A JACK
// or PipeWire source is found by what survives its restart: its client and port names,
// taken exactly, or with a trailing instance number ("-<digits>", which jackd, PipeWire and
// many clients add to tell instances apart) set aside, or by the stable node name PipeWire
// gives it. When more than one present source fits, nothing is chosen by guess: the choice
// is ambiguous, with the candidates, until the user chooses one. The one exception is the
// very client (same instance) the input was bound to earlier in this run.
//
// Nothing here reads or writes the store; nothing here rewrites a stored choice.

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

#include "audio/InputEntries.h"
#include "platform/audio/WaveInTable.h"

namespace ostrel {

// Input k's stored choice, as the store holds it.
struct StoredChoice {
  int number = 0;   // "multi_k": device number, -1 the default device, -2 none
  QString name;     // "multi_k name": the chosen entry's text
  QString ports;    // "multi_k ports": two ports chosen one by one ("Ports…"), "a|b"
  QString source;   // "multi_k source": the graph ports of a chosen list entry, "a|b"
  QString nodes;    // "multi_k node": their stable node names, "a|b"

  // Deliberately nothing: no device, no name, no ports.
  bool IsNone() const;
};

// The separator of several port or node names in one stored text.
inline constexpr char kPortSeparator = '|';
QString JoinNames(const std::vector<std::string>& names);
std::vector<std::string> SplitNames(const QString& text);

// A client's name with a trailing instance number ("-<digits>") set aside.
std::string_view BaseClientName(std::string_view client);

// Finding stored graph ports among the present ones.
struct GraphMatch {
  enum State { kFound, kAbsent, kAmbiguous };
  State state = kAbsent;
  std::vector<std::string> ports;   // kFound: the present ports, in the stored order
  std::vector<std::string> clients; // kAmbiguous: the candidate clients
};
// `stored` are full port names, `nodes` their node names (may be shorter or empty);
// `bound` the client instance the input had earlier in this run, or empty.
GraphMatch MatchGraphPorts(const std::vector<std::string>& stored,
                           const std::vector<std::string>& nodes,
                           const std::vector<TSourcePort>& present, std::string_view bound);

// The outcome for one input.
struct ResolvedChoice {
  enum State {
    kFound,      // `entry` is the source
    kNone,       // deliberately no source
    kAbsent,     // the stored source is not present
    kAmbiguous,  // several present sources fit
    kInvalid,    // the stored value cannot be a choice (not port names)
  };
  State state = kAbsent;
  InputEntry entry;    // kFound: what to give the input
  QString source;      // the stored source as a user knows it (its name, its ports)
  QString reason;      // kAbsent, kAmbiguous, kInvalid: what happened, in plain words
  QStringList candidates;
};

// `entries` as CaptureEntries lists them now, `present` the graph's ports now.
ResolvedChoice ResolveChoice(const StoredChoice& stored, const std::vector<InputEntry>& entries,
                             const std::vector<TSourcePort>& present, std::string_view bound);

}  // namespace ostrel
