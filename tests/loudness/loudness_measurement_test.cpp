// Loudness and true peak of generated programmes through the path the program uses: 16-bit
// stereo buffers of 2048 bytes fed to the engine, measured, read back. The cases are those
// of EBU Tech 3341 (loudness, true peak) and Tech 3342 (loudness range) that consist of
// sines and tone sequences, generated here at the stated levels.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "loudness/KWeighting.h"
#include "loudness/LoudnessEngine.h"
#include "loudness/TruePeak.h"

namespace ostrel {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// A stretch of a stereo sine of peak level `dbfs` in both channels.
struct Segment {
  double dbfs;
  double seconds;
};

struct Programme {
  std::vector<std::int16_t> samples;  // interleaved stereo
  int rate;
};

Programme Tones(int rate, const std::vector<Segment>& segments, double hz = 1000.0,
                double phaseDegrees = 0.0) {
  Programme p{{}, rate};
  std::int64_t n = 0;
  for (const Segment& s : segments) {
    const double amplitude = 32768.0 * std::pow(10.0, s.dbfs / 20.0);
    const auto frames = std::int64_t(std::llround(s.seconds * rate));
    for (std::int64_t i = 0; i < frames; ++i, ++n) {
      const double v =
          amplitude * std::sin(2 * kPi * hz * double(n) / rate + phaseDegrees * kPi / 180.0);
      const auto q = std::int16_t(std::clamp(std::lround(v), -32768L, 32767L));
      p.samples.push_back(q);
      p.samples.push_back(q);
    }
  }
  return p;
}

// Alternating levels, `periods` times.
std::vector<Segment> Alternating(Segment a, Segment b, int periods) {
  std::vector<Segment> out;
  for (int i = 0; i < periods; ++i) {
    out.push_back(a);
    out.push_back(b);
  }
  return out;
}

// Feeds the programme to input 1 as the capture component hands it over, with a clock
// that moves with the audio, and measures once a second of audio as the worker would.
LoudnessReading Measure(const Programme& p) {
  std::int64_t nowMs = 0;
  LoudnessEngine engine([&nowMs] { return nowMs; });
  engine.SetEnabled(true);
  constexpr std::size_t kFramesPerBuffer = 512;  // 2048 bytes
  const std::size_t frames = p.samples.size() / 2;
  for (std::size_t f = 0; f < frames; f += kFramesPerBuffer) {
    const std::size_t n = std::min(kFramesPerBuffer, frames - f);
    engine.Feed(1, p.samples.data() + 2 * f, 4 * n, 2, 16, p.rate);
    nowMs = std::int64_t((f + n) * 1000 / std::size_t(p.rate));
    if ((f / kFramesPerBuffer) % 90 == 0) engine.ProcessPending();
  }
  engine.ProcessPending();
  return engine.Snapshot(1);
}

struct LoudnessCase {
  const char* name;
  Programme programme;
  double momentary, shortTerm, integrated;  // LUFS, within 0.1 LU; kNone: not checked
  double range;                             // LU, within 1 LU
};

std::vector<LoudnessCase> TechCases() {
  return {
      {"3341-1 sine -23 dBFS", Tones(48000, {{-23, 20}}), -23, -23, -23, kNone},
      {"3341-1 at 44.1 kHz", Tones(44100, {{-23, 20}}), -23, -23, -23, kNone},
      {"3341-2 sine -33 dBFS", Tones(48000, {{-33, 20}}), -33, -33, -33, kNone},
      {"3341-3 gated quiet ends", Tones(48000, {{-36, 10}, {-23, 60}, {-36, 10}}), kNone, kNone,
       -23, kNone},
      {"3341-4 below the absolute gate",
       Tones(48000, {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}), kNone, kNone, -23,
       kNone},
      {"3341-5 louder middle", Tones(48000, {{-26, 20}, {-20, 20.1}, {-26, 20}}), kNone, kNone, -23,
       kNone},
      {"3341 short-term of a 3 s cycle", Tones(48000, Alternating({-20, 1.34}, {-30, 1.66}, 5)),
       kNone, -23, kNone, kNone},
      {"3341 momentary of a 400 ms cycle", Tones(48000, Alternating({-20, 0.18}, {-30, 0.22}, 25)),
       -23, kNone, kNone, kNone},
      {"3342-1 -20 then -30", Tones(48000, {{-20, 20}, {-30, 20}}), kNone, kNone, kNone, 10},
      {"3342-2 -20 then -15", Tones(48000, {{-20, 20}, {-15, 20}}), kNone, kNone, kNone, 5},
      {"3342-3 -40 then -20", Tones(48000, {{-40, 20}, {-20, 20}}), kNone, kNone, kNone, 20},
      {"3342-4 five steps", Tones(48000, {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}),
       kNone, kNone, kNone, 15},
  };
}

TEST(LoudnessMeasurement, TechCasesOfLoudnessAndRange) {
  for (const LoudnessCase& c : TechCases()) {
    SCOPED_TRACE(c.name);
    const LoudnessReading r = Measure(c.programme);
    ASSERT_TRUE(r.refused.isEmpty());
    ASSERT_TRUE(r.live);
    if (!std::isnan(c.momentary)) {
      EXPECT_NEAR(r.values.momentary, c.momentary, 0.1);
    }
    if (!std::isnan(c.shortTerm)) {
      EXPECT_NEAR(r.values.shortTerm, c.shortTerm, 0.1);
    }
    if (!std::isnan(c.integrated)) {
      EXPECT_NEAR(r.values.integrated, c.integrated, 0.1);
    }
    if (!std::isnan(c.range)) {
      EXPECT_NEAR(r.values.range, c.range, 1.0);
    }
  }
}

// Writes a 16-bit stereo WAV file of the programme.
bool WriteWav(const QString& path, const Programme& p) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const auto data = std::uint32_t(p.samples.size() * 2);
  QByteArray h;
  auto u32 = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.append(char(v >> (8 * i)));
  };
  auto u16 = [&h](std::uint16_t v) { h.append(char(v & 0xFF)).append(char(v >> 8)); };
  h.append("RIFF");
  u32(36 + data);
  h.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(std::uint32_t(p.rate));
  u32(std::uint32_t(p.rate) * 4);
  u16(4);
  u16(16);
  h.append("data");
  u32(data);
  f.write(h);
  f.write(reinterpret_cast<const char*>(p.samples.data()), qint64(data));
  return f.error() == QFile::NoError;
}

