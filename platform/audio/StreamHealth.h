#pragma once
// Whether a network stream is down or merely quiet, and why it is down, in plain words.
//
// A stream is down when it cannot be reached, answers with an error, ends, or delivers no
// audio for kNoAudioMs. Audio is audio whatever its level: a stream that carries silence is
// up, and the silence watch judges it like any channel. The judge reads only when things
// happened (times given by the caller), never a clock of its own, and never a sample value.

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

enum class StreamFault : std::uint8_t {
  kNone,
  kBadAddress,     // the address is not well formed
  kHostUnknown,    // the host name was not found
  kRefused,        // nothing listens at the address
  kUnreachable,    // no route to the server
  kTimedOut,       // the server did not answer in time
  kHttpStatus,     // the server answered with an error status
  kTls,            // the secure connection failed
  kRedirects,      // the server redirected the request more often than is followed
  kUnsupported,    // the audio is in a format the decoders do not know
  kNoAudioTrack,   // the stream carries no audio at all
  kEnded,          // the server closed the stream: its source is down
  kNoAudio,        // connected, but no audio came for kNoAudioMs
  kUndecodable,    // what came could not be decoded (not audio, or broken)
  kTooLarge,       // the server's answer exceeds what a stream may take
  kNoFile,         // a local description file is not there
  kFailed,         // any other failure
  kNoDecoder,      // FFmpeg, or the module that decodes with it, could not be loaded
  kRedirectLoop,   // the server redirects the request to where it came from, again and again
  kEndlessHeader,  // the server's answer begins, but its header never ends
  kTlsUntrusted,   // the server's certificate is not trusted (self-signed, expired, unknown)
  kTlsWrongName,   // the server's certificate is made out to another name
  kTlsNotSpoken,   // the server answers, but not in TLS (an http address given as https)
};
// The last fault above: codes past it are no stream's.
inline constexpr StreamFault kLastStreamFault = StreamFault::kTlsNotSpoken;

struct StreamProblem {
  StreamFault fault = StreamFault::kNone;
  int status = 0;  // kHttpStatus: the status the server answered (400..599)
  bool operator==(const StreamProblem&) const = default;
};

// The reason in plain words, for the lost-input line: "the server answered 404 (Not Found)".
// kNoDecoder's names why the decoder module did not load (StreamDecoderLoadError).
std::string StreamProblemText(const StreamProblem& problem);

// The problem an FFmpeg error code stands for. `logHint` is the last warning or error line
// FFmpeg logged on the way (it tells a failed name lookup, a TLS failure or an HTTP status
// that the code leaves vague); `secure` says the address was https, rtsps or rtmps.
StreamProblem ClassifyStreamError(int averror, std::string_view logHint, bool secure);

// Problems carried as wave-in result codes: kStreamCodeBase + fault * 1000 + status.
inline constexpr std::uint32_t kStreamCodeBase = 20000;
inline constexpr std::uint32_t kStreamCodeEnd = kStreamCodeBase + 100 * 1000;
std::uint32_t StreamProblemCode(const StreamProblem& problem);
// The problem of a code made by StreamProblemCode; kNone for any other code.
StreamProblem StreamProblemOfCode(std::uint32_t code);

// One connection attempt's course, told as it happens, judged on demand.
class StreamHealth {
 public:
  // Connected but silent on the wire for this long (no decoded audio, not even quiet
  // audio): down.
  static constexpr std::int64_t kNoAudioMs = 5000;
  // Asked to connect, but no audio for this long: the server does not answer.
  static constexpr std::int64_t kConnectMs = 15000;

  struct Verdict {
    bool down = false;
    StreamProblem problem;
    bool operator==(const Verdict&) const = default;
  };

  // A new attempt begins at `nowMs`.
  void Begin(std::int64_t nowMs);
  // Decoded audio came (any level, even digital silence).
  void Heard(std::int64_t nowMs);
  // The attempt failed; the first problem of an attempt is the one that counts.
  void Failed(const StreamProblem& problem);
  Verdict Judge(std::int64_t nowMs) const;

  // Whether audio came in this attempt, and for how long it has been coming.
  bool EverHeard() const { return firstAudioMs_ >= 0; }
  std::int64_t HeardForMs() const {
    return firstAudioMs_ < 0 ? 0 : lastAudioMs_ - firstAudioMs_;
  }

 private:
  // Judged before the first attempt begins (its connection just made), the stream is only
  // about to connect: not late yet, whatever the clock says.
  bool begun_ = false;
  std::int64_t beginMs_ = 0;
  std::int64_t firstAudioMs_ = -1;
  std::int64_t lastAudioMs_ = -1;
  StreamProblem failed_;
};

// The pause before attempt number `failures` + 1 after `failures` failed ones in a row:
// 1 s, 2 s, 4 s ... up to 30 s.
std::int64_t StreamRetryPauseMs(int failures);

}  // namespace ostrel
