#include "platform/audio/JackPortNames.h"

#include <jack/jack.h>

#include <algorithm>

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

}  // namespace ostrel::jack_names