// The same programmes through ffmpeg's ebur128 filter, a reference every loudness engineer
// knows: integrated loudness, range and true peak agree.
TEST(LoudnessMeasurement, TechCasesAgreeWithFfmpegsEbur128) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is needed (scripts/setup.sh installs it)";
  QTemporaryDir dir;
  auto number = [](const QString& text, const char* pattern) {
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : kNone;
  };
  for (const LoudnessCase& c : TechCases()) {
    SCOPED_TRACE(c.name);
    const QString wav = dir.filePath("case.wav");
    ASSERT_TRUE(WriteWav(wav, c.programme));
    QProcess run;
    run.start(ffmpeg, {"-nostdin", "-hide_banner", "-nostats", "-i", wav, "-af",
                       "ebur128=peak=true", "-f", "null", "-"});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAllStandardError());
    const QString summary = out.mid(out.lastIndexOf("Summary:"));
    const double i = number(summary, R"(I:\s+(-?[\d.]+) LUFS)");
    const double lra = number(summary, R"(LRA:\s+(-?[\d.]+) LU)");
    const double tp = number(summary, R"(Peak:\s+(-?[\d.]+) dBFS)");
    ASSERT_FALSE(std::isnan(i) || std::isnan(lra) || std::isnan(tp)) << summary.toStdString();
    const LoudnessValues ours = Measure(c.programme).values;
    // ffmpeg prints one decimal.
    EXPECT_NEAR(ours.integrated, i, 0.1);
    EXPECT_NEAR(ours.range, lra, 0.6);
    EXPECT_NEAR(std::max(ours.truePeak[0], ours.truePeak[1]), tp, 0.2);
  }
}

