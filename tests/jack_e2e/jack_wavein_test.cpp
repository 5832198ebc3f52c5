// The JACK binding on a real JACK server: each test starts its own server on the dummy
// backend (a name of its own, so runs never meet) and the 24-port test client jack_levels,
// then captures through the binding as the capture component would: prepared buffers, data
// notifications, buffers queued again.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/JackWaveIn.h"
#include "platform/audio/WaveFormats.h"

namespace ostrel {
namespace {

constexpr int kRate = 48000;

TWaveFormatEx Pcm16Stereo(int rate) {
  TWaveFormatEx f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = std::uint32_t(rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = std::uint32_t(rate) * 4;
  return f;
}

// Pumps the GUI thread's events until `done` holds; a bound on the wait, not a timing check.
bool PumpUntil(const std::function<bool()>& done, int ms = 15000) {
  QDeadlineTimer limit(ms);
  while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// A JACK server and its clients, started and stopped by this test.
class Graph {
 public:
  explicit Graph(int rate = kRate) : rate_(rate) { StartServer(); }
  ~Graph() {
    for (auto& c : clients_) Stop(*c);
    StopServer();
  }

  // Starts jack_levels as `name` with these amplitudes; true once it is in the graph.
  bool StartClient(const QString& name, const std::vector<int>& amplitudes,
                   const QStringList& options = {}) {
    QStringList args = options;
    args << name;
    for (int a : amplitudes) args << QString::number(a);
    for (int attempt = 0; attempt < 60; ++attempt) {  // while the server comes up
      auto c = std::make_unique<QProcess>();
      c->start(QStringLiteral(JACK_LEVELS), args);
      if (c->waitForReadyRead(5000) && c->readLine().startsWith("ready")) {
        clients_.push_back(std::move(c));
        return true;
      }
      c->waitForFinished(2000);
      // A machine running many JACK servers at once refuses one more for a while.
      if (server_.state() == QProcess::NotRunning) {
        PumpUntil([] { return false; }, 1000);
        StartServer();
      }
      PumpUntil([] { return false; }, 100);
    }
    return false;
  }
  void StopClient(std::size_t i) { Stop(*clients_.at(i)); }
  void StartServer() {
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral("jackd"),
                  {"--no-realtime", "-d", "dummy", "-r", QString::number(rate_), "-p", "256"});
  }
  // The server gets time to end cleanly: one that is killed keeps its place in JACK's
  // registry of servers, which holds only eight.
  void StopServer() { Stop(server_, 60000); }

 private:
  static void Stop(QProcess& p, int patienceMs = 5000) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(patienceMs)) {
      p.kill();
      p.waitForFinished(5000);
    }
  }
  int rate_;
  QProcess server_;
  std::vector<std::unique_ptr<QProcess>> clients_;
};

// Stands for a capture component: keeps four buffers queued and notes the peak of every
// channel in each buffer that comes back.
class Input : public QObject {
 public:
  static constexpr int kBufferBytes = 4 * 512;

  Input(JackWaveIn& table, int device, int first, int channels, const char* name = "",
        TWaveInTable::FloatTap floats = {})
      : table_(table) {
    setObjectName(QString::fromLatin1(name));
    const TWaveFormatEx f = Pcm16Stereo(kRate);
    result = table.waveInOpenChannels(&handle, device, first, channels, &f, this, 0);
    if (result == MMSYSERR_NOERROR && floats) floatTapTaken = table.SetFloatTap(handle, floats);
    Queue();
  }
  // By the ports' full names, at `rate`.
  Input(JackWaveIn& table, const std::vector<std::string>& ports, int rate) : table_(table) {
    const TWaveFormatEx f = Pcm16Stereo(rate);
    result = table.waveInOpenPorts(&handle, ports, &f, this, 0);
    Queue();
  }
  void Queue() {
    if (result != MMSYSERR_NOERROR) return;
    for (auto& b : buffers_) {
      b.header.SetData(b.data.data());
      b.header.dwBufferLength = kBufferBytes;
      table_.waveInPrepareHeader(handle, &b.header, kWaveHdrBaseSize);
      table_.waveInAddBuffer(handle, &b.header, kWaveHdrBaseSize);
    }
    table_.waveInStart(handle);
  }
  ~Input() override {
    if (handle == 0) return;
    table_.waveInReset(handle);
    table_.waveInClose(handle);
  }

