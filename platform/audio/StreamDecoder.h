#pragma once
// The part of network streams that talks to FFmpeg: one connection attempt that opens an
// address, reads, decodes and converts what it carries to 16-bit stereo at the connection's
// rate. It lives in a module of its own (StreamDecoder.cpp, built as ostrel_stream_decoder),
// which the program loads only when a stream connects (StreamDecoderModule.h): FFmpeg and
// the many libraries it pulls in are then mapped by the processes that use streams alone.
//
// Nothing of FFmpeg appears here, and the module calls nothing of the program but what this
// header and StreamHealth.h / StreamAddress.h declare (linked into the module itself).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/audio/StreamHealth.h"

namespace ostrel {

// What an attempt asks of, and reports to, the connection it serves. Called on the
// attempt's own thread; the interrupt questions also from inside FFmpeg's blocking calls.
class StreamAttemptHost {
 public:
  // The connection closes: the attempt ends at once, with no problem to tell.
  virtual bool Stopping() const = 0;
  // Every blocking call of the attempt returns as soon as this turns true: the connection
  // closes, or it was cut short (CutShort).
  virtual bool Interrupted() const = 0;
  // Why the connection cut the attempt short (too long without audio), when it did: that
  // reason wins over the error the interrupted call returns.
  virtual std::optional<StreamProblem> CutShort() = 0;
  // `frames` decoded stereo 16-bit frames at the connection's rate.
  virtual void Deliver(const std::int16_t* stereo, std::size_t frames) = 0;
  // What the stream's server says plays now (printable, cut to a tooltip's length).
  virtual void NowPlaying(std::string title) = 0;

 protected:
  ~StreamAttemptHost() = default;
};

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // One attempt on `url` at `rate` frames a second, until it fails (the returned problem)
  // or the host stops it (kNone). Attempts on several threads may run at once.
  virtual StreamProblem Run(const std::string& url, int rate, StreamAttemptHost& host) = 0;
};

// The module's one entry point, looked up by this name. It answers a program built against
// another shape of these classes with nullptr, so a stale module is refused, not called.
inline constexpr int kStreamDecoderInterface = 1;
inline constexpr char kStreamDecoderEntry[] = "ostrel_stream_decoder_create";
using StreamDecoderEntry = StreamDecoder* (*)(int interfaceVersion);

}  // namespace ostrel