// Our range against the library's own on a programme that moves between levels. The library
// samples the short-term loudness once a second, we ten times a second, so they differ by a
// few tenths of an LU on such a programme; the recommendation allows 1 LU.
TEST(LoudnessMeasurement, RangeAgreesWithTheLibrarysOwn) {
  std::mt19937 random(3342);
  std::uniform_real_distribution<double> level(-45.0, -12.0), length(0.5, 4.0);
  std::vector<Segment> segments;
  for (double t = 0; t < 90.0;) {
    segments.push_back({level(random), length(random)});
    t += segments.back().seconds;
  }
  const Programme p = Tones(48000, segments);
  const LoudnessReading ours = Measure(p);
  ebur128_state* theirs = ebur128_init(2, 48000, EBUR128_MODE_LRA);
  ASSERT_NE(theirs, nullptr);
  ebur128_add_frames_short(theirs, p.samples.data(), p.samples.size() / 2);
  double reference = 0.0;
  ASSERT_EQ(ebur128_loudness_range(theirs, &reference), EBUR128_SUCCESS);
  ebur128_destroy(&theirs);
  EXPECT_GT(reference, 5.0);
  EXPECT_NEAR(ours.values.range, reference, 0.5);
}

// The integrated value against the library's exact (non-histogram) gating, on the gated
// cases and on programmes that move between levels: the same to a hundredth of an LU.
TEST(LoudnessMeasurement, IntegratedAgreesWithTheLibrarysExactGating) {
  std::mt19937 random(1770);
  std::uniform_real_distribution<double> level(-60.0, -8.0), length(0.2, 5.0);
  std::vector<std::pair<const char*, Programme>> programmes;
  programmes.push_back({"3341-3", Tones(48000, {{-36, 10}, {-23, 60}, {-36, 10}})});
  programmes.push_back({"3341-5", Tones(48000, {{-26, 20}, {-20, 20.1}, {-26, 20}})});
  programmes.push_back({"3342-1", Tones(48000, {{-20, 20}, {-30, 20}})});
  for (int rate : {44100, 48000, 96000}) {
    std::vector<Segment> segments;
    for (double t = 0; t < 60.0; t += segments.back().seconds)
      segments.push_back({level(random), length(random)});
    programmes.push_back({"random levels", Tones(rate, segments, 440.0)});
  }
  for (const auto& [name, p] : programmes) {
    SCOPED_TRACE(testing::Message() << name << " at " << p.rate << " Hz");
    const LoudnessReading ours = Measure(p);
    ebur128_state* theirs = ebur128_init(2, unsigned(p.rate), EBUR128_MODE_I);
    ASSERT_NE(theirs, nullptr);
    ebur128_add_frames_short(theirs, p.samples.data(), p.samples.size() / 2);
    double reference = 0.0;
    ASSERT_EQ(ebur128_loudness_global(theirs, &reference), EBUR128_SUCCESS);
    ebur128_destroy(&theirs);
    EXPECT_NEAR(ours.values.integrated, reference, 0.01);
  }
}

