// How a stored choice finds its source again: a device by its name, a JACK or PipeWire source
// by what survives its restart (client and port names, an instance number set aside, the
// node name), never by guess when several present sources fit.
#include "audio/InputChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// Builds one source port from its full "client:port" name, passing the node name through; the
// instance defaults to the client name plus "#1", so ports built for one client without an
// explicit instance share one instance id.
TSourcePort Port(const std::string& name, const std::string& node = {},
                 const std::string& instance = {}) {
  TSourcePort p;
  p.name = name;
  // The client is everything before the first colon; a name without a colon becomes its own
  // client, because find then returns npos and substr takes the whole string.
  p.client = name.substr(0, name.find(':'));
  p.node = node;
  p.instance = instance.empty() ? p.client + "#1" : instance;
  return p;
}

// A client's left and right outputs, "client:out_L" then "client:out_R", sharing one node name and
// one instance.
std::vector<TSourcePort> Stereo(const std::string& client, const std::string& node = {},
                                const std::string& instance = {}) {
  return {Port(client + ":out_L", node, instance), Port(client + ":out_R", node, instance)};
}

// Joins the clients' ports in the order given; that is the order the graph lists its sources in,
// and the expected client lists of ambiguous matches follow it.
std::vector<TSourcePort> Graph(std::initializer_list<std::vector<TSourcePort>> clients) {
  std::vector<TSourcePort> all;
  for (const auto& c : clients) all.insert(all.end(), c.begin(), c.end());
  return all;
}

TEST(InputChoice, BaseNameSetsAsideATrailingInstanceNumber) {
  // Each pair is a client name and the base it should yield: only a trailing hyphen followed by
  // digits is removed, and only when something precedes the hyphen, so "-12", "name-" and "mic2"
  // stay whole and "a-b-3" loses only "-3".
  const std::pair<const char*, const char*> cases[] = {
      {"pw-play", "pw-play"},       {"pw-play-61", "pw-play"},
      {"jack-play-12345", "jack-play"}, {"jack_levels-01", "jack_levels"},
      {"mic2", "mic2"},             {"-12", "-12"},
      {"system", "system"},         {"a-b-3", "a-b"},
      {"name-", "name-"},
  };
  // The name goes into the failure message so a failing row names its input.
  for (const auto& [name, base] : cases) EXPECT_EQ(BaseClientName(name), base) << name;
}

