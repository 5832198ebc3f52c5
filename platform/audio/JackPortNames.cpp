#include "platform/audio/JackPortNames.h"

#include <jack/jack.h>
#include <jack/metadata.h>

#include <algorithm>
#include <cstdlib>

#include "platform/audio/WaveInTable.h"

namespace ostrel::jack_names {

std::vector<std::string> AudioPorts(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
  if (!ports) return names;
  for (const char** p = ports; *p; ++p) names.emplace_back(*p);
  jack_free(ports);
  return names;
}

std::string_view ClientOf(std::string_view port) {
  const auto colon = port.find(':');
  return colon == std::string_view::npos ? std::string_view{} : port.substr(0, colon);
}

std::vector<std::string> Clients(const std::vector<std::string>& ports, std::string_view self) {
  std::vector<std::string> clients;
  for (const std::string& port : ports) {
    const std::string_view client = ClientOf(port);
    if (client.empty() || client == self) continue;
    if (std::find(clients.begin(), clients.end(), client) == clients.end())
      clients.emplace_back(client);
  }
  return clients;
}

std::vector<std::string> PortsOf(const std::vector<std::string>& ports, std::string_view client) {
  std::vector<std::string> own;
  if (client.empty()) return own;
  for (const std::string& port : ports)
    if (ClientOf(port) == client) own.push_back(port);
  return own;
}

void Describe(jack_port_t* port, TSourcePort& out) {
  const std::string_view shortName = jack_port_short_name(port);
  out.monitor = shortName.substr(0, 8) == "monitor_";
  // PipeWire gives each port the aliases "<node>:output_0" and "<node>:output_FL", where
  // <node> is the node's description or name: what its JACK client is called before the
  // instance number and the application's prefix. Under jackd a port has no alias, or the
  // hardware's. The buffers start empty: a port without aliases may leave them untouched
  // and still answer 1.
  const int size = jack_port_name_size();
  std::string a(std::size_t(size), '\0'), b(std::size_t(size), '\0');
  char* aliases[2] = {a.data(), b.data()};
  const int count = jack_port_get_aliases(port, aliases);
  for (int i = 0; i < count && i < 2 && out.node.empty(); ++i) {
    const std::string_view node = ClientOf(aliases[i]);
    if (!node.empty()) out.node = std::string(node);
  }
  char* value = nullptr;
  char* type = nullptr;
  const jack_uuid_t uuid = jack_port_uuid(port);
  if (jack_get_property(uuid, JACK_METADATA_PRETTY_NAME, &value, &type) == 0 && value) {
    out.description = value;
  }
  if (value) jack_free(value);
  if (type) jack_free(type);
}

}  // namespace ostrel::jack_names
