// Which JACK ports make which device: a client is everything before the first colon of a
// port's name, its channels are its ports in the server's order, and the program's own
// client is never offered.
#include "platform/audio/JackPortNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

using Names = std::vector<std::string>;

// The ports of a graph as a server lists them: clients interleaved, one whose name starts
// another's, spaces in names (PipeWire's nodes), colons inside port names.
const Names kGraph = {
    "system:capture_1",
    "tone:out_1",
    "tonegen:out_1",
    "Built-in Audio Analog Stereo:capture_FL",
    "tone:out_2",
    "tonegen:out_2",
    "Ostrel:in_1",
    "Built-in Audio Analog Stereo:capture_FR",
    "a2j:Midi Through [14] (capture): Midi Through Port-0",
    "tonegen:out_3",
    "system:capture_2",
};

TEST(JackPortNames, ClientsInOrderOfTheirFirstPortWithoutTheProgramItself) {
  EXPECT_EQ(jack_names::Clients(kGraph, "Ostrel"),
            (Names{"system", "tone", "tonegen", "Built-in Audio Analog Stereo", "a2j"}));
  EXPECT_EQ(jack_names::Clients({"nocolon", ":out_1"}, "Ostrel"), Names{});
}

TEST(JackPortNames, PortsOfAClientAreItsOwnInTheServersOrder) {
  struct Case {
    const char* client;
    Names ports;
  };
  const Case cases[] = {
      {"tone", {"tone:out_1", "tone:out_2"}},  // not tonegen's
      {"tonegen", {"tonegen:out_1", "tonegen:out_2", "tonegen:out_3"}},
      {"system", {"system:capture_1", "system:capture_2"}},
      {"Built-in Audio Analog Stereo",
       {"Built-in Audio Analog Stereo:capture_FL", "Built-in Audio Analog Stereo:capture_FR"}},
      {"a2j", {"a2j:Midi Through [14] (capture): Midi Through Port-0"}},
      {"ton", {}},  // a prefix of a client is no client
      {"", {}},
      {"absent", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(jack_names::PortsOf(kGraph, c.client), c.ports) << c.client;
}

}  // namespace
}  // namespace ostrel
