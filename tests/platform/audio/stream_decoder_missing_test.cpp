// Without the stream decoder module (or FFmpeg under it), a stream's input is lost with a
// reason that says so and names what did not load; nothing crashes, and an input of another
// stream started meanwhile is refused with the same reason rather than hanging. Every load
// that fails says which file and why. (This program never loads the module: the loader keeps
// the first module that loads, so its failures are tested apart from the decoding tests.)
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <cstdlib>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

#include "platform/audio/StreamDecoderModule.h"
#include "platform/audio/StreamHealth.h"
#include "platform/audio/StreamWaveIn.h"
#include "platform/audio/WaveFormats.h"

namespace ostrel {
namespace {

std::string TempFolder() {
  char folder[] = "/tmp/ostrel_nodecoder_XXXXXX";
  return mkdtemp(folder) ? folder : "";
}

TEST(StreamDecoderMissing, EveryFailedLoadNamesTheFileAndWhy) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string text = folder + "/text.so";
  std::ofstream(text) << "not a shared object\n";
  struct Case {
    std::string path;
    const char* why;  // a part of the reason
  };
  const Case cases[] = {
      {folder + "/missing.so", "No such file"},
      {text, "file too short"},
      // A shared object, but not the decoder: it lacks the entry point.
      {"libm.so.6", "not a stream decoder module"},
  };
  for (const Case& c : cases) {
    const LoadedStreamDecoder loaded = LoadStreamDecoder(c.path);
    EXPECT_EQ(loaded.decoder, nullptr) << c.path;
    EXPECT_NE(loaded.error.find(c.path), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find(c.why), std::string::npos) << loaded.error;
    EXPECT_EQ(StreamDecoderLoadError(), loaded.error);
    EXPECT_EQ(StreamProblemText({StreamFault::kNoDecoder, 0}),
              "network streams need FFmpeg's libraries: " + loaded.error);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

// Starts `handle` until it is refused (at once, or once its connection failed); its code.
MMRESULT StartUntilRefused(StreamWaveIn& streams, HWAVEIN handle) {
  MMRESULT code = streams.waveInStart(handle);
  QElapsedTimer waited;
  waited.start();
  while (code == MMSYSERR_NOERROR && waited.elapsed() < 20000) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    code = streams.waveInStart(handle);
  }
  return code;
}

TEST(StreamDecoderMissing, TheStreamsInputIsLostWithAPlainReason) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string missing = folder + "/no-decoder.so";
  ASSERT_EQ(setenv(kStreamDecoderVariable, missing.c_str(), 1), 0);
  StreamWaveIn streams;
  streams.SetStreams({{"Radio 1", "http://127.0.0.1:9/radio1.mp3"},
                      {"Radio 2", "http://127.0.0.1:9/radio2.mp3"}});
  TWaveFormatEx format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 48000 * 4;
  QObject target;
  HWAVEIN first = 0;
  ASSERT_EQ(streams.waveInOpen(&first, 0, &format, &target, 0), MMSYSERR_NOERROR);
  // Started while still connecting, or refused at once: either way it ends lost, with the
  // reason as its result code.
  MMRESULT code = StartUntilRefused(streams, first);
  ASSERT_EQ(StreamProblemOfCode(code).fault, StreamFault::kNoDecoder) << code;
  char text[512] = {};
  ASSERT_EQ(streams.waveInGetErrorText(code, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_EQ(std::string(text), "Network streams need FFmpeg's libraries: " + missing +
                                   ": cannot open shared object file: No such file or "
                                   "directory.");

  // The other stream's connection fails the same way and says so as well.
  HWAVEIN second = 0;
  ASSERT_EQ(streams.waveInOpen(&second, 1, &format, &target, 0), MMSYSERR_NOERROR);
  code = StartUntilRefused(streams, second);
  EXPECT_EQ(StreamProblemOfCode(code).fault, StreamFault::kNoDecoder) << code;
  streams.waveInReset(first);
  streams.waveInReset(second);
  EXPECT_EQ(streams.waveInClose(first), MMSYSERR_NOERROR);
  EXPECT_EQ(streams.waveInClose(second), MMSYSERR_NOERROR);
  unsetenv(kStreamDecoderVariable);
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
}  // namespace ostrel
