// Down or merely quiet: a stream is lost when it cannot be reached, answers with an error,
// ends or stops delivering; a stream that delivers silence is up. And the reasons read as
// plain words with the server's own status.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/StreamHealth.h"

namespace ostrel {
namespace {

using F = StreamFault;

struct ErrorCase {
  int averror;
  const char* hint;
  bool secure;
  StreamProblem expected;
  const char* text;  // a part of the plain reason
};

TEST(StreamHealthTest, TellsEachFailureInPlainWords) {
  const ErrorCase cases[] = {
      {AVERROR_HTTP_NOT_FOUND, "", false, {F::kHttpStatus, 404}, "the server answered 404"},
      {AVERROR_HTTP_FORBIDDEN, "", false, {F::kHttpStatus, 403}, "answered 403 (Forbidden)"},
      {AVERROR_HTTP_SERVER_ERROR, "HTTP error 503 Service Unavailable", false,
       {F::kHttpStatus, 503}, "answered 503"},
      {AVERROR_HTTP_OTHER_4XX, "HTTP error 429 Too Many Requests", false, {F::kHttpStatus, 429},
       "answered 429"},
      {AVERROR_HTTP_SERVER_ERROR, "", false, {F::kHttpStatus, 500}, "answered 500"},
      {AVERROR(ECONNREFUSED), "Connection refused", false, {F::kRefused, 0}, "refused"},
      {AVERROR(EIO), "Failed to resolve hostname nowhere.invalid: Name or service not known",
       false, {F::kHostUnknown, 0}, "name was not found"},
      {AVERROR(EIO), "The TLS connection was non-properly terminated.", true, {F::kTls, 0},
       "TLS"},
      {AVERROR(EIO), "", true, {F::kTls, 0}, "TLS"},
      // GnuTLS's words, then OpenSSL's.
      {AVERROR(EIO), "Peer certificate failed verification", true, {F::kTlsUntrusted, 0},
       "certificate is not trusted"},
      {AVERROR(EIO), "error:0A000086:SSL routines::certificate verify failed", true,
       {F::kTlsUntrusted, 0}, "certificate is not trusted"},
      {AVERROR(EIO), "The certificate's owner does not match hostname radio.example", true,
       {F::kTlsWrongName, 0}, "another name"},
      {AVERROR(EIO), "An unexpected TLS packet was received.", true, {F::kTlsNotSpoken, 0},
       "does not answer in TLS"},
      {AVERROR(EIO), "error:0A00010B:SSL routines::wrong version number", true,
       {F::kTlsNotSpoken, 0}, "does not answer in TLS"},
      {AVERROR(EIO), "", false, {F::kFailed, EIO}, "failed (input/output error)"},
      {AVERROR_BUG, "", false, {F::kFailed, 0}, "the stream failed"},
      {AVERROR(EIO), "Too many redirects", false, {F::kRedirects, 0}, "redirected"},
      {AVERROR(ETIMEDOUT), "", false, {F::kTimedOut, 0}, "did not answer in time"},
      {AVERROR_EXIT, "", false, {F::kTimedOut, 0}, "did not answer in time"},
      {AVERROR(EHOSTUNREACH), "", false, {F::kUnreachable, 0}, "cannot be reached"},
      {AVERROR_EOF, "", false, {F::kEnded, 0}, "down"},
      {AVERROR(ECONNRESET), "", false, {F::kEnded, 0}, "down"},
      {AVERROR_DECODER_NOT_FOUND, "", false, {F::kUnsupported, 0}, "not supported"},
      {AVERROR_STREAM_NOT_FOUND, "", false, {F::kNoAudioTrack, 0}, "carries no audio"},
      {AVERROR_INVALIDDATA, "", false, {F::kUndecodable, 0}, "cannot be decoded"},
      {AVERROR(ENOENT), "", false, {F::kNoFile, 0}, "not there"},
      {AVERROR(ENOMEM), "", false, {F::kTooLarge, 0}, "too large"},
  };
  for (const ErrorCase& c : cases) {
    const StreamProblem p = ClassifyStreamError(c.averror, c.hint, c.secure);
    EXPECT_EQ(p, c.expected) << "error " << c.averror << " hint \"" << c.hint << "\"";
    EXPECT_NE(StreamProblemText(p).find(c.text), std::string::npos)
        << StreamProblemText(p) << " lacks \"" << c.text << "\"";
    // Carried through the wave-in result code and back unchanged.
    EXPECT_EQ(StreamProblemOfCode(StreamProblemCode(p)), p);
  }
  // The faults the decoder tells from the course of an HTTP answer, not from an error code.
  const std::pair<StreamProblem, const char*> told[] = {
      {{F::kRedirectLoop, 0}, "the server redirects in a loop"},
      {{F::kEndlessHeader, 0}, "the server's headers never end"},
  };
  for (const auto& [p, text] : told) {
    EXPECT_EQ(StreamProblemText(p), text);
    EXPECT_EQ(StreamProblemOfCode(StreamProblemCode(p)), p);
  }
  // Codes of other bindings are no stream's.
  for (std::uint32_t other : {0u, 1100u, 100005u, kStreamCodeEnd})
    EXPECT_EQ(StreamProblemOfCode(other).fault, F::kNone) << other;
}

// One event of an attempt, at a time in milliseconds since it began.
struct Event {
  enum Kind { kHeard, kFailed } kind;
  std::int64_t atMs;
  StreamProblem problem{};
};

struct CourseCase {
  const char* what;
  std::vector<Event> events;
  std::int64_t judgedAtMs;
  bool down;
  F fault;
};

TEST(StreamHealthTest, TellsDownFromQuiet) {
  const std::int64_t quiet = StreamHealth::kNoAudioMs;
  const std::int64_t connect = StreamHealth::kConnectMs;
  const StreamProblem notFound{F::kHttpStatus, 404};
  const CourseCase cases[] = {
      {"connecting, not yet overdue", {}, connect - 1, false, F::kNone},
      {"never answered", {}, connect, true, F::kTimedOut},
      {"answered with an error at once", {{Event::kFailed, 20, notFound}}, 30, true,
       F::kHttpStatus},
      // Audio of any level keeps it up: the judge never sees the samples, only that they came.
      {"delivers steadily",
       {{Event::kHeard, 100}, {Event::kHeard, 4000}, {Event::kHeard, 8000}},
       8000 + quiet - 1, false, F::kNone},
      {"stopped delivering",
       {{Event::kHeard, 100}, {Event::kHeard, 900}}, 900 + quiet, true, F::kNoAudio},
      {"ended after delivering",
       {{Event::kHeard, 100}, {Event::kFailed, 200, {F::kEnded, 0}}}, 201, true, F::kEnded},
      {"the first failure of an attempt counts",
       {{Event::kFailed, 10, notFound}, {Event::kFailed, 20, {F::kEnded, 0}}}, 30, true,
       F::kHttpStatus},
  };
  for (const CourseCase& c : cases) {
    StreamHealth health;
    const std::int64_t begin = 1'000'000;  // any clock: only differences count
    health.Begin(begin);
    for (const Event& e : c.events) {
      if (e.kind == Event::kHeard)
        health.Heard(begin + e.atMs);
      else
        health.Failed(e.problem);
    }
    const StreamHealth::Verdict v = health.Judge(begin + c.judgedAtMs);
    EXPECT_EQ(v.down, c.down) << c.what;
    EXPECT_EQ(v.problem.fault, c.fault) << c.what;
  }
}

TEST(StreamHealthTest, AConnectionJudgedBeforeItsFirstAttemptIsNotLate) {
  // The pacing thread may judge a new connection before its reader thread begins.
  StreamHealth health;
  EXPECT_FALSE(health.Judge(1'000'000'000).down);
}

TEST(StreamHealthTest, ANewAttemptForgetsTheLastOne) {
  StreamHealth health;
  health.Begin(0);
  health.Failed({F::kRefused, 0});
  ASSERT_TRUE(health.Judge(1).down);
  health.Begin(5000);
  EXPECT_FALSE(health.Judge(5001).down);
  EXPECT_FALSE(health.EverHeard());
  health.Heard(6000);
  health.Heard(9000);
  EXPECT_EQ(health.HeardForMs(), 3000);
}

TEST(StreamHealthTest, RetriesWithGrowingPausesUpToHalfAMinute) {
  const std::int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (int failures = 1; failures <= 8; ++failures)
    EXPECT_EQ(StreamRetryPauseMs(failures), expected[failures - 1]) << failures;
  EXPECT_EQ(StreamRetryPauseMs(0), 0);
  EXPECT_EQ(StreamRetryPauseMs(1000), 30000);
}

}  // namespace
}  // namespace ostrel