TEST(InputChoice, GraphSourcesAreFoundByWhatSurvivesTheirRestart) {
  using S = GraphMatch::State;
  // The stored pair of the bare name "pw-play" that several rows reuse.
  const std::vector<std::string> lr = {"pw-play:out_L", "pw-play:out_R"};
  // stored holds the port names kept with the choice and nodes their node names (empty when none
  // were kept); present is the current graph; bound is the instance already bound in this run
  // (empty for none); ports and clients are the expected outcome, each empty when the state gives
  // none.
  struct Case {
    const char* what;
    std::vector<std::string> stored;
    std::vector<std::string> nodes;
    std::vector<TSourcePort> present;
    std::string bound;
    S state;
    std::vector<std::string> ports;    // when found
    std::vector<std::string> clients;  // when ambiguous
  };
  const Case cases[] = {
      {"the same name", lr, {}, Graph({Stereo("pw-play"), Stereo("other")}), "", S::kFound, lr, {}},
      {"restarted under a new instance number",
       {"jack-play-100:out_L", "jack-play-100:out_R"}, {},
       Graph({Stereo("jack-play-200"), Stereo("other")}), "", S::kFound,
       {"jack-play-200:out_L", "jack-play-200:out_R"}, {}},
      {"two of one name: never the one that merely has the bare name", lr, {},
       Graph({Stereo("pw-play"), Stereo("pw-play-61")}), "", S::kAmbiguous, {},
       {"pw-play", "pw-play-61"}},
      {"two of one name, stored with a number neither has",
       {"pw-play-57:out_L", "pw-play-57:out_R"}, {},
       Graph({Stereo("pw-play-61"), Stereo("pw-play")}), "", S::kAmbiguous, {},
       {"pw-play-61", "pw-play"}},
      {"two of one name, the one bound earlier in this run", lr, {},
       Graph({Stereo("pw-play", "", "A"), Stereo("pw-play-61", "", "B")}), "B", S::kFound,
       {"pw-play-61:out_L", "pw-play-61:out_R"}, {}},
      {"two interfaces of one model told apart by their node names",
       {"USB Audio:out_L", "USB Audio:out_R"}, {"alsa_input.usb-Maker_X-01", "alsa_input.usb-Maker_X-01"},
       Graph({Stereo("USB Audio", "alsa_input.usb-Maker_Y-02"),
              Stereo("USB Audio-47", "alsa_input.usb-Maker_X-01")}),
       "", S::kFound, {"USB Audio-47:out_L", "USB Audio-47:out_R"}, {}},
      {"a client renamed, found by its node name",
       {"Old Name:out_L", "Old Name:out_R"}, {"alsa_input.pci-0", "alsa_input.pci-0"},
       Graph({Stereo("New Name", "alsa_input.pci-0")}), "", S::kFound,
       {"New Name:out_L", "New Name:out_R"}, {}},
      {"absent", lr, {}, Graph({Stereo("other")}), "", S::kAbsent, {}, {}},
      {"a client of the name that lacks the port", {"pw-play:out_C"}, {},
       Graph({Stereo("pw-play")}), "", S::kAbsent, {}, {}},
      {"a longer name is another client", {"tone:out_L"}, {}, Graph({Stereo("tonegen")}), "",
       S::kAbsent, {}, {}},
      {"ports of two clients, each found on its own",
       {"a-1:out_L", "b:out_R"}, {}, Graph({Stereo("b"), Stereo("a-2")}), "", S::kFound,
       {"a-2:out_L", "b:out_R"}, {}},
      {"a twin's restart seen by a client that stayed: its ports carry the number",
       lr, {}, Graph({{Port("pw-play:out_L-64"), Port("pw-play:out_R-65")}, Stereo("other")}), "",
       S::kFound, {"pw-play:out_L-64", "pw-play:out_R-65"}, {}},
      {"one of two clients absent: absent, not ambiguous",
       {"a:out_L", "b:out_R"}, {}, Graph({Stereo("a"), Stereo("a-2")}), "", S::kAbsent, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three results are compared for every row, so a found match must also leave clients empty
    // and an ambiguous one ports empty.
    const GraphMatch m = MatchGraphPorts(c.stored, c.nodes, c.present, c.bound);
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.ports, c.ports);
    EXPECT_EQ(m.clients, c.clients);
  }
}

// Builds the list ResolveChoice picks from: the default entry (-1), the two Studio device entries,
// one graph entry per consecutive pair of ports numbered from device 1, and a last none entry
// (-2).
std::vector<InputEntry> EntriesOf(const std::vector<TSourcePort>& graph) {
  std::vector<InputEntry> entries{{"default", -1}};
  AppendDeviceEntries(entries, "Studio", 0, 4);  // Studio, Studio (3+4)
  int device = 1;
  // Stepping by two while i + 1 is in range pairs each left port with the right port after it and
  // skips an unpaired last port; with the graph below, jack_levels-02, pw-play, pw-play-61 and
  // tone become devices 1 to 4.
  for (std::size_t i = 0; i + 1 < graph.size(); i += 2, ++device) {
    // The entry's text is the client of its left port, so graph entries read like
    // "jack_levels-02".
    InputEntry e{QString::fromStdString(graph[i].client), device};
    e.kind = InputEntry::kGraph;
    e.ports = {graph[i].name, graph[i + 1].name};
    entries.push_back(e);
  }
  InputEntry none{QString(), -2};
  none.kind = InputEntry::kNone;
  entries.push_back(none);
  return entries;
}

