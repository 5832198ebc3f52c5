// The alarm sound player with a recording output: what reaches the device, when it plays,
// that unusable files and devices play nothing without an end event but with a reason, and
// that a sound is read as it plays, never held whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "audio_test_files.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/FrameRing.h"
#include "platform/audio/PortAudioSink.h"
#include "platform/audio/SoundFileDecoder.h"
#include "platform/audio/SoundResampler.h"

namespace ostrel {
namespace {

using test::FakeSink;
using test::PumpUntil;
using test::RecordedSound;
using test::WriteWav;

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    sink_ = std::make_shared<FakeSink>();
    player_ = std::make_unique<TMMAudioPlayer>(nullptr, sink_);
    player_->OnStop = [this] { ++stops_; };
    player_->OnFail = [this](const QString& file, const QString& why) {
      failures_.push_back({file, why});
    };
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // A mono 16-bit sound of five samples.
  QString ShortWav() {
    const QString path = Path("alarm.wav");
    EXPECT_TRUE(WriteWav(path, 1, 22050, {0, 16384, -16384, 32767, -32768}));
    return path;
  }
  bool Idle() {
    return PumpUntil([this] { return !player_->Playing(); });
  }

  QTemporaryDir dir_;
  std::shared_ptr<FakeSink> sink_;
  std::unique_ptr<TMMAudioPlayer> player_;
  int stops_ = 0;
  std::vector<std::pair<QString, QString>> failures_;  // file, why
};

TEST_F(AudioPlayerTest, PlaysTheFileOnItsDeviceAndReportsTheEndOnce) {
  player_->SetFileName(ShortWav());
  player_->SetDeviceID(3);
  player_->Play();
  EXPECT_TRUE(player_->Playing());
  ASSERT_TRUE(sink_->WaitPlaying());

  ASSERT_EQ(sink_->Plays(), 1);
  EXPECT_EQ(sink_->Device(0), 3);
  const RecordedSound sound = sink_->Sound(0);
  EXPECT_EQ(sound.sampleRate, 22050);
  // Mono reaches both sides; 16-bit samples read as sample / 32768.
  const std::vector<float> expected = {
      0.0f, 0.0f, 0.5f, 0.5f, -0.5f, -0.5f, 32767 / 32768.0f, 32767 / 32768.0f, -1.0f, -1.0f};
  EXPECT_EQ(sound.samples, expected);

  // Playing again while it plays does nothing.
  player_->Play();
  EXPECT_EQ(stops_, 0);

  sink_->Finish();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(sink_->Plays(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(stops_, 1);
}

TEST_F(AudioPlayerTest, PlaysFromTheStartAgainAfterTheEnd) {
  player_->SetFileName(ShortWav());
  for (int round = 1; round <= 2; ++round) {
    player_->Play();
    ASSERT_TRUE(sink_->WaitPlaying());
    sink_->Finish();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(stops_, round);
  }
  ASSERT_EQ(sink_->Plays(), 2);
  EXPECT_EQ(sink_->Sound(1).samples, sink_->Sound(0).samples);
  EXPECT_EQ(sink_->Device(1), -1);  // the default output unless chosen
}

TEST_F(AudioPlayerTest, StopEndsPlayingWithTheStopEvent) {
  player_->SetFileName(ShortWav());
  player_->Play();
  ASSERT_TRUE(sink_->WaitPlaying());
  player_->Stop();
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(sink_->SawStop());
  EXPECT_EQ(stops_, 1);
}

TEST_F(AudioPlayerTest, UnusableFilesPlayNothingSendNoStopEventAndTellWhy) {
  const std::vector<test::BadSoundFile> bad = test::MakeBadSoundFiles(dir_.path());
  ASSERT_FALSE(bad.empty());
  for (const auto& file : bad) {
    SCOPED_TRACE(file.path.toStdString());
    failures_.clear();
    player_->SetFileName(file.path);
    player_->Play();
    ASSERT_TRUE(Idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(sink_->Plays(), 0);
    EXPECT_EQ(stops_, 0);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].first, file.path);
    EXPECT_TRUE(failures_[0].second.startsWith(file.why)) << failures_[0].second.toStdString();
  }
}

TEST(SoundFileDecoder, ChecksEachBadFileQuicklyAndSaysWhyItCannotPlay) {
  QTemporaryDir dir;
  const std::vector<test::BadSoundFile> bad = test::MakeBadSoundFiles(dir.path());
  ASSERT_FALSE(bad.empty());
  for (const auto& file : bad) {
    SCOPED_TRACE(file.path.toStdString());
    QString why;
    // Nothing may wait on the named pipe: it has no writer.
    EXPECT_TRUE(test::FinishesWithoutHelp(dir.filePath("fifo.wav"),
                                          [&] { why = SoundFileDecoder::Check(file.path); }));
    EXPECT_TRUE(why.startsWith(file.why)) << why.toStdString();
    // libsndfile's own words end the reason, one line without its full stop.
    EXPECT_FALSE(why.endsWith('.') || why.contains('\n')) << why.toStdString();
  }
  if (::geteuid() != 0) {  // the superuser reads every file
    const QString locked = dir.filePath("locked.wav");
    ASSERT_TRUE(test::WriteWav(locked, 1, 8000, {1, 2, 3}));
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    EXPECT_TRUE(SoundFileDecoder::Check(locked).startsWith("the file cannot be read: "));
  }
  const QString good = dir.filePath("good.wav");
  ASSERT_TRUE(test::WriteWav(good, 1, 8000, {1, 2, 3}));
  EXPECT_EQ(SoundFileDecoder::Check(good), "");
}

TEST_F(AudioPlayerTest, WithoutAFileNamePlayDoesNothing) {
  player_->Play();
  EXPECT_FALSE(player_->Playing());
  QCoreApplication::processEvents();
  EXPECT_EQ(sink_->Plays(), 0);
  EXPECT_EQ(stops_, 0);
}

TEST_F(AudioPlayerTest, ADeviceThatCannotPlaySendsNoStopEventAndAllowsTheNextPlay) {
  player_->SetFileName(ShortWav());
  const struct {
    const char* told;  // by the device
    const char* why;   // by the player
  } cases[] = {{"the output device \"hw:9\" refused it (Invalid sample rate)",
                "the output device \"hw:9\" refused it (Invalid sample rate)"},
               {"", "the output device could not play it"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    failures_.clear();
    sink_->SetRefuse(true, c.told);
    player_->Play();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(stops_, 0);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].second, c.why);
  }
  EXPECT_EQ(sink_->Plays(), 2);

  sink_->SetRefuse(false);
  player_->Play();
  ASSERT_TRUE(sink_->WaitPlaying());
  sink_->Finish();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(failures_.size(), 1u);  // a sound that played is no failure
}

TEST_F(AudioPlayerTest, DestroyingThePlayerWhilePlayingEndsTheSoundWithoutAnEvent) {
  player_->SetFileName(ShortWav());
  player_->Play();
  ASSERT_TRUE(sink_->WaitPlaying());
  player_.reset();
  EXPECT_TRUE(sink_->SawStop());
  QCoreApplication::processEvents();
  EXPECT_EQ(stops_, 0);
  EXPECT_TRUE(failures_.empty());
}

TEST_F(AudioPlayerTest, DeviceNumbersBelowTheDefaultMeanTheDefault) {
  player_->SetDeviceID(-7);
  EXPECT_EQ(player_->DeviceID(), -1);
  player_->SetDeviceID(2);
  EXPECT_EQ(player_->DeviceID(), 2);
}

// A 1 kHz sine at `rate`, `seconds` long, as 16-bit mono samples at half scale.
std::vector<short> Sine1k(int rate, double seconds) {
  std::vector<short> s(std::size_t(rate * seconds));
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = short(std::lround(16384 * std::sin(2 * M_PI * 1000.0 * double(i) / rate)));
  return s;
}

// Upward zero crossings of the left side between two frames: the tone's cycles.
int Cycles(const RecordedSound& sound, std::int64_t from, std::int64_t to) {
  int n = 0;
  for (std::int64_t f = from + 1; f < to; ++f)
    if (sound.samples[std::size_t(2 * (f - 1))] < 0 && sound.samples[std::size_t(2 * f)] >= 0) ++n;
  return n;
}

float Peak(const RecordedSound& sound, std::int64_t from, std::int64_t to) {
  float p = 0;
  for (std::int64_t f = from; f < to; ++f)
    p = std::max(p, std::fabs(sound.samples[std::size_t(2 * f)]));
  return p;
}

TEST_F(AudioPlayerTest, ADeviceThatRefusesTheFilesRateGetsTheSoundConverted) {
  const struct {
    int fileRate, deviceRate;
  } cases[] = {{22050, 48000}, {44100, 48000}, {48000, 44100}, {96000, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileRate << " Hz on a " << c.deviceRate << " Hz device");
    const QString wav = Path("tone.wav");
    ASSERT_TRUE(WriteWav(wav, 1, c.fileRate, Sine1k(c.fileRate, 0.5)));
    sink_->SetOnlyRate(c.deviceRate);
    const int before = sink_->Plays();
    player_->SetFileName(wav);
    player_->Play();
    ASSERT_TRUE(sink_->WaitPlaying());
    sink_->Finish();
    ASSERT_TRUE(Idle());
    ASSERT_EQ(sink_->Plays(), before + 1);
    const RecordedSound sound = sink_->Sound(before);
    EXPECT_EQ(sound.sampleRate, c.deviceRate);
    // Same length in time, same pitch, same loudness, both sides alike.
    EXPECT_NEAR(double(sound.Frames()), c.deviceRate * 0.5, 2);
    const std::int64_t edge = c.deviceRate / 50;  // leave out the converter's start and end
    EXPECT_NEAR(Cycles(sound, edge, sound.Frames() - edge),
                1000.0 * double(sound.Frames() - 2 * edge) / c.deviceRate, 1.5);
    EXPECT_NEAR(Peak(sound, edge, sound.Frames() - edge), 0.5, 0.02);
    for (std::int64_t f = 0; f < sound.Frames(); ++f)
      ASSERT_EQ(sound.samples[std::size_t(2 * f)], sound.samples[std::size_t(2 * f + 1)]) << f;
  }
  EXPECT_EQ(stops_, 4);
}

// A stream of `frames` frames at `rate` whose left side counts up and right side down, read
// from memory: a source for the resampler that holds nothing of its own.
class CountingStream : public TSoundStream {
 public:
  CountingStream(int rate, std::int64_t frames) : rate_(rate), frames_(frames) {}
  int SampleRate() const override { return rate_; }
  std::int64_t Read(float* out, std::int64_t frames) override {
    const std::int64_t n = std::min(frames, frames_ - at_);
    for (std::int64_t i = 0; i < n; ++i, ++at_) {
      out[2 * i] = float(at_ % 1000) / 1000.0f;
      out[2 * i + 1] = -out[2 * i];
    }
    return n;
  }
  std::int64_t HeldFrames() const override { return 0; }

