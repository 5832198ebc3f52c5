#include "metering/LevelMeterCore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ostrel {

namespace {
// Trunc of the measurement path, kept inside the 32-bit state words even for absurd
// DC offsets or curve results.
int TruncToInt(double v) {
  v = std::trunc(v);
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

// Round to the nearest integer, ties to even (the default floating-point rounding mode).
long long RoundEven(double v) {
  return std::llrint(v);
}

int ClampInt(int v, int lo, int hi) {
  return std::clamp(v, lo, hi);
}

std::int16_t ReadInt16(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

LevelMeterCore::PeakGuard::PeakGuard(std::atomic_flag& f) : flag_(f) {
  while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

LevelMeterCore::LevelMeterCore(TickService& ticks) : ticks_(ticks) {
  UpdateBlockBytes();
  tick_ = ticks_.RegisterTick(
      25, false, [this](void*) { PeakTick(); }, this);
}

LevelMeterCore::~LevelMeterCore() {
  // After this the tick thread never touches the meter again.
  ticks_.UnregisterTick(tick_);
  // A holder may let go of other engines, never add to this list, while it is told.
  for (Holder* holder : std::vector<Holder*>(std::move(holders_))) holder->EngineGone(this);
}

void LevelMeterCore::AddHolder(Holder* holder) {
  if (holder && std::find(holders_.begin(), holders_.end(), holder) == holders_.end())
    holders_.push_back(holder);
}

void LevelMeterCore::RemoveHolder(Holder* holder) {
  std::erase(holders_, holder);
}

// ---- Settings --------------------------------------------------------------------------------

bool LevelMeterCore::SetEnabled(bool v) {
  if (v == enabled_) return false;
  enabled_ = v;
  if (!v) {
    ResetDisplay();
    ticks_.PauseTick(tick_);
  } else {
    // Before the tick resumes, so it finds no marker of before to count down.
    {
      PeakGuard guard(peakLock_);
      peakSpot_ = 0;
    }
    levelSpots_ = 0;
    ticks_.ResumeTick(tick_);
  }
  return true;
}

bool LevelMeterCore::SetDirection(TMMLevelDirection v) {
  if (v == direction_) return false;
  direction_ = v;
  return true;
}

void LevelMeterCore::UpdateBlockBytes() {
  blockBytes_ = (int(bitLength_) + 1) * (int(mode_) + 1) * BlockFrames();
}

bool LevelMeterCore::SetBitLength(TMMBits v) {
  if (v == bitLength_) return false;
  bitLength_ = v;
  UpdateBlockBytes();
  return true;
}

bool LevelMeterCore::SetChannel(TMMChannel v) {
  if (v == channel_) return false;
  channel_ = v;
  UpdateBlockBytes();
  return true;
}

bool LevelMeterCore::SetMode(TMMMode v) {
  if (v == mode_) return false;
  mode_ = v;
  UpdateBlockBytes();
  return true;
}

void LevelMeterCore::SetSamples(int v) {
  v = std::max(v, 1);
  if (v == samples_) return;
  samples_ = v;
  UpdateBlockBytes();
}

bool LevelMeterCore::SetGain(int v) {
  if (v < -8 || v > 32 || v == gain_) return false;  // out of range: ignored, not clamped
  gain_ = v;
  gainEighths_ = v + 8;
  return true;
}

void LevelMeterCore::SetSensitivy(int v) {
  sensitivy_ = ClampInt(v, -90, -9);
}

bool LevelMeterCore::SetLogAmp(bool v) {
  if (v == logAmp_) return false;
  logAmp_ = v;
  return true;
}

bool LevelMeterCore::SetNumPeaks(int v) {
  v = ClampInt(v, 0, 5);
  if (v == numPeaks_) return false;
  const bool wasOff = numPeaks_ == 0;
  numPeaks_ = v;
  peakCountdown_ = 0;
  // The tick holds one pause for "no markers" and one for "disabled". Leaving 0 gives
  // back the first one, even while disabled; a change between two counts of markers holds
  // no pause of ours, so it gives back none (it would end someone else's).
  if (v == 0)
    ticks_.PauseTick(tick_);
  else if (wasOff)
    ticks_.ResumeTick(tick_);
  return true;
}

bool LevelMeterCore::SetPeakDelay(int v) {
  v = ClampInt(v, 0, 50);
  if (v == peakDelay_) return false;
  peakDelay_ = v;
  peakCountdown_ = 0;
  return true;
}

bool LevelMeterCore::SetPeakSpeed(int v) {
  v = ClampInt(v, 0, 50);
  if (v == peakSpeed_) return false;
  peakSpeed_ = v;
  peakCountdown_ = 0;
  return true;
}

void LevelMeterCore::SetDecayMode(TMMDecayMode v) {
  if (v == decayMode_) return;
  decayMode_ = v;
  ResetDecay();
}

void LevelMeterCore::SetDecay(int v) {
  v = ClampInt(v, 1, 16);
  if (v == decay_) return;
  decay_ = v;
  // 0.0001 ^ (1 / 2^d), one single-precision square root at a time.
  float f = 0.0001f;
  for (int i = 0; i < v; ++i) f = float(std::sqrt(double(f)));
  decayFactor_ = f;
  decayWindow_ = ClampInt(2 * v - 2, 1, kDecayRingSize);
  if (decayMode_ == dmUniform) ResetDecay();
}

void LevelMeterCore::SetSpots(int count, int zone1, int zone2) {
  spotCount_ = std::max(count, 1);
  zone1Spot_ = zone1;
  zone2Spot_ = zone2;
  {
    PeakGuard guard(peakLock_);
    peakSpot_ = 0;
  }
  levelSpots_ = 0;
}

int LevelMeterCore::Value() const {
  if (levelSpots_ == 0) return 0;
  const double fraction = double(levelSpots_) / spotCount_;
  if (!logAmp_) return int(RoundEven(100.0 * fraction));
  // With Gain -8 no signal reaches the bar at all; there is no level to give back.
  if (gainEighths_ == 0) return 0;
  return int(
      RoundEven(100.0 * 8 / gainEighths_ * std::pow(10.0, sensitivy_ * (1.0 - fraction) / 20.0)));
}

bool LevelMeterCore::SetValue(int v) {
  v = ClampInt(v, 0, 100);
  return ApplyLevel(int(RoundEven(v * 32767.0 / 100.0)));
}

// ---- Measurement ---------------------------------------------------------------------------

namespace {
// The smallest and largest value a block gives the meter: one channel of each frame (Pick 0
// the first, 1 the second) or the sum of the first two (Pick 2). Plain loops with no choice
// inside, so the compiler can run several frames at once.
// A Stride of 0 stands for `stride`, any other frame size.
template <typename Sample, int Stride, int Pick>
void MinMaxOf(const std::uint8_t* data, int frames, long long* lo, long long* hi,
              int stride = Stride) {
  std::int32_t mn = INT32_MAX, mx = INT32_MIN;
  const std::size_t step = std::size_t(Stride ? Stride : stride) * sizeof(Sample);
  for (int i = 0; i < frames; ++i) {
    const std::uint8_t* f = data + std::size_t(i) * step;
    std::int32_t v;
    if constexpr (sizeof(Sample) == 1) {
      v = Pick == 2 ? f[0] + f[1] : f[Pick];
    } else {
      v = Pick == 2 ? ReadInt16(f) + ReadInt16(f + 2) : ReadInt16(f + 2 * Pick);
    }
    mn = std::min(mn, v);
    mx = std::max(mx, v);
  }
  *lo = mn;
  *hi = mx;
}

template <typename Sample, int Stride>
void MinMaxOf(int pick, const std::uint8_t* data, int frames, long long* lo, long long* hi,
              int stride) {
  if constexpr (Stride == 1) {
    MinMaxOf<Sample, 1, 0>(data, frames, lo, hi);
  } else if (pick == 0) {
    MinMaxOf<Sample, Stride, 0>(data, frames, lo, hi, stride);
  } else if (pick == 1) {
    MinMaxOf<Sample, Stride, 1>(data, frames, lo, hi, stride);
  } else {
    MinMaxOf<Sample, Stride, 2>(data, frames, lo, hi, stride);
  }
}

template <typename Sample>
void MinMaxOf(int stride, int pick, const std::uint8_t* data, int frames, long long* lo,
              long long* hi) {
  if (stride == 1)
    MinMaxOf<Sample, 1>(pick, data, frames, lo, hi, stride);
  else if (stride == 2)
    MinMaxOf<Sample, 2>(pick, data, frames, lo, hi, stride);
  else
    MinMaxOf<Sample, 0>(pick, data, frames, lo, hi, stride);
}
}  // namespace

int LevelMeterCore::BlockPeakOf(const std::uint8_t* data) const {
  const int frames = BlockFrames();
  if (frames < 1) return 0;
  const long long dl = -(long long)dcOffsetL_, dr = -(long long)dcOffsetR_;
  // Non-mono data is interleaved; four-channel frames are read as their first two channels.
  const int stride = mode_ == mMono ? 1 : int(mode_) + 1;
  const int pick = (mode_ == mMono || channel_ == chLeft) ? 0 : channel_ == chRight ? 1 : 2;
  // A frame's level grows steadily with the value read from it (both channels are averaged
  // before rectifying, and halving rounds toward zero, which keeps the order), so the
  // largest magnitude in a block is at its smallest or its largest value: only those two
  // go through the level's arithmetic.
  long long lo, hi;
  if (bitLength_ == b8Bit)
    MinMaxOf<std::uint8_t>(stride, pick, data, frames, &lo, &hi);
  else
    MinMaxOf<std::int16_t>(stride, pick, data, frames, &lo, &hi);
  const bool bytes = bitLength_ == b8Bit;
  auto magnitude = [&](long long v) {
    long long s = pick == 0 ? v + dl : pick == 1 ? v + dr : (v + dl + dr) / 2;
    if (bytes) s = (s - 128) * 256;
    return std::llabs(s);
  };
  return int(std::min(std::max(magnitude(lo), magnitude(hi)), (long long)INT_MAX));
}

const MeterResponse* LevelMeterCore::Response() {
  // The field is written directly by the program, so it is compared on every reading.
  if (MeterStandard != responseStandard_) {
    responseStandard_ = MeterStandard;
    response_ = MeterResponseOf(MeterStandard);
  }
  return response_;
}

bool LevelMeterCore::FeedData(const void* data) {
  if (!enabled_ || !shown_) return false;
  const int peak = BlockPeakOf(static_cast<const std::uint8_t*>(data));
  if (peak >= FullScale && onPcmOverflow_) onPcmOverflow_();
  blockPeak_ = peak;
  if (peak > largestPeak_) largestPeak_ = peak;

  double h = peak;
  const MeterResponse* response = Response();
  if (response) {
    if (Reference18) h = h * 0.707 * response->reference18;
    if (Reference20) h = h * 0.707 * response->reference20;
    if (Reference24) h = h * 0.707 * response->reference24;
  }
  if (Integrate) return Integration(h, response);
  const int v = TruncToInt(h);
  shapedLevel_ = v;
  return ApplyLevel(TruncToInt(response ? response->direct.Apply(h, v) : h));
}

long long LevelMeterCore::IntegrationSum(int count) {
  if (integrationSumLength_ == count - 1) {
    integrationSum_ += integrationBuffer_[count - 1];
  } else if (integrationSumLength_ != count) {
    integrationSum_ = 0;
    for (int i = 0; i < count; ++i) integrationSum_ += integrationBuffer_[i];
  }
  integrationSumLength_ = count;
  return integrationSum_;
}

bool LevelMeterCore::Integration(double h, const MeterResponse* response) {
  // The field is written directly by the program; keep it inside the buffer.
  const int length = ClampInt(IntegrationLength, 1, kMaxIntegration);
  const int count = integrationCount_;
  if (count < length) {
    // Fill phase: average what has been collected so far, without the newest block.
    // (Entries from `count` on are outside the running sum, which never reaches past it.)
    integrationBuffer_[count] = TruncToInt(h);
    if (count > 0) shapedLevel_ = int(IntegrationSum(count) / count);
    const bool changed = ApplyLevel(shapedLevel_);
    ++integrationCount_;
    return changed;
  }
  const int v = TruncToInt(h);
  shapedLevel_ = v;
  std::memmove(&integrationBuffer_[1], &integrationBuffer_[0], length * sizeof(std::int32_t));
  integrationBuffer_[0] = TruncToInt(response ? response->integrating.Apply(h, v) : h);
  // The running sum of the first `length` entries loses the one that moved out to
  // `length` and gains the new one in front.
  if (integrationSumLength_ == length) {
    integrationSum_ += integrationBuffer_[0] - (long long)integrationBuffer_[length];
  } else {
    integrationSumLength_ = 0;
    IntegrationSum(length);
  }
  shapedLevel_ = int(integrationSum_ / length);
  return ApplyLevel(shapedLevel_);
}

bool LevelMeterCore::ApplyLevel(int level) {
  long long a = std::llabs((long long)level);
  if (a == 0 && levelSpots_ == 0 && !peakMoved_) return false;  // silent and nothing to show

  if (decayMode_ != dmNone) {
    if (++decayPos_ >= decayWindow_) decayPos_ = 0;
    if (++decayFilled_ > decayWindow_) decayFilled_ = decayWindow_;
    switch (decayMode_) {
      case dmStepUp:
        decayLevel_ = float(double(decayLevel_) * decayFactor_);
        if (double(a) > decayLevel_)
          decayLevel_ = float(a);
        else
          a = (long long)std::trunc(decayLevel_);
        break;
      case dmExponential:
        decayLevel_ = float(double(decayLevel_) * decayFactor_ + (1.0 - decayFactor_) * double(a));
        a = (long long)std::floor(decayLevel_);
        break;
      case dmUniform:
        decaySum_ += a - decayRing_[decayPos_];
        decayRing_[decayPos_] = std::int32_t(std::min(a, (long long)INT_MAX));
        a = decaySum_ / decayFilled_;
        break;
      case dmNone:
        break;
    }
  }

  const long long g = a * gainEighths_ / 8;
  const int s = sensitivy_, n = spotCount_;
  long long p;
  if (logAmp_) {
    p = DbSpots(g);
  } else {
    const float t = float(FullScale / std::pow(10.0, -s / 20.0));
    p = RoundEven((double(g) - t) * n / (FullScale - double(t)));
  }
  p = std::max(p, 0LL);
  if (direction_ == dirSymetric) p /= 2;
  if (p > n) {
    if (onGainOverflow_) onGainOverflow_();
    p = n;
  }
  const int spots = int(p);

  // Only this thread raises the marker and the tick only lowers it, so a reading below the
  // marker as last seen here is below it now, or came before the tick that lowered it: no
  // lock is needed to leave it alone, which is what most readings do.
  if (spots > 0 && numPeaks_ > 0 && spots >= peakSpot_.load(std::memory_order_relaxed)) {
    PeakGuard guard(peakLock_);
    if (spots >= peakSpot_.load(std::memory_order_relaxed)) {
      // The guard's release publishes these to the tick.
      peakMoved_.store(true, std::memory_order_relaxed);
      peakCountdown_.store(LeaveMaxPeak ? kLongHold : 2 * peakDelay_ + 1,
                           std::memory_order_relaxed);
      peakSpot_.store(spots, std::memory_order_relaxed);
    }
  }
  if (spots == levelSpots_ && !peakMoved_) return false;
  peakMoved_ = false;
  levelSpots_ = spots;
  return true;
}

long long LevelMeterCore::DbSpotsOf(long long g, int s, int n) {
  const float d = float(20.0 * std::log10(std::max(double(g) / FullScale, 0.000001)));
  return RoundEven((double(d) - s) * n / -s);
}

long long LevelMeterCore::DbSpots(long long g) {
  const int s = sensitivy_, n = spotCount_;
  if (s != thresholdsSensitivity_ || n != int(thresholds_.size())) BuildThresholds();
  // Beyond the top of the bar (an overload, rare) the mapping itself tells how far.
  if (g >= overloadThreshold_) return DbSpotsOf(g, s, n);
  // A meter's readings mostly stay on the spot of the one before: look there first.
  const int k = dbSpotsHint_;
  if (k <= n && (k == 0 || g >= thresholds_[std::size_t(k - 1)]) &&
      (k == n || g < thresholds_[std::size_t(k)]))
    return k;
  dbSpotsHint_ = int(std::upper_bound(thresholds_.begin(), thresholds_.end(), g,
                                      [](long long v, std::uint16_t t) { return v < t; }) -
                     thresholds_.begin());
  return dbSpotsHint_;
}

void LevelMeterCore::BuildThresholds() {
  // The mapping never falls as the level rises (a logarithm, then roundings that keep the
  // order), so it is told exactly by the least level that reaches each spot: k spots light
  // from thresholds_[k - 1] on. Full scale lights exactly n spots.
  const int s = sensitivy_, n = spotCount_;
  thresholds_.assign(std::size_t(n), 0);
  long long lo = 0;
  for (int k = 1; k <= n + 1; ++k) {
    long long hi = FullScale;
    if (k > n)
      while (DbSpotsOf(hi, s, n) < k) hi *= 2;
    // The least level in [lo, hi] that lights k spots; hi does.
    while (lo < hi) {
      const long long mid = lo + (hi - lo) / 2;
      if (DbSpotsOf(mid, s, n) >= k)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (k <= n)
      thresholds_[std::size_t(k - 1)] = std::uint16_t(lo);
    else
      overloadThreshold_ = lo;
  }
  thresholdsSensitivity_ = s;
}

void LevelMeterCore::PeakTick() {
  PeakGuard guard(peakLock_);
  const int spot = peakSpot_;
  if (spot <= 0) return;
  if (--peakCountdown_ > 0) return;
  const int speed = peakSpeed_;
  if (speed == 0) {
    peakSpot_ = 0;
    peakCountdown_ = 0;
  } else {
    peakSpot_ = spot - 1;
    peakCountdown_ = LeaveMaxPeak ? kLongHold : speed;
  }
  peakMoved_ = true;  // shown by the next reading
}

bool LevelMeterCore::SetPCMFormat(const TPCMWaveFormat& format) {
  const int bits = format.wBitsPerSample, channels = format.nChannels;
  if (format.wFormatTag != WAVE_FORMAT_PCM || (bits != 8 && bits != 16) ||
      (channels != 1 && channels != 2 && channels != 4) ||
      format.nSamplesPerSec < std::uint32_t(kMinSampleRate) ||
      format.nSamplesPerSec > std::uint32_t(kMaxSampleRate))
    throw EMMLevelError("Invalid WaveFormat");
  const bool bitsChanged = SetBitLength(TMMBits(bits / 8 - 1));
  const bool modeChanged = SetMode(TMMMode(channels - 1));
  const int factor = ReadingRateFactor(int(format.nSamplesPerSec));
  if (factor != rateFactor_) {
    rateFactor_ = factor;
    UpdateBlockBytes();
  }
  return bitsChanged || modeChanged;
}

QString LevelMeterCore::LevelToDbText(double level, double reference, double offset) {
  if (level == 0) return QStringLiteral("-Inf");
  const double r = std::max(reference, 1.0);
  const float d = float(20.0 * std::log10(std::fabs(level) / r) + offset);
  return QString::asprintf("%2.*f", 2, double(d));
}

void LevelMeterCore::ResetDisplay() {
  {
    PeakGuard guard(peakLock_);
    peakSpot_ = 0;
    peakCountdown_ = 0;
  }
  levelSpots_ = 0;
  ResetDecay();
}

void LevelMeterCore::ForgetReadings() {
  // Zeros keep the running sum true for whatever length it covers, and leave the count of
  // readings collected as it is: averaging goes on, rising from silence.
  integrationBuffer_.fill(0);
  integrationSum_ = 0;
  ResetDisplay();
}

void LevelMeterCore::ResetDecay() {
  decayPos_ = 0;
  decayFilled_ = 0;
  decaySum_ = 0;
  decayLevel_ = 0.0f;
  decayRing_.fill(0);
}

}  // namespace ostrel