TEST(InputChoice, AStoredChoiceResolvesToASourceOrSaysWhyNot) {
  using R = ResolvedChoice::State;
  // pw-play and pw-play-61 are twins, so choices naming either are ambiguous; jack_levels-02 has
  // no twin, so the bare "jack_levels" finds it.
  const auto graph = Graph(
      {Stereo("jack_levels-02"), Stereo("pw-play"), Stereo("pw-play-61"), Stereo("tone")});
  const auto entries = EntriesOf(graph);
  struct Case {
    const char* what;
    StoredChoice stored;
    R state;
    QString found;   // the entry's text, when found
    QString reason;  // otherwise
  };
  // Each reason quotes the stored text, else the stored ports, else "device number N", and an
  // ambiguous one lists the fitting clients in graph order.
  const Case cases[] = {
      {"none on purpose", {-2, "", "", "", ""}, R::kNone, "", ""},
      {"a device by its name", {5, "Studio (3+4)", "", "", ""}, R::kFound, "Studio (3+4)", ""},
      {"an absent device", {1, "Gone Interface", "", "", ""}, R::kAbsent, "",
       "\"Gone Interface\" is not present"},
      {"a number past the list", {7, "", "", "", ""}, R::kAbsent, "",
       "\"device number 7\" is not present"},
      {"a graph entry stored by its ports", {3, "jack_levels", "", "jack_levels:out_L|jack_levels:out_R", ""},
       R::kFound, "jack_levels-02", ""},
      {"a graph entry stored by its text only, from before ports were kept",
       {3, "jack_levels", "", "", ""}, R::kFound, "jack_levels-02", ""},
      {"two players of one name", {4, "pw-play", "", "pw-play:out_L|pw-play:out_R", ""},
       R::kAmbiguous, "",
       "\"pw-play\" is ambiguous: 2 sources fit (pw-play, pw-play-61); choose one in the input "
       "setup"},
      {"two players of one name, stored by text", {4, "pw-play", "", "", ""}, R::kAmbiguous, "",
       "\"pw-play\" is ambiguous: 2 sources fit (pw-play, pw-play-61); choose one in the input "
       "setup"},
      {"ports chosen one by one", {2, "", "tone:out_R|jack_levels-02:out_L", "", ""},
       R::kFound, "tone:out_R|jack_levels-02:out_L", ""},
      {"ports chosen one by one, of a player with a twin",
       {2, "", "pw-play-61:out_R|tone:out_L", "", ""}, R::kAmbiguous, "",
       "\"pw-play-61:out_R|tone:out_L\" is ambiguous: 2 sources fit (pw-play, pw-play-61); "
       "choose one in the input setup"},
      {"stored ports that are not port names", {2, "", "not a port", "", ""}, R::kInvalid, "",
       "the stored ports \"not a port\" are not two port names (client:port)"},
      {"three port names", {2, "", "a:1|b:2|c:3", "", ""}, R::kInvalid, "",
       "the stored ports \"a:1|b:2|c:3\" are not two port names (client:port)"},
      {"an empty port name", {2, "", "a:|b:2", "", ""}, R::kInvalid, "",
       "the stored ports \"a:|b:2\" are not two port names (client:port)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResolvedChoice r = ResolveChoice(c.stored, entries, graph, {});
    EXPECT_EQ(r.state, c.state);
    // Found results are compared by entry text and the other states by reason; a none result is
    // checked on its state alone.
    if (c.state == R::kFound) {
      EXPECT_EQ(r.entry.text, c.found);
    } else if (c.state != R::kNone) {
      EXPECT_EQ(r.reason, c.reason);
    }
  }
  // Ports chosen one by one are recorded as chosen, from their clients' devices.
  const ResolvedChoice oneByOne =
      ResolveChoice({2, "", "tone:out_R|jack_levels-02:out_L", "", ""}, entries, graph, {});
  // The one-by-one entry takes its device from the client of the first stored port: tone is device
  // 4 in EntriesOf, where jack_levels-02 would be 1; the ports keep their stored order, right
  // before left.
  EXPECT_TRUE(oneByOne.entry.oneByOne);
  EXPECT_EQ(oneByOne.entry.device, 4);
  EXPECT_EQ(oneByOne.entry.ports, (std::vector<std::string>{"tone:out_R", "jack_levels-02:out_L"}));
}

}  // namespace
}  // namespace ostrel
