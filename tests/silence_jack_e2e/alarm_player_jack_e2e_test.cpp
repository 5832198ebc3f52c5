// The alarm player on the JACK outputs of a private JACK server (dummy backend, no sound
// card) at 48000 Hz, which take that rate only: a 22050 Hz alarm file must still play to its
// end there, converted on the way, through a client of the program's own that is in the
// graph only while the sound plays. PortAudio, started while the server runs, must stay out
// of the graph. A program of its own: the server must be up before PortAudio starts, and
// PortAudio starts once per process.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../silence/audio_test_files.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/JackSink.h"
#include "platform/audio/PortAudioSystem.h"
#include "platform/audio/WaveOutDevices.h"

namespace ostrel {
namespace {

constexpr int kServerRate = 48000;

// The graph's ports as jack_lsp lists them, with their connections ("   other:port" lines
// under each port) when `connections`.
QString JackLsp(bool connections) {
  QProcess lsp;
  lsp.start("jack_lsp", connections ? QStringList{"-c"} : QStringList{});
  lsp.waitForFinished(5000);
  return QString::fromLocal8Bit(lsp.readAllStandardOutput());
}

// Whether jack_lsp -c shows `port` connected to `other`.
bool Connected(const QString& graph, const QString& port, const QString& other) {
  const QStringList lines = graph.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i] != port) continue;
    for (int j = i + 1; j < lines.size() && lines[j].startsWith(' '); ++j)
      if (lines[j].trimmed() == other) return true;
  }
  return false;
}

// A 22050 Hz alarm file of `frames` frames: a 441 Hz sine of amplitude 8000 on the left, the
// same or silence on the right.
QString WriteBell(const QString& path, int frames, bool rightSilent = false) {
  std::vector<short> samples(2 * std::size_t(frames), 0);
  for (int i = 0; i < frames; ++i) {
    const auto v = short(std::lround(8000 * std::sin(2 * M_PI * 441 * i / 22050.0)));
    samples[2 * std::size_t(i)] = v;
    samples[2 * std::size_t(i) + 1] = rightSilent ? short(0) : v;
  }
  return test::WriteWav(path, 2, 22050, samples) ? path : QString();
}

int OutputNamed(const QString& name) {
  for (int i = 0; i < WaveOutDevices::Count(); ++i)
    if (WaveOutDevices::Name(i) == name) return i;
  return -2;
}