  bool event(QEvent* e) override {
    if (e->type() != TWaveInNotifyEvent::EventType()) return QObject::event(e);
    auto* n = static_cast<TWaveInNotifyEvent*>(e);
    if (n->msg != WIM_DATA || !n->header) return true;
    TWaveHdr* h = n->header;
    if (h->dwBytesRecorded == kBufferBytes) {
      const auto* s = reinterpret_cast<const std::int16_t*>(h->Data());
      int l = 0, r = 0;
      for (int i = 0; i < kBufferBytes / 4; ++i) {
        l = std::max(l, int(s[2 * i]));
        r = std::max(r, int(s[2 * i + 1]));
      }
      peaks = {l, r};
      ++full;
    }
    lastAdd = table_.waveInAddBuffer(handle, h, kWaveHdrBaseSize);
    return true;
  }

  HWAVEIN handle = 0;
  MMRESULT result = MMSYSERR_ERROR;
  MMRESULT lastAdd = MMSYSERR_NOERROR;
  std::array<int, 2> peaks{};
  int full = 0;
  bool floatTapTaken = false;

 private:
  struct Buffer {
    TWaveHdr header;
    std::array<std::uint8_t, kBufferBytes> data{};
  };
  JackWaveIn& table_;
  std::array<Buffer, 4> buffers_;
};

int DeviceNamed(JackWaveIn& table, const std::string& name) {
  const int count = int(table.waveInGetNumDevs());
  for (int d = 0; d < count; ++d)
    if (table.DeviceName(d) == name) return d;
  return -1;
}

std::string Text(JackWaveIn& table, MMRESULT code) {
  char text[256] = {};
  table.waveInGetErrorText(code, text, sizeof text);
  return text;
}

class JackBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the first libjack call of the process; each test its own server.
    static int run = 0;
    const std::string server =
        "ostrel_test_" + std::to_string(::getpid()) + "_" + std::to_string(++run);
    ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    graph = std::make_unique<Graph>();
  }
  // The table leaves the graph before the server goes.
  void TearDown() override {
    table.reset();
    graph.reset();
  }
  // A server at another rate in place of the one SetUp started.
  void RestartAt(int rate) {
    graph.reset();
    graph = std::make_unique<Graph>(rate);
  }
  // A table that has joined the server (it tries at most once a second).
  void Join() {
    table = std::make_unique<JackWaveIn>("OstrelTest");
    ASSERT_TRUE(PumpUntil([&] { return table->Available(); }));
  }

  std::unique_ptr<Graph> graph;
  std::unique_ptr<JackWaveIn> table;
};

