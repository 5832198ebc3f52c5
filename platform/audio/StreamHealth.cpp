/*
 * Turns FFmpeg's error codes and log lines into a StreamProblem, words a problem as a sentence,
 * packs it into a wave-in result code and back, judges one connection attempt from the times the
 * caller reports, and gives the pause before the next attempt. A problem usually goes from
 * ClassifyStreamError to StreamHealth::Failed, then out as a handle's result through
 * StreamProblemCode, and is worded again through StreamProblemOfCode and StreamProblemText.
 * StreamHealth expects Begin at each attempt's start, then any number of Heard and Failed calls,
 * with Judge readable at any time. Only constants come from FFmpeg's header, so nothing here needs
 * FFmpeg's libraries loaded.
 */
#include "platform/audio/StreamHealth.h"

// The AVERROR codes only: constants of the header. Nothing of FFmpeg is called here, so
// that the program does not load FFmpeg to judge or word a stream's problem.
extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/audio/StreamDecoderModule.h"

namespace ostrel {

namespace {

// Reason phrases for the statuses servers commonly send; nullptr for any other status, so that the
// caller adds no phrase.
const char* StatusPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
  }
}

// The system's words for errno `errnum`, as FFmpeg words AVERROR(errnum): the C library's
// (in the user's language) for a number it knows, else FFmpeg's own fallback sentence.
std::string SystemErrorText(int errnum) {
  // strerrordesc_np gives null for an errno the C library does not know; the fallback then prints
  // the AVERROR value, so 1234 reads "Error number -1234 occurred".
  if (!strerrordesc_np(errnum)) {
    char text[64];
    std::snprintf(text, sizeof text, "Error number %d occurred", -errnum);
    return text;
  }
  char buffer[128] = {};
  // The GNU strerror_r returns a pointer, to `buffer` or to a static string, and the text is
  // copied into the result before `buffer` goes out of scope.
  return strerror_r(errnum, buffer, sizeof buffer);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// "HTTP error 503 Service Unavailable" -> 503; 0 when the line says no status.
int StatusIn(std::string_view hint) {
  // Takes exactly the three characters after the 11-character "HTTP error ": "HTTP error 5x3"
  // gives 0, and "HTTP error 50" at the end of the line stops at 50, which the range check turns
  // into 0.
  const auto at = hint.find("HTTP error ");
  if (at == std::string_view::npos) return 0;
  int status = 0;
  for (std::size_t i = at + 11; i < hint.size() && i < at + 14; ++i) {
    if (hint[i] < '0' || hint[i] > '9') return 0;
    status = status * 10 + (hint[i] - '0');
  }
  return status >= 100 && status <= 599 ? status : 0;
}

}  // namespace