// A JACK client of the test's own with one audio input port: an output to play to that keeps
// what reaches it.
class Recorder {
 public:
  static constexpr std::size_t kCapacity = 10 * kServerRate;
  Recorder() : samples_(kCapacity, 0.0f) {
    client_ = jack_client_open("recorder", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Recorder() {
    if (client_) jack_client_close(client_);
  }
  bool Running() const { return client_ != nullptr; }
  // What has arrived so far (read once playing has ended).
  std::vector<float> Samples() const {
    return {samples_.begin(), samples_.begin() + std::ptrdiff_t(count_.load())};
  }

 private:
  static int Process(jack_nframes_t n, void* self) {
    auto* r = static_cast<Recorder*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(r->port_, n));
    const std::size_t at = r->count_.load(std::memory_order_relaxed);
    const std::size_t take = std::min<std::size_t>(n, kCapacity - at);
    std::copy(in, in + take, r->samples_.begin() + std::ptrdiff_t(at));
    r->count_.store(at + take, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<float> samples_;
  std::atomic<std::size_t> count_{0};
};

class AlarmPlayerJackE2E : public ::testing::Test {
 protected:
  static inline QTemporaryDir* dir = nullptr;
  static inline QProcess* jackd = nullptr;
  // Why the server is not there to play on; empty when it is. A failure in the suite's set-up
  // would only show as skipped tests, so the test itself fails with this.
  static inline std::string setupError;

  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    // A server of our own that no other test run meets, and no server started behind our back.
    const QByteArray name = "ostrel_alarm_" + QByteArray::number(qint64(::getpid()));
    ::setenv("JACK_DEFAULT_SERVER", name.constData(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    // ALSA sees one silent device only, so its scan stays quiet.
    QFile conf(dir->filePath("asound.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Text));
    conf.write("pcm.!default { type null }\n");
    conf.close();
    ::setenv("ALSA_CONFIG_PATH", QFile::encodeName(conf.fileName()).constData(), 1);

    jackd = new QProcess;
    jackd->setProgram("jackd");
    jackd->setArguments({"-n", QString::fromLatin1(name), "-d", "dummy", "-r",
                         QString::number(kServerRate), "-p", "512"});
    jackd->setStandardOutputFile(QProcess::nullDevice());
    jackd->setStandardErrorFile(dir->filePath("jackd.log"));
    jackd->start();
    if (!jackd->waitForStarted(10000)) {
      setupError = "jackd could not be started";
      return;
    }
    // Ready once a client can list its ports.
    QDeadlineTimer deadline(20000);
    bool ready = false;
    while (!ready && !deadline.hasExpired() && jackd->state() == QProcess::Running) {
      QProcess lsp;
      lsp.start("jack_lsp", {});
      ready = lsp.waitForFinished(5000) && lsp.exitCode() == 0 &&
              lsp.readAllStandardOutput().contains("system:playback_1");
      if (!ready) QThread::msleep(100);
    }
    if (!ready)
      setupError = "the JACK server did not come up: " +
                   test::ReadBytes(dir->filePath("jackd.log")).toStdString();
    else if (!PortAudioSystem::Acquire())
      setupError = "PortAudio did not start";
  }
  static void TearDownTestSuite() {
    if (jackd) {
      jackd->terminate();
      if (!jackd->waitForFinished(5000)) jackd->kill();
      jackd->waitForFinished(5000);
      delete jackd;
      jackd = nullptr;
    }
    delete dir;
    dir = nullptr;
  }
};

TEST_F(AlarmPlayerJackE2E, PortAudioStaysOutOfTheGraphAndJackClientsFollowItsDevices) {
  ASSERT_EQ(setupError, "");
  // PortAudio started (in the set-up) with the server running, yet it is not in the graph
  // (its client has no ports, so it is looked up by name), and no port but the server's is.
  jack_client_t* watcher = jack_client_open("watcher", JackNoStartServer, nullptr);
  ASSERT_NE(watcher, nullptr);
  char* portAudio = jack_get_uuid_for_client_name(watcher, "PortAudio");
  EXPECT_EQ(portAudio, nullptr) << "PortAudio joined the graph";
  if (portAudio) jack_free(portAudio);
  jack_client_close(watcher);
  const QStringList ports = JackLsp(false).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(ports.isEmpty());
  for (const QString& port : ports) EXPECT_TRUE(port.startsWith("system:")) << port.toStdString();
  // PortAudio's own outputs (ALSA's) come first; the server's "system" client follows them.
  const int system = OutputNamed("system");
  ASSERT_GE(system, 1) << "no JACK output after PortAudio's";
  EXPECT_GE(WaveOutDevices::PaDevice(0), 0);
  EXPECT_EQ(WaveOutDevices::PaDevice(system), -1);
  EXPECT_EQ(WaveOutDevices::JackClient(system), "system");
  EXPECT_EQ(WaveOutDevices::JackClient(0), "");
}

TEST_F(AlarmPlayerJackE2E, AFileAtAnotherRatePlaysToItsEndOnTheServersRateThroughOurOwnClient) {
  ASSERT_EQ(setupError, "");
  const int device = OutputNamed("system");
  ASSERT_GE(device, 0) << "no JACK output \"system\"";
  // The graph runs at one rate, which the sound is converted to.
  JackSink sink;
  EXPECT_EQ(sink.PlayableRate(device, 22050), kServerRate);

  const QString wav = WriteBell(dir->filePath("bell.wav"), 22050);  // one second
  ASSERT_FALSE(wav.isEmpty());
  TMMAudioPlayer player;
  int stops = 0;
  player.OnStop = [&stops] { ++stops; };
  player.SetFileName(wav);
  player.SetDeviceID(device);
  player.Play();
  // While it plays, the alarm's client feeds the first two playback ports.
  bool connected = false;
  ASSERT_TRUE(test::PumpUntil([&] {
    const QString graph = JackLsp(true);
    connected = connected ||
                (Connected(graph, "Ostrel alarm:out_1", "system:playback_1") &&
                 Connected(graph, "Ostrel alarm:out_2", "system:playback_2"));
    return !player.Playing();
  }));
  EXPECT_TRUE(connected);
  EXPECT_EQ(stops, 1);  // a sound that could not be played would end without a stop event
  // Once the sound has played the client is gone: the server wakes nothing of ours for it.
  EXPECT_FALSE(JackLsp(false).contains("Ostrel alarm"));
}

TEST_F(AlarmPlayerJackE2E, AClientWithOneInputGetsTheWholeSoundMixedDownAndStopEndsItEarly) {
  ASSERT_EQ(setupError, "");
  Recorder recorder;
  ASSERT_TRUE(recorder.Running());
  const int device = OutputNamed("recorder");
  ASSERT_GE(device, 0) << "no JACK output \"recorder\"";
  const QString wav = WriteBell(dir->filePath("short.wav"), 22050 / 4, true);
  ASSERT_FALSE(wav.isEmpty());
  TMMAudioPlayer player;
  int stops = 0;
  player.OnStop = [&stops] { ++stops; };
  player.SetFileName(wav);
  player.SetDeviceID(device);
  player.Play();
  ASSERT_TRUE(test::PumpUntil([&] { return !player.Playing(); }));
  EXPECT_EQ(stops, 1);
  // A quarter of a second at the server's rate, from its first sound to its last, at half the
  // left side's level (the right one is silent): nothing cut at either end, no gap between.
  const std::vector<float> got = recorder.Samples();
  auto loud = [](float v) { return std::fabs(v) > 0.01f; };
  const auto first = std::find_if(got.begin(), got.end(), loud);
  const auto last = std::find_if(got.rbegin(), got.rend(), loud);
  ASSERT_NE(first, got.end()) << "nothing reached the client";
  const auto span = std::distance(first, last.base());
  EXPECT_NEAR(double(span), kServerRate / 4.0, 50.0);
  const double level = 4000.0 / 32768.0;
  for (auto w = first; std::distance(w, last.base()) >= 480; w += 480) {  // 10 ms windows
    double sum = 0;
    for (auto v = w; v != w + 480; ++v) sum += double(*v) * *v;
    EXPECT_NEAR(std::sqrt(sum / 480), level / std::sqrt(2.0), 0.01)
        << "at frame " << std::distance(first, w);
  }

  // A long sound stopped once it is heard ends at once, with its stop event.
  const QString longWav = WriteBell(dir->filePath("long.wav"), 22050 * 8, true);
  ASSERT_FALSE(longWav.isEmpty());
  const std::size_t before = recorder.Samples().size();
  player.SetFileName(longWav);
  player.Play();
  ASSERT_TRUE(test::PumpUntil([&] {
    const auto now = recorder.Samples();
    return std::any_of(now.begin() + std::ptrdiff_t(before), now.end(), loud);
  }));
  player.Stop();
  ASSERT_TRUE(test::PumpUntil([&] { return !player.Playing(); }));
  EXPECT_EQ(stops, 2);
  EXPECT_FALSE(JackLsp(false).contains("Ostrel alarm"));
}

}  // namespace
}  // namespace ostrel
