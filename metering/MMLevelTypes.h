#pragma once
// Enumerations shared by the level meter, the level scale and the capture component.
// Each is stored as one byte, as the form values and settings expect.

#include <cstdint>
#include <functional>

class QObject;

#include "display/BarOrientation.h"

namespace ostrel {

// The framework's plain notification, raised by the meter and the capture component.
using TNotifyEvent = std::function<void(QObject* Sender)>;

enum TMMDecayMode : std::uint8_t { dmNone, dmStepUp, dmExponential, dmUniform };
enum TMMBits : std::uint8_t { b8Bit, b16Bit };
enum TMMChannel : std::uint8_t { chBoth, chLeft, chRight };
enum TMMMode : std::uint8_t { mMono, mStereo, mMultiChannel };

// Metering is defined in time: a reading holds the meter's Samples frames at 44.1 and
// 48 kHz, twice as many at 88.2 and 96 kHz and four times as many at 176.4 and 192 kHz, so
// that block peaks, integration, decay and every count of readings mean the same span of
// audio at every rate.
constexpr int ReadingRateFactor(int sampleRate) {
  const int factor = (sampleRate + 24000) / 48000;  // nearest multiple of 48 kHz
  return factor < 1 ? 1 : factor;
}
static_assert(ReadingRateFactor(44100) == 1 && ReadingRateFactor(48000) == 1);
static_assert(ReadingRateFactor(88200) == 2 && ReadingRateFactor(96000) == 2);
static_assert(ReadingRateFactor(176400) == 4 && ReadingRateFactor(192000) == 4);

}  // namespace ostrel