// Every fault but kFailed returns inside the switch; for kFailed, `status` holds an errno put
// there by ClassifyStreamError.
std::string StreamProblemText(const StreamProblem& p) {
  switch (p.fault) {
    case StreamFault::kNone:
      return "the stream runs";
    case StreamFault::kBadAddress:
      return "the stream's address is not valid";
    case StreamFault::kHostUnknown:
      return "the server's name was not found";
    case StreamFault::kRefused:
      return "the server refused the connection (nothing listens at that address)";
    case StreamFault::kUnreachable:
      return "the server cannot be reached";
    case StreamFault::kTimedOut:
      return "the server did not answer in time";
    // A status without a known phrase is given bare: 418 reads "the server answered 418".
    case StreamFault::kHttpStatus: {
      std::string text = "the server answered " + std::to_string(p.status);
      if (const char* phrase = StatusPhrase(p.status)) text += std::string(" (") + phrase + ")";
      return text;
    }
    case StreamFault::kTls:
      return "the secure connection (TLS) failed";
    case StreamFault::kTlsUntrusted:
      return "the secure connection (TLS) failed: the server's certificate is not trusted "
             "(it signs itself, has expired, or comes from an authority this machine does "
             "not know)";
    case StreamFault::kTlsWrongName:
      return "the secure connection (TLS) failed: the server's certificate is made out to "
             "another name than the address's";
    case StreamFault::kTlsNotSpoken:
      return "the secure connection (TLS) failed: the server does not answer in TLS (is it "
             "an http:// address given as https://?)";
    case StreamFault::kRedirects:
      return "the server redirected the request too often";
    case StreamFault::kRedirectLoop:
      return "the server redirects in a loop";
    case StreamFault::kEndlessHeader:
      return "the server's headers never end";
    case StreamFault::kUnsupported:
      return "the stream's audio format is not supported";
    case StreamFault::kNoAudioTrack:
      return "the stream carries no audio";
    case StreamFault::kEnded:
      return "the stream is down: the server ended it";
    case StreamFault::kNoAudio:
      return "the stream is down: no audio came for " +
             std::to_string(StreamHealth::kNoAudioMs / 1000) + " seconds";
    case StreamFault::kUndecodable:
      return "what the server sends cannot be decoded as audio";
    case StreamFault::kTooLarge:
      return "the server's answer is too large";
    case StreamFault::kNoFile:
      return "the stream's description file is not there";
    case StreamFault::kNoDecoder: {
      std::string text = "network streams need FFmpeg's libraries";
      if (const std::string why = StreamDecoderLoadError(); !why.empty()) text += ": " + why;
      return text;
    }
    case StreamFault::kFailed:
      break;
  }
  // The errno's text is lower-cased at its start so that it reads inside the sentence: 5 gives
  // "the stream failed (input/output error)" with an English C library.
  if (p.status > 0) {
    std::string why = SystemErrorText(p.status);
    if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    return "the stream failed (" + why + ")";
  }
  return "the stream failed";
}

// Exact FFmpeg codes are tried first, then the words of the logged line, then the https case, and
// last the raw errno.
StreamProblem ClassifyStreamError(int averror, std::string_view hint, bool secure) {
  using F = StreamFault;
  switch (averror) {
    case 0:
      return {};
    case AVERROR_HTTP_BAD_REQUEST:
      return {F::kHttpStatus, 400};
    case AVERROR_HTTP_UNAUTHORIZED:
      return {F::kHttpStatus, 401};
    case AVERROR_HTTP_FORBIDDEN:
      return {F::kHttpStatus, 403};
    case AVERROR_HTTP_NOT_FOUND:
      return {F::kHttpStatus, 404};
    case AVERROR_HTTP_OTHER_4XX:
    // These two codes only give the status class; the logged line gives the exact status, else 400
    // or 500 stands for the class.
    case AVERROR_HTTP_SERVER_ERROR: {
      const int status = StatusIn(hint);
      if (status) return {F::kHttpStatus, status};
      return {F::kHttpStatus, averror == AVERROR_HTTP_OTHER_4XX ? 400 : 500};
    }
    case AVERROR_EOF:
      return {F::kEnded, 0};
    // A call cut short by the interrupt check comes back as AVERROR_EXIT and is judged a timeout,
    // like ETIMEDOUT.
    case AVERROR_EXIT:
    case AVERROR(ETIMEDOUT):
      return {F::kTimedOut, 0};
    case AVERROR(ECONNREFUSED):
      return {F::kRefused, 0};
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(ENETDOWN):
      return {F::kUnreachable, 0};
    // A connection the server reset or closed under a write counts as the server ending the
    // stream, as AVERROR_EOF does.
    case AVERROR(ECONNRESET):
    case AVERROR(EPIPE):
      return {F::kEnded, 0};
    case AVERROR(ENOENT):
      return {F::kNoFile, 0};
    case AVERROR(ENOMEM):
      return {F::kTooLarge, 0};
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PATCHWELCOME:
      return {F::kUnsupported, 0};
    case AVERROR_PROTOCOL_NOT_FOUND:
      return {F::kBadAddress, 0};
    case AVERROR_STREAM_NOT_FOUND:
      return {F::kNoAudioTrack, 0};
    case AVERROR_INVALIDDATA:
      return {F::kUndecodable, 0};
    default:
      break;
  }
  // FFmpeg answers many different failures with an input/output error; its log says which.
  if (Contains(hint, "resolve hostname")) return {F::kHostUnknown, 0};
  if (const int status = StatusIn(hint)) return {F::kHttpStatus, status};
  if (Contains(hint, "edirect")) return {F::kRedirects, 0};
  // The TLS layer's words for a certificate it refuses and for an answer that is no TLS
  // (GnuTLS's, and OpenSSL's where FFmpeg is built with it).
  if (Contains(hint, "does not match hostname") || Contains(hint, "hostname mismatch"))
    return {F::kTlsWrongName, 0};
  if (Contains(hint, "certificate failed verification") ||
      Contains(hint, "verify peer certificate") || Contains(hint, "certificate verify failed"))
    return {F::kTlsUntrusted, 0};
  if (Contains(hint, "unexpected TLS packet") || Contains(hint, "wrong version number") ||
      Contains(hint, "packet length too long"))
    return {F::kTlsNotSpoken, 0};
  if (Contains(hint, "TLS") || Contains(hint, "SSL") || Contains(hint, "certificate") ||
      Contains(hint, "handshake"))
    return {F::kTls, 0};
  // An input/output error on a secure address with no telling log line is put down to the TLS
  // layer.
  if (secure && averror == AVERROR(EIO)) return {F::kTls, 0};
  // The system's own error, where it is one, says more than nothing.
  const int errnum = -averror;
  return {F::kFailed, errnum > 0 && errnum < 1000 ? errnum : 0};
}

