// The alarm player on an output device that takes one sample rate only: PortAudio's JACK
// device of a private JACK server (dummy backend, no sound card) at 48000 Hz. A 22050 Hz
// alarm file must still play to its end there, converted on the way. A program of its own:
// the server must be up before PortAudio starts, and PortAudio starts once per process.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../silence/audio_test_files.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PortAudioSink.h"
#include "platform/audio/PortAudioSystem.h"
#include "platform/audio/WaveOutDevices.h"

namespace ostrel {
namespace {

constexpr int kServerRate = 48000;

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

int JackOutput() {
  for (int i = 0; i < WaveOutDevices::Count(); ++i)
    if (WaveOutDevices::Name(i) == "system") return i;
  return -2;
}

TEST_F(AlarmPlayerJackE2E, AFileAtAnotherRatePlaysToItsEndOnTheServersRate) {
  ASSERT_EQ(setupError, "");
  const int device = JackOutput();
  ASSERT_GE(device, 0) << "PortAudio lists no JACK output";
  PortAudioSink sink;
  // The device refuses the file's rate and names the one it takes.
  EXPECT_EQ(sink.PlayableRate(device, 22050), kServerRate);
  EXPECT_EQ(sink.PlayableRate(device, kServerRate), kServerRate);

  const QString wav = dir->filePath("bell.wav");
  std::vector<short> samples(22050 / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = short(i % 50 < 25 ? 8000 : -8000);
  ASSERT_TRUE(test::WriteWav(wav, 1, 22050, samples));
  TMMAudioPlayer player;
  int stops = 0;
  player.OnStop = [&stops] { ++stops; };
  player.SetFileName(wav);
  player.SetDeviceID(device);
  player.Play();
  ASSERT_TRUE(test::PumpUntil([&] { return !player.Playing(); }));
  EXPECT_EQ(stops, 1);  // a refused stream would end without a stop event
}

}  // namespace
}  // namespace ostrel