TEST_F(JackBinding, AClientsChannelsAreItsPortsAndEachPairOpensAtTheServersRateOnly) {
  ASSERT_TRUE(graph->StartClient("levels", {1000, 2000, 3000, 4000, 5000}));
  Join();
  const int device = DeviceNamed(*table, "levels");
  ASSERT_GE(device, 0);
  EXPECT_EQ(DeviceNamed(*table, "OstrelTest"), -1);  // never offers itself
  TWaveInCaps caps{};
  ASSERT_EQ(table->waveInGetDevCaps(device, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.wChannels, 5);
  EXPECT_NE(caps.dwFormats & WAVE_FORMAT_4S16, 0u);
  EXPECT_EQ(table->ServerRate(), std::uint32_t(kRate));

  // The rate the user chose must be the server's; the reason names the server's rate.
  HWAVEIN h = 0;
  const TWaveFormatEx cd = Pcm16Stereo(44100);
  EXPECT_EQ(table->waveInOpen(&h, device, &cd, nullptr, 0), JackWaveIn::kWrongRate);
  EXPECT_EQ(Text(*table, JackWaveIn::kWrongRate),
            "The JACK server runs at 48000 Hz, not at the chosen 44100 Hz.");
  const TWaveFormatEx f = Pcm16Stereo(kRate);
  EXPECT_EQ(table->waveInOpenChannels(&h, device, 4, 2, &f, nullptr, 0), JackWaveIn::kNoSuchPorts);

  Input pair34(*table, device, 2, 2, "Ostrel input 2");
  Input lone5(*table, device, 4, 1, "Ostrel input 3");
  Input pair12(*table, device, 0, 2, "Ostrel input 1");
  ASSERT_EQ(pair34.result, MMSYSERR_NOERROR);
  ASSERT_EQ(lone5.result, MMSYSERR_NOERROR);
  ASSERT_EQ(pair12.result, MMSYSERR_NOERROR);
  EXPECT_TRUE(PumpUntil([&] { return pair34.full > 2 && lone5.full > 2 && pair12.full > 2; }));
  EXPECT_EQ(pair34.peaks, (std::array<int, 2>{3000, 4000}));
  EXPECT_EQ(lone5.peaks, (std::array<int, 2>{5000, 5000}));  // one channel feeds both
  EXPECT_EQ(pair12.peaks, (std::array<int, 2>{1000, 2000}));
}

// The ports' floats reach a float tap as they are, above full scale too, while the 16-bit
// buffers of the same audio are clipped; a mono input's one port feeds both sides.
TEST_F(JackBinding, AFloatTapGetsThePortsSamplesBeforeTheyAreClipped) {
  ASSERT_TRUE(graph->StartClient("hot", {52000, 8192}));
  Join();
  const int device = DeviceNamed(*table, "hot");
  ASSERT_GE(device, 0);
  std::array<float, 2> stereo{}, mono{};
  std::size_t frames = 0;
  auto largest = [](std::array<float, 2>& into) {
    return [&into](const float* s, std::size_t n, bool) {
      for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) into[c] = std::max(into[c], std::fabs(s[2 * i + c]));
    };
  };
  Input pair(*table, device, 0, 2, "Ostrel input 1", [&](const float* s, std::size_t n, bool gap) {
    largest(stereo)(s, n, gap);
    frames += n;
  });
  Input lone(*table, device, 1, 1, "Ostrel input 2", largest(mono));
  ASSERT_EQ(pair.result, MMSYSERR_NOERROR);
  EXPECT_TRUE(pair.floatTapTaken);
  EXPECT_TRUE(PumpUntil([&] { return pair.full > 4 && lone.full > 4 && frames > 4096; }));
  EXPECT_FLOAT_EQ(stereo[0], 52000.0f / 32768.0f);  // +4.0 dBFS
  EXPECT_FLOAT_EQ(stereo[1], 8192.0f / 32768.0f);
  EXPECT_EQ(pair.peaks, (std::array<int, 2>{32767, 8192}));
  EXPECT_EQ(mono, (std::array<float, 2>{8192.0f / 32768.0f, 8192.0f / 32768.0f}));
}