// A gap in the audio (the window closed and opened again, an input lost and back, audio let
// go) joins two stretches at any phase: the held true peak must stay the signal's own.
// The weighting at 48 kHz is the recommendation's own table, and at every rate each 100 ms
// block weighs what the reference library weighs, from the first block on.
TEST(LoudnessMeasurement, TheWeightingIsTheRecommendationsAndTheLibrarysAtEveryRate) {
  const KWeighting::Section shelf = KWeighting::Shelf(48000);
  const KWeighting::Section pass = KWeighting::HighPass(48000);
  const struct {
    double ours, listed;
  } table[] = {{shelf.b0, 1.53512485958697}, {shelf.b1, -2.69169618940638},
               {shelf.b2, 1.19839281085285}, {shelf.a1, -1.69065929318241},
               {shelf.a2, 0.73248077421585}, {pass.b0, 1.0},
               {pass.b1, -2.0},              {pass.b2, 1.0},
               {pass.a1, -1.99004745483398}, {pass.a2, 0.99007225036621}};
  for (const auto& c : table) EXPECT_NEAR(c.ours, c.listed, 1e-12);

  for (int rate : {8000, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(rate);
    std::mt19937 random{std::uint32_t(rate)};
    std::normal_distribution<float> noise(0.0f, 0.1f);
    const std::size_t block = std::size_t(rate) / 10;
    std::vector<float> audio(2 * block);
    KWeighting ours(rate);
    ebur128_state* theirs = ebur128_init(2, unsigned(rate), EBUR128_MODE_M);
    ASSERT_NE(theirs, nullptr);
    for (int b = 0; b < 20; ++b) {
      // Loud blocks, then quiet ones, then a low hum: the filters' memory carries over.
      for (std::size_t i = 0; i < block; ++i) {
        const float hum =
            b >= 15 ? 0.3f * float(std::sin(2 * 3.14159265 * 30.0 * double(b * block + i) / rate))
                    : 0.0f;
        audio[2 * i] = (b < 10 ? noise(random) : 0.001f * noise(random)) + hum;
        audio[2 * i + 1] = (b < 10 ? 0.5f * noise(random) : 0.0f) + hum;
      }
      ours.Add(audio.data(), block);
      const double energy = ours.TakeBlockEnergy(block);
      ebur128_add_frames_float(theirs, audio.data(), block);
      double reference = 0.0;
      ASSERT_EQ(ebur128_loudness_window(theirs, 100, &reference), EBUR128_SUCCESS);
      // Within a hundred-thousandth of an LU (two ways of rounding the same filter: the
      // library runs both sections as one of fourth order).
      EXPECT_NEAR(-0.691 + 10.0 * std::log10(energy), reference, 1e-5) << "block " << b;
    }
    ebur128_destroy(&theirs);
  }
}

TEST(LoudnessMeasurement, GapsInTheAudioDoNotRaiseTheHeldTruePeak) {
  constexpr int kRate = 48000;
  std::mt19937 random(3341);
  std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
  std::uniform_int_distribution<int> frames(100, 20000);
  for (double dbfs : {-23.0, -2.0}) {
    SCOPED_TRACE(testing::Message() << dbfs << " dBFS");
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::int64_t nowMs = 0;
    LoudnessEngine engine([&nowMs] { return nowMs; });
    for (int stretch = 0; stretch < 500; ++stretch) {
      engine.SetEnabled(true);
      std::vector<std::int16_t> buffer(2 * std::size_t(frames(random)));
      const double start = phase(random);
      for (std::size_t i = 0; i < buffer.size() / 2; ++i) {
        const auto v = std::int16_t(std::lround(
            32767.0 * amplitude * std::sin(start + 2 * kPi * 997.0 * double(i) / kRate)));
        buffer[2 * i] = buffer[2 * i + 1] = v;
      }
      engine.Feed(1, buffer.data(), 2 * buffer.size(), 2, 16, kRate);
      engine.ProcessPending();
      engine.SetEnabled(false);  // the window closed: the next stretch comes after a gap
    }
    const LoudnessValues v = engine.Snapshot(1).values;
    for (double tp : v.truePeak) EXPECT_NEAR(tp, dbfs, 0.05);
  }
}

// Sines at a quarter of the sample rate fall on the samples at different phases: the
// samples' own peak lies up to 3 dB below the signal's, the true peak must not.
TEST(LoudnessMeasurement, TechCasesOfTruePeak) {
  struct PeakCase {
    const char* name;
    double dbfs, phase, truePeak;
  };
  const PeakCase cases[] = {
      {"3341 phase 0", -6, 0, -6},        {"3341 phase 45", -6, 45, -6},
      {"3341 phase 60", -6, 60, -6},      {"3341 phase 67.5", -6, 67.5, -6},
      {"3341 over full scale", 3, 45, 3},
  };
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LoudnessReading r = Measure(Tones(48000, {{c.dbfs, 1.0}}, 12000.0, c.phase));
    for (double tp : r.values.truePeak) {
      EXPECT_LE(tp, c.truePeak + 0.2);
      EXPECT_GE(tp, c.truePeak - 0.4);
    }
  }
}

