#pragma once
// Converts a decoded sound to another sample rate with libsamplerate, for output devices
// that refuse the file's own rate.

#include <memory>

#include "platform/audio/AudioSink.h"

namespace ostrel {

// The sound at `rate` (1..768000 Hz): the same length in time, band-limited sinc conversion.
// The sound itself when it already has that rate; null when the conversion fails or the
// result would pass the decoder's memory limit.
std::shared_ptr<const TDecodedSound> ResampleSound(std::shared_ptr<const TDecodedSound> sound,
                                                   int rate);

}  // namespace ostrel