std::uint32_t StreamProblemCode(const StreamProblem& p) {
  // kHttpStatus is fault 6, so 404 gives 20000 + 6000 + 404 = 26404; a status outside 0..999 is
  // clamped so that it cannot reach into the fault's digits.
  return kStreamCodeBase + std::uint32_t(p.fault) * 1000 + std::uint32_t(std::clamp(p.status, 0, 999));
}

StreamProblem StreamProblemOfCode(std::uint32_t code) {
  // 26404 splits into fault 6404 / 1000 = 6 and status 6404 % 1000 = 404; a code below 20000, from
  // 120000 up, or naming a fault past kTlsNotSpoken gives kNone.
  if (code < kStreamCodeBase || code >= kStreamCodeEnd) return {};
  const std::uint32_t fault = (code - kStreamCodeBase) / 1000;
  if (fault > std::uint32_t(kLastStreamFault)) return {};
  return {StreamFault(fault), int((code - kStreamCodeBase) % 1000)};
}

// Clears the previous attempt's audio times and problem, so that the next attempt's first problem
// is kept by Failed.
void StreamHealth::Begin(std::int64_t nowMs) {
  begun_ = true;
  beginMs_ = nowMs;
  firstAudioMs_ = lastAudioMs_ = -1;
  failed_ = {};
}

void StreamHealth::Heard(std::int64_t nowMs) {
  // Only the first audio of the attempt sets firstAudioMs_; HeardForMs measures from it.
  if (firstAudioMs_ < 0) firstAudioMs_ = nowMs;
  lastAudioMs_ = nowMs;
}

void StreamHealth::Failed(const StreamProblem& problem) {
  if (failed_.fault == StreamFault::kNone) failed_ = problem;
}

// A reported problem wins. Before any audio, the attempt is down only after kConnectMs from Begin:
// begun at 1000 and judged at 16000 gives kTimedOut. After audio, down when the last audio is
// kNoAudioMs old: last at 20000, judged at 25000 gives kNoAudio.
StreamHealth::Verdict StreamHealth::Judge(std::int64_t nowMs) const {
  if (failed_.fault != StreamFault::kNone) return {true, failed_};
  if (lastAudioMs_ < 0) {
    if (begun_ && nowMs - beginMs_ >= kConnectMs) return {true, {StreamFault::kTimedOut, 0}};
    return {};
  }
  if (nowMs - lastAudioMs_ >= kNoAudioMs) return {true, {StreamFault::kNoAudio, 0}};
  return {};
}

// One to five failures give 1000, 2000, 4000, 8000 and 16000 ms; from six on the pause stays 30000
// ms, and the shift is never taken past 4 bits.
std::int64_t StreamRetryPauseMs(int failures) {
  if (failures <= 0) return 0;
  if (failures >= 6) return 30000;
  return std::min<std::int64_t>(30000, std::int64_t(1000) << (failures - 1));
}

}  // namespace ostrel