 private:
  int rate_;
  std::int64_t frames_, at_ = 0;
};

TEST(SoundResampler, KeepsAStreamAtItsRateAndRefusesRatesOutOfRange) {
  auto source = std::make_unique<CountingStream>(44100, 10);
  TSoundStream* const raw = source.get();
  QString why;
  auto same = SoundResampler::To(std::move(source), 44100, &why);
  EXPECT_EQ(same.get(), raw);
  EXPECT_EQ(why, "");
  for (int bad : {0, -48000, 768001}) {
    SCOPED_TRACE(bad);
    why.clear();
    EXPECT_EQ(SoundResampler::To(std::make_unique<CountingStream>(44100, 10), bad, &why), nullptr);
    EXPECT_EQ(why, QString("the output's rate of %1 Hz cannot be played").arg(bad));
  }
  EXPECT_EQ(SoundResampler::To(nullptr, 48000, &why), nullptr);
  // Further apart than the converter goes: refused, never a silent "played".
  for (auto [from, to] : {std::pair{768000, 1000}, std::pair{1000, 768000}}) {
    why.clear();
    EXPECT_EQ(SoundResampler::To(std::make_unique<CountingStream>(from, 10), to, &why), nullptr);
    EXPECT_EQ(why,
              QString("the sound's rate of %1 Hz cannot be converted to %2 Hz").arg(from).arg(to));
  }
  // As far apart as it goes: converted.
  EXPECT_NE(SoundResampler::To(std::make_unique<CountingStream>(256000, 10), 1000, &why), nullptr);
}

TEST(SoundFileDecoder, KeepsTheFrontPairOfAMultiChannelFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("quad.wav");
  ASSERT_TRUE(WriteWav(path, 4, 48000, {16384, -16384, 1, 2, 8192, -8192, 3, 4}));
  QString why;
  const auto sound = SoundFileDecoder::Open(path, &why);
  ASSERT_TRUE(sound) << why.toStdString();
  EXPECT_EQ(sound->SampleRate(), 48000);
  std::vector<float> got(8, 9.0f);
  EXPECT_EQ(sound->Read(got.data(), 4), 2);
  got.resize(4);
  EXPECT_EQ(got, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
  EXPECT_EQ(sound->Read(got.data(), 2), 0);
}

// A 16-bit stereo WAV whose frame i holds (i mod 30011) - 15000 on the left and its negative
// on the right: every frame's place in the file can be read from its value.
QString WriteRamp(const QString& path, int rate, std::int64_t frames) {
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
  if (!f) return {};
  std::vector<short> block(2 * 65536);
  for (std::int64_t at = 0; at < frames;) {
    const std::int64_t n = std::min<std::int64_t>(65536, frames - at);
    for (std::int64_t i = 0; i < n; ++i) {
      block[std::size_t(2 * i)] = short((at + i) % 30011 - 15000);
      block[std::size_t(2 * i + 1)] = short(-block[std::size_t(2 * i)]);
    }
    sf_writef_short(f, block.data(), n);
    at += n;
  }
  sf_close(f);
  return path;
}

TEST(SoundStreams, ALongFileIsReadAsItPlaysWithNoMoreThanABoundedNumberOfFramesHeld) {
  QTemporaryDir dir;
  // Two minutes: far more frames than any stream may hold.
  constexpr std::int64_t kFrames = 120 * 44100;
  const QString path = WriteRamp(dir.filePath("long.wav"), 44100, kFrames);
  ASSERT_FALSE(path.isEmpty());

  // Every frame arrives, in order, across the decoder's chunks, read in pieces of an odd size.
  QString why;
  auto decoder = SoundFileDecoder::Open(path, &why);
  ASSERT_TRUE(decoder) << why.toStdString();
  std::vector<float> piece(2 * 777);
  std::int64_t at = 0;
  for (std::int64_t n; (n = decoder->Read(piece.data(), 777)) > 0; at += n) {
    ASSERT_LE(decoder->HeldFrames(), TSoundStream::kMaxHeldFrames);
    for (std::int64_t i = 0; i < n; ++i) {
      const float left = float((at + i) % 30011 - 15000) / 32768.0f;
      ASSERT_EQ(piece[std::size_t(2 * i)], left) << "frame " << at + i;
      ASSERT_EQ(piece[std::size_t(2 * i + 1)], -left) << "frame " << at + i;
    }
  }
  EXPECT_EQ(at, kFrames);

  // Converted on the way, it keeps its length in time and the bound.
  auto resampled = SoundResampler::To(SoundFileDecoder::Open(path, &why), 48000, &why);
  ASSERT_TRUE(resampled) << why.toStdString();
  std::int64_t out = 0, held = 0;
  for (std::int64_t n; (n = resampled->Read(piece.data(), 777)) > 0; out += n)
    held = std::max(held, resampled->HeldFrames());
  EXPECT_LE(held, TSoundStream::kMaxHeldFrames);
  EXPECT_GT(held, 0);
  EXPECT_NEAR(double(out), 120.0 * 48000, 2);
}

TEST_F(AudioPlayerTest, ALongFilePlaysWholeWhileTheOutputReadsItAPieceAtATime) {
  const QString path = WriteRamp(Path("long.wav"), 44100, 60 * 44100);
  ASSERT_FALSE(path.isEmpty());
  sink_->SetKeepSamples(false);
  sink_->SetOnlyRate(48000);
  player_->SetFileName(path);
  player_->Play();
  ASSERT_TRUE(sink_->WaitPlaying());
  sink_->Finish();
  ASSERT_TRUE(Idle());
  const RecordedSound sound = sink_->Sound(0);
  EXPECT_EQ(sound.sampleRate, 48000);
  EXPECT_NEAR(double(sound.frames), 60.0 * 48000, 2);
  EXPECT_LE(sound.maxHeld, TSoundStream::kMaxHeldFrames);
  EXPECT_EQ(stops_, 1);
}

TEST(PortAudioSink, ADeviceThatDoesNotExistPlaysNothingAndSaysSo) {
  CountingStream sound(44100, 1);
  const std::atomic<bool> stop{false};
  QString why;
  EXPECT_FALSE(PortAudioSink().Play(100000, sound, stop, &why));
  EXPECT_EQ(why, "the output device number 100000 is not there");
}

TEST(FrameRing, HandsOverFramesInOrderAcrossItsEndAndNeverMoreThanItHolds) {
  FrameRing ring(5);  // rounded up to 8
  EXPECT_EQ(ring.Capacity(), 8u);
  std::vector<float> in, left(8), right(8);
  float next = 0, expected = 0;
  for (int round = 0; round < 20; ++round) {
    const std::size_t want = std::size_t(round % 7 + 1);
    in.clear();
    for (std::size_t i = 0; i < want; ++i) {
      in.push_back(next + float(i));
      in.push_back(-(next + float(i)));
    }
    const std::size_t space = ring.Space();
    const std::size_t wrote = ring.Write(in.data(), want);
    EXPECT_EQ(wrote, std::min(want, space));
    next += float(wrote);
    EXPECT_LE(ring.Readable(), ring.Capacity());
    const std::size_t take = std::size_t(round % 3 + 2);
    const std::size_t got = ring.Read(left.data(), right.data(), take);
    for (std::size_t i = 0; i < got; ++i, ++expected) {
      ASSERT_EQ(left[i], expected);
      ASSERT_EQ(right[i], -expected);
    }
  }
  EXPECT_GT(expected, 8);  // went round more than once
}

}  // namespace
}  // namespace ostrel