TEST_F(JackBinding, AClientThatGoesAwayFailsOnlyItsInputsWhichOpenAgainWhenItIsBack) {
  ASSERT_TRUE(graph->StartClient("first", {1000, 2000}));
  ASSERT_TRUE(graph->StartClient("second", {3000, 4000}));
  Join();
  const int first = DeviceNamed(*table, "first");
  const int second = DeviceNamed(*table, "second");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    Input a(*table, first, 0, 2);
    Input b(*table, second, 0, 2);
    ASSERT_TRUE(PumpUntil([&] { return a.full > 0 && b.full > 0; }));

    graph->StopClient(0);
    // Its buffers come back, and queueing them again says why.
    ASSERT_TRUE(PumpUntil([&] { return a.lastAdd != MMSYSERR_NOERROR; }));
    EXPECT_EQ(a.lastAdd, JackWaveIn::kClientGone);
    EXPECT_EQ(table->LossReason(a.handle), JackWaveIn::kClientGone);
    EXPECT_EQ(Text(*table, a.lastAdd), "The JACK client went away.");
    const int before = b.full;
    EXPECT_TRUE(PumpUntil([&] { return b.full > before + 2; }));  // the other keeps running
    EXPECT_EQ(b.lastAdd, MMSYSERR_NOERROR);

    // The departed client keeps its number, with no channels while it is away.
    TWaveInCaps caps{};
    ASSERT_EQ(table->waveInGetDevCaps(first, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wChannels, 0);
    Input absent(*table, first, 0, 2);
    EXPECT_EQ(absent.result, JackWaveIn::kClientAbsent);
  }
  ASSERT_TRUE(graph->StartClient("first", {1000, 2000}));
  EXPECT_EQ(DeviceNamed(*table, "first"), first);
  Input again(*table, first, 0, 2);
  ASSERT_EQ(again.result, MMSYSERR_NOERROR);
  EXPECT_TRUE(PumpUntil([&] { return again.full > 1; }));
  EXPECT_EQ(again.peaks, (std::array<int, 2>{1000, 2000}));
}

// An input keeps the very client it was bound to by its instance: a restarted client, also
// one of a restarted server (whose uuids count from the start again), is another instance.
TEST_F(JackBinding, ARestartedClientIsAnotherInstanceAlsoUnderARestartedServer) {
  ASSERT_TRUE(graph->StartClient("levels", {1000, 2000}));
  Join();
  auto instance = [&] {
    for (const TSourcePort& p : table->SourcePorts())
      if (p.client == "levels") return p.instance;
    return std::string();
  };
  const std::string first = instance();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(instance(), first);  // the same while it runs

  graph->StopClient(0);
  ASSERT_TRUE(PumpUntil([&] { return instance().empty(); }));
  ASSERT_TRUE(graph->StartClient("levels", {1000, 2000}));
  ASSERT_TRUE(PumpUntil([&] { return !instance().empty(); }));
  const std::string second = instance();
  EXPECT_NE(second, first);

  graph->StopClient(1);
  graph->StopServer();
  ASSERT_TRUE(PumpUntil([&] { return !table->Available(); }));
  graph->StartServer();
  ASSERT_TRUE(graph->StartClient("levels", {1000, 2000}));
  ASSERT_TRUE(PumpUntil([&] { return !instance().empty(); }));
  const std::string third = instance();
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
}

TEST_F(JackBinding, AServerThatStopsFailsEveryInputWithItsReason) {
  ASSERT_TRUE(graph->StartClient("levels", {1000, 2000, 3000, 4000}));
  Join();
  const int device = DeviceNamed(*table, "levels");
  ASSERT_GE(device, 0);
  Input a(*table, device, 0, 2);
  Input b(*table, device, 2, 2);
  ASSERT_TRUE(PumpUntil([&] { return a.full > 0 && b.full > 0; }));

  graph->StopServer();
  ASSERT_TRUE(
      PumpUntil([&] { return a.lastAdd != MMSYSERR_NOERROR && b.lastAdd != MMSYSERR_NOERROR; }));
  EXPECT_EQ(a.lastAdd, JackWaveIn::kServerStopped);
  EXPECT_EQ(b.lastAdd, JackWaveIn::kServerStopped);
  EXPECT_EQ(table->waveInStart(a.handle), JackWaveIn::kServerStopped);
  // With no server, opening fails at once and says so.
  Input later(*table, device, 0, 2);
  EXPECT_EQ(later.result, JackWaveIn::kNoServer);
  EXPECT_EQ(Text(*table, later.result), "No JACK server is running.");
}

