#pragma once
// The alarm's output on a JACK graph: for as long as a sound plays, the program joins the
// graph as a client of its own, "Ostrel alarm", with two output ports connected to the
// chosen client's first two audio input ports (a client with one input port gets both sides
// mixed down). Before and after a sound the client is not there, so the server never wakes
// the program for it. Nothing here starts a server.
//
// The worker thread reads the sound as it plays into a ring of fixed size that JACK's process
// callback takes it from: no lock and no allocation there, and never the whole sound in
// memory. Frames the worker has not brought in time are played as silence.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/audio/AudioSink.h"

namespace ostrel {

class JackSink : public TAudioSink {
 public:
  explicit JackSink(std::string clientName = "Ostrel alarm");

  // Frames the ring between the worker and the process callback holds, and the most the
  // worker reads from the stream at a time.
  static constexpr std::size_t kRingFrames = 32768;
  static constexpr std::size_t kFillFrames = 4096;

  // `deviceId` is a number of WaveOutDevices naming a JACK output.
  bool Play(int deviceId, TSoundStream& sound, const std::atomic<bool>& stop,
            QString* why) override;
  // The server's rate: a JACK graph runs at one rate only. `rate` when no server runs.
  int PlayableRate(int deviceId, int rate) override;

  // Plays to the client named `client`. False with the reason in `why` when nothing could
  // be played: no server, no such client, no audio input ports, or the server refused every
  // connection.
  bool PlayTo(const std::string& client, TSoundStream& sound, const std::atomic<bool>& stop,
              QString* why);

  // The clients that have audio input ports, in the order of their first port, the program's
  // own capture client left out; empty when no server runs. Joins the graph for a moment.
  static std::vector<std::string> InputClients();
  // The server's sample rate; 0 when no server runs. Joins the graph for a moment.
  static int ServerRate();

 private:
  const std::string clientName_;
};

}  // namespace ostrel
