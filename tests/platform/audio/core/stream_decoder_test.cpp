// The stream decoder module, loaded as the program loads it, on local files the test writes:
// what it delivers is the file's audio at the connection's rate, each channel at its own
// level (a mono stream on both); the end of a stream, a missing file and data that is no
// audio each end the attempt with their reason; a stop ends it quietly, and the reason the
// connection cut an attempt short wins over the error of the interrupted call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/audio/StreamDecoder.h"
#include "platform/audio/StreamDecoderModule.h"

namespace ostrel {
namespace {

// A host that keeps what the attempt delivers; its stop and cut-short answers are the test's.
class RecordingHost final : public StreamAttemptHost {
 public:
  std::function<bool(const RecordingHost&)> stopWhen = [](const RecordingHost&) { return false; };
  bool interrupted = false;
  std::optional<StreamProblem> cutShort;
  std::vector<std::int16_t> stereo;

  bool Stopping() const override { return stopWhen(*this); }
  bool Interrupted() const override { return interrupted || stopWhen(*this); }
  std::optional<StreamProblem> CutShort() override { return cutShort; }
  void Deliver(const std::int16_t* frames, std::size_t count) override {
    stereo.insert(stereo.end(), frames, frames + 2 * count);
  }
  void NowPlaying(std::string) override {}

  std::size_t Frames() const { return stereo.size() / 2; }
  // The largest magnitude of channel `c`, 1.0 at full scale.
  double Peak(int c) const {
    int peak = 0;
    for (std::size_t i = std::size_t(c); i < stereo.size(); i += 2)
      peak = std::max(peak, std::abs(int(stereo[i])));
    return peak / 32768.0;
  }
};

class StreamDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const LoadedStreamDecoder loaded = LoadStreamDecoder(OSTREL_STREAM_DECODER_MODULE);
    ASSERT_NE(loaded.decoder, nullptr) << loaded.error;
    decoder_ = loaded.decoder;
    char folder[] = "/tmp/ostrel_decoder_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // A 16-bit PCM WAV file of `seconds` of a 1 kHz sine at `rate`, channel c at amps[c].
  std::string WriteWav(const char* name, int rate, const std::vector<double>& amps,
                       double seconds) {
    const auto channels = std::uint16_t(amps.size());
    const auto frames = std::uint32_t(rate * seconds);
    std::vector<std::int16_t> samples;
    for (std::uint32_t i = 0; i < frames; ++i)
      for (double amp : amps)
        samples.push_back(std::int16_t(std::lround(
            32767 * amp * std::sin(2 * std::numbers::pi * 1000 * i / rate))));
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    const std::string path = folder_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate) * channels * 2);
    u16(std::uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    return path;
  }

  StreamDecoder* decoder_ = nullptr;
  std::string folder_;
};

TEST_F(StreamDecoderTest, DeliversTheFilesAudioAtTheConnectionsRateChannelByChannel) {
  struct Case {
    const char* what;
    int fileRate;
    std::vector<double> amps;
    int rate;
    double left, right;  // the peaks expected on each delivered channel
  };
  const Case cases[] = {
      {"stereo, resampled up", 44100, {0.5, 0.25}, 48000, 0.5, 0.25},
      {"stereo at its own rate", 48000, {0.25, 0.5}, 48000, 0.25, 0.5},
      {"mono on both channels, resampled down", 48000, {0.5}, 44100, 0.5, 0.5},
  };
  constexpr double kSeconds = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteWav("tone.wav", c.fileRate, c.amps, kSeconds);
    RecordingHost host;
    const StreamProblem end = decoder_->Run(path, c.rate, host);
    // A file ends as a stream whose server closes it.
    EXPECT_EQ(end, (StreamProblem{StreamFault::kEnded, 0}));
    // The resampler may keep its last few frames; nothing is made up.
    const double expected = c.rate * kSeconds;
    EXPECT_LE(double(host.Frames()), expected);
    EXPECT_GE(double(host.Frames()), expected - c.rate / 100.0);
    EXPECT_NEAR(host.Peak(0), c.left, 0.02);
    EXPECT_NEAR(host.Peak(1), c.right, 0.02);
  }
}

TEST_F(StreamDecoderTest, EndsEachFailedAttemptWithItsReason) {
  const std::string noise = folder_ + "/noise.bin";
  {
    std::ofstream out(noise, std::ios::binary);
    std::uint32_t x = 12345;
    for (int i = 0; i < 64 * 1024; ++i) {
      x = x * 1103515245u + 12345u;
      out.put(char(x >> 24));
    }
  }
  struct Case {
    const char* what;
    std::string url;
    StreamFault fault;
  };
  const Case cases[] = {
      {"a file that is not there", folder_ + "/missing.mp3", StreamFault::kNoFile},
      {"bytes that are no audio", noise, StreamFault::kUndecodable},
      {"an address that is not valid", "http://", StreamFault::kBadAddress},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    EXPECT_EQ(decoder_->Run(c.url, 48000, host).fault, c.fault) << c.what;
    EXPECT_EQ(host.Frames(), 0u) << c.what;
  }
}

TEST_F(StreamDecoderTest, AStopEndsTheAttemptQuietlyBeforeTheStreamEnds) {
  const std::string path = WriteWav("long.wav", 48000, {0.5, 0.5}, 2.0);
  RecordingHost host;
  host.stopWhen = [](const RecordingHost& h) { return h.Frames() > 0; };
  EXPECT_EQ(decoder_->Run(path, 48000, host), StreamProblem{});
  EXPECT_GT(host.Frames(), 0u);
  EXPECT_LT(host.Frames(), 48000u);
}

TEST_F(StreamDecoderTest, TheReasonForCuttingAnAttemptShortWinsOverTheInterruptedCall) {
  const std::string path = WriteWav("tone.wav", 48000, {0.5, 0.5}, 1.0);
  RecordingHost host;
  host.interrupted = true;
  host.cutShort = StreamProblem{StreamFault::kNoAudio, 0};
  EXPECT_EQ(decoder_->Run(path, 48000, host), *host.cutShort);
  EXPECT_EQ(host.Frames(), 0u);
}

TEST(StreamDecoderModuleTest, RefusesAProgramBuiltForAnotherInterface) {
  void* module = dlopen(OSTREL_STREAM_DECODER_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto entry = reinterpret_cast<StreamDecoderEntry>(dlsym(module, kStreamDecoderEntry));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(kStreamDecoderInterface + 1), nullptr);
  EXPECT_NE(entry(kStreamDecoderInterface), nullptr);
  dlclose(module);
}

}  // namespace
}  // namespace ostrel
