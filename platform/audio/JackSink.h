#pragma once
// The alarm's output on a JACK graph: for as long as a sound plays, the program joins the
// graph as a client of its own, "Ostrel alarm", with two output ports connected to the
// chosen client's first two audio input ports (a client with one input port gets both sides
// mixed down). Before and after a sound the client is not there, so the server never wakes
// the program for it. Nothing here starts a server.
//
// The whole sound is in memory and does not change while it plays, so JACK's process
// callback reads it in place: no lock, no allocation, and nothing that can run dry.

#include <string>
#include <vector>

#include "platform/audio/AudioSink.h"

namespace ostrel {

class JackSink : public TAudioSink {
 public:
  explicit JackSink(std::string clientName = "Ostrel alarm");

  // `deviceId` is a number of WaveOutDevices naming a JACK output.
  bool Play(int deviceId, const TDecodedSound& sound, const std::atomic<bool>& stop) override;
  // The server's rate: a JACK graph runs at one rate only. `rate` when no server runs.
  int PlayableRate(int deviceId, int rate) override;

  // Plays to the client named `client`. False when nothing could be played: no server, no
  // such client, no audio input ports, or the server refused every connection.
  bool PlayTo(const std::string& client, const TDecodedSound& sound,
              const std::atomic<bool>& stop);

  // The clients that have audio input ports, in the order of their first port, the program's
  // own capture client left out; empty when no server runs. Joins the graph for a moment.
  static std::vector<std::string> InputClients();
  // The server's sample rate; 0 when no server runs. Joins the graph for a moment.
  static int ServerRate();

 private:
  const std::string clientName_;
};

}  // namespace ostrel
