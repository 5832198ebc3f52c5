#pragma once
// The wave-in operations on a JACK graph, through libjack (jackd2, or PipeWire's JACK
// library). The program joins the graph as one client, "Ostrel", with one input port per
// channel it captures: the pair of input k is in_(2k-1) and in_(2k). Every other client with
// audio output ports is a device, named by its client name, with one channel per port.
// Opening a device's channels connects the client's ports to the pair's input ports, by
// port name.
//
// Devices keep their numbers for the life of the table: a client that joins later is added
// at the end, one that leaves keeps its number (with no channels) so that an input opened on
// it still means the same client.
//
// Threads: the table's operations run on the GUI thread (a capture thread may re-queue
// buffers). JACK's process callback only converts the input ports' floats and hands them to
// the inputs' CaptureStreams; JACK's notification thread only sets flags, notes ports that
// went away and posts work to the GUI thread (it takes no lock that the GUI thread holds
// across a call into JACK). Nothing here starts a server or waits for one: with no server running
// every open fails at once with its reason.
//
// Losses: when a source client's ports go away (the client quit or restarts) the inputs fed
// by it fail, and when the server stops every input fails; their owners see a lost device
// with its reason. Opening again once the client or server is back makes the connections
// afresh, by port name.

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/WaveInBinding.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace ostrel {

struct JackStream;

class JackWaveIn : public WaveInBinding {
 public:
  static constexpr int kPairs = 12;
  static constexpr int kPorts = 2 * kPairs;  // in_1 .. in_24
  // Handles of this table start here, far above any other binding's.
  static constexpr HWAVEIN kHandleBase = HWAVEIN(1) << (sizeof(HWAVEIN) * 8 - 2);
  // A client whose ports changed this recently is not offered as a source yet.
  static constexpr std::int64_t kSettleMs = 500;

  // Result codes of the JACK binding.
  static constexpr MMRESULT kNoServer = 1100;       // no JACK server is running
  static constexpr MMRESULT kWrongRate = 1101;      // the server runs at another rate
  static constexpr MMRESULT kClientAbsent = 1102;   // the client is not in the graph now
  static constexpr MMRESULT kNoSuchPorts = 1103;    // the client lacks the channels asked for
  static constexpr MMRESULT kNoFreePair = 1104;     // all twelve pairs of ports are in use
  static constexpr MMRESULT kServerStopped = 1105;  // reason of a loss: the server stopped
  static constexpr MMRESULT kClientGone = 1106;     // reason of a loss: the client went away
  static constexpr MMRESULT kConnectFailed = 1107;  // the server refused a connection
  static constexpr MMRESULT kRateChanged = 1108;    // reason of a loss: the server's rate changed
  static constexpr MMRESULT kPortAbsent = 1109;     // a port asked for by name is not there
  static constexpr MMRESULT kWrongPort = 1110;      // reason of a loss: linked to another port

  // `clientName` is the name the program asks for in the graph.
  explicit JackWaveIn(std::string clientName = "Ostrel");
  ~JackWaveIn() override;

  // True while the program is a client of a running server. Tries to join when it is not,
  // at most once a second, never starting a server.
  bool Available();
  // The server's sample rate; 0 when no server runs.
  std::uint32_t ServerRate();
  // Why a failed input failed (kServerStopped, kClientGone), 0 while it runs.
  MMRESULT LossReason(HWAVEIN handle) const;

  std::uint32_t waveInGetNumDevs() override;
  MMRESULT waveInGetDevCaps(int device, TWaveInCaps* caps, std::uint32_t size) override;
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, std::uint32_t size) override;
  std::string DeviceName(int device) override;
  std::uint32_t DeviceRate(int device) override;
  // Every device is a graph client.
  TDeviceDetails DeviceDetails(int device) override;
  std::vector<TSourcePort> SourcePorts() override;
  MMRESULT waveInOpenPorts(HWAVEIN* handle, const std::vector<std::string>& ports,
                           const TWaveFormatEx* format, QObject* target,
                           std::uint32_t flags) override;
  int DeviceOfPort(const std::string& port) override;
  MMRESULT waveInOpen(HWAVEIN* handle, int device, const TWaveFormatEx* format, QObject* target,
                      std::uint32_t flags) override;
  MMRESULT waveInOpenChannels(HWAVEIN* handle, int device, int firstChannel, int channels,
                              const TWaveFormatEx* format, QObject* target,
                              std::uint32_t flags) override;

  // Cycles the graph missed while the input ran (each also counts as an overrun of its
  // capture stream); 0 for an unknown handle.
  std::uint64_t Xruns(HWAVEIN handle) const;

  // ---- JACK's threads (public for the C callbacks only) -----------------------------------
  int Process(std::uint32_t frames);
  void ServerGone();
  void PortsChanged(std::uint32_t port, bool registered);
  void ClientChanged(const char* name);
  void RateChanged(std::uint32_t rate);
  void Xrun();

 protected:
  // An input whose source or server went away (the process cycle failed it).
  bool DeviceLost(const BindingStream& s) const override;
  // JACK's ports carry floats: the loudness is measured from them, above full scale too.
  bool DeliversFloats() const override { return true; }
  MMRESULT StartStream(BindingStream& s) override;
  // Halts the input once the process cycle that may be feeding it has ended.
  MMRESULT HaltStream(BindingStream& s) override;
  // Frees the input's pair of ports and unlinks its sources.
  void ReleaseStream(BindingStream& s) override;

 private:
  using Stream = JackStream;

  bool Join();
  void Leave();
  // The current audio output ports of the graph, as full names.
  std::vector<std::string> OutputPorts();
  void RefreshDevices();
  Stream* Find(HWAVEIN handle) const;
  // Waits until a process cycle that may have seen the old state has ended.
  void WaitForCycle();
  MMRESULT Connect(Stream& s);
  // kWrongRate (noting the rate asked for, for its text) unless `format` has the server's.
  MMRESULT CheckRate(const TWaveFormatEx& format);
  // GUI thread: fails the inputs opened for a rate the server no longer runs at.
  void CheckRate();
  int DeviceOfPortLocked(const std::string& port) const;
  // Notes the graph's ports per client, and when each client's set last changed.
  void Observe(const std::vector<std::string>& ports);
  // Whether the input's port is linked to other ports but not to its chosen source.
  bool WrongConnection(const Stream& s, int channel) const;
  MMRESULT OpenSources(HWAVEIN* handle, int device, const std::vector<std::string>& sources,
                       const TWaveFormatEx& format, QObject* target, std::uint32_t flags);
  void Disconnect(Stream& s);
  // GUI thread: fails inputs whose source ports went away, forgets a dead server.
  void CheckGraph();
  int PairFor(QObject* target) const;

  const std::string clientName_;
  jack_client_t* client_ = nullptr;
  std::atomic<bool> serverGone_{false};
  std::atomic<bool> checkPending_{false};
  // Taken by the GUI thread to change the pairs and by JACK's notification thread to fail
  // them when the server stops; never by the process callback.
  std::mutex pairsMutex_;
  // Ports the server reported unregistered since the GUI thread last looked.
  std::mutex goneMutex_;
  std::vector<jack_port_t*> gonePorts_;
  // Clients registered or unregistered under each name, as the servers told, for
  // SourcePorts' instances; taken by JACK's notification thread, never across a JACK call.
  std::mutex clientsMutex_;
  std::map<std::string, std::uint64_t, std::less<>> clientChanges_;
  // Each client's ports as last seen, and since when they are so (GUI thread, under mutex_).
  struct Observed {
    std::vector<std::string> ports;
    std::int64_t since = 0;
  };
  std::map<std::string, Observed, std::less<>> observed_;
  bool observedOnce_ = false;
  std::uint64_t joins_ = 0;  // servers joined
  std::int64_t lastTryMs_ = -1000000;
  std::uint32_t rate_ = 0;
  std::uint32_t askedRate_ = 0;  // of the last open refused for its rate
  std::uint32_t oldRate_ = 0;    // before the server's last change of rate
  std::atomic<std::uint32_t> serverRate_{0};  // as JACK's notification thread last heard it
  std::vector<std::string> devices_;  // client names, grow-only

  // Shared with the process callback.
  std::array<std::atomic<jack_port_t*>, kPorts> ports_{};
  std::array<std::atomic<Stream*>, kPairs> pairs_{};
  std::atomic<std::uint64_t> cycle_{0};  // odd while a process cycle runs
  // The process thread's own: where the last cycle started and how long it was.
  std::uint32_t lastCycleStart_ = 0;
  std::uint32_t lastCycleFrames_ = 0;
  std::atomic<bool> xrunTold_{false};  // jackd told of an xrun since the last cycle

  // Lives on the GUI thread; JACK's notification thread posts graph changes to it.
  std::unique_ptr<QObject> guiSide_;
};

}  // namespace ostrel