// A studio at 96 kHz: the device runs at the server's rate, the graph's ports are listed with
// the client's identity, and any two ports open by name, neighbours or not.
TEST_F(JackBinding, AServerAt96kHzIsCapturedAtItsRateByPortName) {
  RestartAt(96000);
  ASSERT_TRUE(graph->StartClient("levels", {1000, 2000, 3000, 4000}));
  Join();
  const int device = DeviceNamed(*table, "levels");
  ASSERT_GE(device, 0);
  EXPECT_EQ(table->DeviceRate(device), 96000u);
  const std::vector<TSourcePort> ports = table->SourcePorts();
  std::vector<std::string> names;
  for (const TSourcePort& p : ports) {
    if (p.client == "system") continue;  // the dummy backend's own capture ports
    names.push_back(p.name);
    EXPECT_EQ(p.client, "levels");
    EXPECT_FALSE(p.instance.empty());
    EXPECT_FALSE(p.monitor);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"levels:out_1", "levels:out_2", "levels:out_3",
                                             "levels:out_4"}));
  EXPECT_EQ(table->DeviceOfPort("levels:out_3"), device);

  // The chosen 48 kHz is refused with both rates; the server's opens.
  Input wrong(*table, {"levels:out_4", "levels:out_1"}, 48000);
  EXPECT_EQ(wrong.result, JackWaveIn::kWrongRate);
  EXPECT_EQ(Text(*table, wrong.result), "The JACK server runs at 96000 Hz, not at the chosen 48000 Hz.");
  Input absent(*table, {"levels:out_9", "levels:out_1"}, 96000);
  EXPECT_EQ(absent.result, JackWaveIn::kPortAbsent);
  Input crossed(*table, {"levels:out_4", "levels:out_1"}, 96000);
  ASSERT_EQ(crossed.result, MMSYSERR_NOERROR);
  EXPECT_TRUE(PumpUntil([&] { return crossed.full > 2; }));
  EXPECT_EQ(crossed.peaks, (std::array<int, 2>{4000, 1000}));
}

// Cycles the graph misses are audio the inputs never got: counted for every input that runs.
TEST_F(JackBinding, XrunsOfTheGraphAreCountedAsOverrunsOfTheInputs) {
  ASSERT_TRUE(graph->StartClient("steady", {1000, 2000}));
  ASSERT_TRUE(graph->StartClient("late", {1000}, {"--overrun", "30"}));
  Join();
  const int device = DeviceNamed(*table, "steady");
  ASSERT_GE(device, 0);
  const std::uint64_t before = CaptureStream::TotalOverruns();
  Input a(*table, device, 0, 2);
  ASSERT_EQ(a.result, MMSYSERR_NOERROR);
  EXPECT_TRUE(PumpUntil([&] { return table->Xruns(a.handle) >= 2; }));
  EXPECT_GE(CaptureStream::TotalOverruns() - before, table->Xruns(a.handle));
}

// A client registers its ports one after another: until it has all of them, its first port
// alone would pass for a mono source and feed both meters of a stereo input. The graph offers
// a client only once it has settled, never a part of its ports.
TEST_F(JackBinding, AClientStillRegisteringItsPortsIsNotOfferedInPart) {
  Join();
  QProcess slow;
  slow.start(QStringLiteral(JACK_LEVELS),
             {"--port-pause", "150", "slow", "1000", "2000", "3000", "4000"});
  std::vector<std::size_t> seen;
  const bool listed = PumpUntil(
      [&] {
        std::size_t own = 0;
        for (const TSourcePort& p : table->SourcePorts()) own += p.client == "slow";
        if (seen.empty() || seen.back() != own) seen.push_back(own);
        return own == 4;
      },
      20000);
  slow.terminate();
  slow.waitForFinished(5000);
  EXPECT_TRUE(listed);
  for (std::size_t n : seen) EXPECT_TRUE(n == 0 || n == 4) << n << " of its 4 ports offered";
}

}  // namespace
}  // namespace ostrel
