#pragma once
// How JACK port names map onto the devices the input lists offer. A port is named
// "client:port"; the client's name is everything before the first colon (port names may
// hold more colons, client names never do). A client's channels are its audio output ports
// in the order the server lists them, which is the order the client registered them.

#include <string>
#include <string_view>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace ostrel {
struct TSourcePort;
}

namespace ostrel::jack_names {

// The full names of the graph's audio ports with all of `flags` (JackPortIsOutput,
// JackPortIsInput), in the server's order, as `client` sees them.
std::vector<std::string> AudioPorts(jack_client_t* client, unsigned long flags);

// The client part of a full port name; empty when the name has no colon.
std::string_view ClientOf(std::string_view port);

// The clients owning `ports`, each once, in the order of their first port; `self` (the
// program's own client) is left out.
std::vector<std::string> Clients(const std::vector<std::string>& ports, std::string_view self);

// The ports of `client` among `ports`, in their order. A client whose name starts another
// client's name ("tone" and "tonegen") does not take that client's ports.
std::vector<std::string> PortsOf(const std::vector<std::string>& ports, std::string_view client);

// Fills what the server tells of `port` beyond its name: the stable node name and the
// description PipeWire gives its sources, and whether it monitors an output.
void Describe(jack_port_t* port, TSourcePort& out);

}  // namespace ostrel::jack_names