// Our interpolator against the library's own, on noise and on sines up to 16 kHz, and
// against a sine's own amplitude. The library reads about 0.1 dB above a 16 kHz sine, and
// rings at an abrupt start from silence; ours takes no point made of samples from before the
// start, so the sines here start at full level.
TEST(LoudnessMeasurement, TruePeakAgreesWithTheLibrarysOwn) {
  constexpr int kRate = 48000;
  constexpr double kSine = -3.0980391997148637;  // 20 log10 0.7
  std::mt19937 random(17);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  struct Case {
    std::vector<float> mono;
    double truePeak;  // dBTP, NaN: not known
  };
  std::vector<Case> cases;
  cases.push_back({std::vector<float>(kRate), kNone});
  for (float& s : cases.back().mono) s = std::clamp(gauss(random), -1.0f, 1.0f);
  for (double hz : {997.0, 5003.0, 11025.0, 15997.0}) {
    cases.push_back({std::vector<float>(kRate), kSine});
    for (std::size_t i = 0; i < cases.back().mono.size(); ++i)
      cases.back().mono[i] = float(0.7 * std::sin(2 * kPi * hz * double(i) / kRate + 0.3));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    TruePeak ours(kRate);
    ours.Add(c.mono.data(), c.mono.size(), 1);
    ebur128_state* theirs = ebur128_init(1, kRate, EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE(theirs, nullptr);
    ebur128_add_frames_float(theirs, c.mono.data(), c.mono.size());
    double reference = 0.0;
    ASSERT_EQ(ebur128_true_peak(theirs, 0, &reference), EBUR128_SUCCESS);
    ebur128_destroy(&theirs);
    EXPECT_NEAR(20 * std::log10(ours.Peak()), 20 * std::log10(reference), 0.15);
    if (!std::isnan(c.truePeak)) {
      EXPECT_NEAR(20 * std::log10(ours.Peak()), c.truePeak, 0.02);
    }
  }
}

// Every version of the inner loops this processor runs finds the same peaks: the wide ones
// to the bit, the plain one within rounding. Lengths that are no multiple of a register's
// points leave tails for the scalar part; a sample that is not a number counts for nothing.
TEST(LoudnessMeasurement, EveryProcessorVersionFindsTheSamePeaks) {
  constexpr int kRate = 48000;
  std::mt19937 random(5);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  std::vector<std::vector<float>> inputs;
  for (std::size_t length : {std::size_t(7), std::size_t(1000), std::size_t(4133)}) {
    inputs.emplace_back(length);
    for (float& s : inputs.back()) s = gauss(random);
  }
  inputs.emplace_back(3001);
  for (std::size_t i = 0; i < inputs.back().size(); ++i)
    inputs.back()[i] = float(0.9 * std::sin(2 * kPi * 11025.0 * double(i) / kRate + 0.7));
  inputs.back()[1500] = std::numeric_limits<float>::quiet_NaN();

  const std::vector<std::string> kernels = TruePeak::Kernels();
  ASSERT_EQ(kernels.back(), "plain");
  std::map<std::string, std::vector<double>> peaks;
  for (const std::string& name : kernels) {
    ASSERT_TRUE(TruePeak::UseKernels(name));
    for (const auto& mono : inputs) {
      TruePeak peak(kRate);
      peak.Add(mono.data(), mono.size(), 1);
      peaks[name].push_back(peak.Peak());
    }
  }
  ASSERT_TRUE(TruePeak::UseKernels(kernels.front()));  // the one the program uses
  EXPECT_FALSE(TruePeak::UseKernels("sse9"));
  for (const std::string& name : kernels) {
    SCOPED_TRACE(name);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_TRUE(std::isfinite(peaks[name][i]));
      EXPECT_NEAR(peaks[name][i], peaks["plain"][i], 1e-6);
      if (name != "plain" && peaks.count("avx2")) {
        EXPECT_EQ(peaks[name][i], peaks["avx2"][i]);
      }
    }
  }
}

// A block that cannot raise the held peak is skipped; one that can is not, even when its
// largest sample is lower than the peak already held.
TEST(LoudnessMeasurement, TruePeakSkipsOnlyBlocksThatCannotRaiseIt) {
  constexpr int kRate = 48000;
  auto quarterRate = [](double amplitude, double phaseDegrees, std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = float(amplitude * std::sin(kPi / 2 * double(i) + phaseDegrees * kPi / 180.0));
    return v;
  };
  TruePeak peak(kRate);
  const auto loud = quarterRate(0.5, 0, 4096);  // samples reach 0.5
  peak.Add(loud.data(), loud.size(), 1);
  EXPECT_NEAR(peak.Peak(), 0.5, 0.002);
  const auto quiet = quarterRate(0.1, 45, 4096);
  peak.Add(quiet.data(), quiet.size(), 1);
  EXPECT_NEAR(peak.Peak(), 0.5, 0.002);
  // Samples at 0.45 / sqrt(2) = 0.32 hide a true peak of 0.9 between them.
  const auto hidden = quarterRate(0.9, 45, 4096);
  peak.Add(hidden.data(), hidden.size(), 1);
  // (The step from 0.1 to 0.9 rings a little above 0.9.)
  EXPECT_GT(peak.Peak(), 0.89);
  EXPECT_LT(peak.Peak(), 0.93);
  peak.Reset();
  EXPECT_EQ(peak.Peak(), 0.0);
}

}  // namespace
}  // namespace ostrel
