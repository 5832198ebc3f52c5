// The stream decoder module, loaded as the program loads it, on local files the test writes:
// what it delivers is the file's audio at the connection's rate, each channel at its own
// level (a mono stream on both); the end of a stream, a missing file and data that is no
// audio each end the attempt with their reason; a stop ends it quietly, and the reason the
// connection cut an attempt short wins over the error of the interrupted call. And on an
// HTTP server of the test's own on loopback: redirections are followed, but a loop of them,
// a chain too long and a header without end each end the attempt with their own reason,
// the endless header after little of it was read. A stream of pictures only, or of audio no
// decoder knows, is told after little of it. The largest ICY title blocks, with control
// characters or ever new names, cost little memory, and the stream plays with its title
// cleaned. Over TLS (openssl's own server, with certificates the test makes): a certificate
// that signs itself, one for another name and a server that speaks no TLS each end the
// attempt with their reason, while one from a trusted authority plays.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/StreamDecoder.h"
#include "platform/audio/StreamDecoderModule.h"

namespace ostrel {
namespace {

// Under AddressSanitizer freed memory is held back for a while (its quarantine), so the
// resident size follows all that was ever allocated, not what is held: bounds on it are
// checked in the ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentTellsWhatIsHeld = false;
#else
constexpr bool kResidentTellsWhatIsHeld = true;
#endif

// The resident memory of this process, in KiB.
std::size_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::size_t(sysconf(_SC_PAGESIZE)) / 1024;
}

// A host that keeps what the attempt delivers (or, with `keep` false, only its length and
// peaks) and the titles it is told; its stop and cut-short answers are the test's. It notes
// the process's resident memory as the attempt runs.
class RecordingHost final : public StreamAttemptHost {
 public:
  std::function<bool(const RecordingHost&)> stopWhen = [](const RecordingHost&) { return false; };
  bool interrupted = false;
  bool keep = true;
  std::optional<StreamProblem> cutShort;
  std::vector<std::int16_t> stereo;
  std::vector<std::string> titles;
  std::size_t mostResidentKiB = 0;

  bool Stopping() const override { return stopWhen(*this); }
  bool Interrupted() const override { return interrupted || stopWhen(*this); }
  std::optional<StreamProblem> CutShort() override { return cutShort; }
  void Deliver(const std::int16_t* frames, std::size_t count) override {
    if (keep) stereo.insert(stereo.end(), frames, frames + 2 * count);
    for (std::size_t i = 0; i < 2 * count; ++i)
      peaks_[i % 2] = std::max(peaks_[i % 2], std::abs(int(frames[i])));
    frames_ += count;
    if (++delivered_ % 64 == 0) mostResidentKiB = std::max(mostResidentKiB, ResidentKiB());
  }
  void NowPlaying(std::string title) override {
    titles.push_back(std::move(title));
    mostResidentKiB = std::max(mostResidentKiB, ResidentKiB());
  }

  std::size_t Frames() const { return frames_; }
  // The largest magnitude of channel `c`, 1.0 at full scale.
  double Peak(int c) const { return peaks_[c] / 32768.0; }

 private:
  std::size_t frames_ = 0, delivered_ = 0;
  int peaks_[2] = {0, 0};
};

// The bytes of a 16-bit WAV file of `seconds` of a 1 kHz sine at `rate`, channel c at
// amps[c]; `formatTag` 1 is PCM, any other names a codec its reader may not know.
std::string Wav(int rate, const std::vector<double>& amps, double seconds,
                std::uint16_t formatTag = 1) {
  const auto channels = std::uint16_t(amps.size());
  const auto frames = std::uint32_t(rate * seconds);
  std::string out;
  auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t dataBytes = frames * channels * 2;
  out += "RIFF";
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  u16(formatTag);
  u16(channels);
  u32(std::uint32_t(rate));
  u32(std::uint32_t(rate) * channels * 2);
  u16(std::uint16_t(channels * 2));
  u16(16);
  out += "data";
  u32(dataBytes);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (double amp : amps)
      u16(std::uint16_t(std::int16_t(
          std::lround(32767 * amp * std::sin(2 * std::numbers::pi * 1000 * i / rate)))));
  return out;
}

// A stream an attempt must end with `fault`, its reason holding `reason` in words.
struct FaultCase {
  const char* what;
  std::string path;
  StreamFault fault;
  const char* reason;
};

class StreamDecoderTest : public ::testing::Test {
 protected:
  // One attempt on `url`, which must end as `c` says; what it delivered stays in `host`.
  void ExpectEnd(const std::string& url, const FaultCase& c, RecordingHost& host) {
    const StreamProblem end = decoder_->Run(url, 48000, host);
    EXPECT_EQ(end.fault, c.fault) << StreamProblemText(end);
    EXPECT_NE(StreamProblemText(end).find(c.reason), std::string::npos) << StreamProblemText(end);
  }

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
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << Wav(rate, amps, seconds);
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

// An HTTP server on 127.0.0.1 that answers each request with what `answer` sends (given the
// request's path), one connection at a time; it counts the bytes each connection took.
class LoopbackHttpServer {
 public:
  // One connection's answer: Send what the request's path asks for.
  class Connection {
   public:
    Connection(const LoopbackHttpServer& server, int fd) : server_(server), fd_(fd) {}
    // Sends all of `text`; false once the client is gone or the server stops.
    bool Send(std::string_view text) {
      while (!text.empty()) {
        if (server_.stop_.load()) return false;
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += std::size_t(n);
        text.remove_prefix(std::size_t(n));
      }
      return true;
    }
    std::size_t sent = 0;

   private:
    const LoopbackHttpServer& server_;
    int fd_;
  };
  using Answer = std::function<void(Connection& connection, const std::string& path)>;

  explicit LoopbackHttpServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    Stop();
    if (listener_ >= 0) close(listener_);
  }
  // Ends the connection being answered, and the server.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The most bytes one connection took.
  std::size_t MostSent() const { return mostSent_.load(); }

  // The most a connection can have taken beyond what the client read: the server's send
  // buffer (the kernel doubles what is asked) and the client's receive buffer, which grows
  // up to the system's bound for TCP (net.ipv4.tcp_rmem, its third figure).
  static std::size_t UnreadAtMost() {
    std::size_t low = 0, initial = 0, most = 0;
    std::ifstream rmem("/proc/sys/net/ipv4/tcp_rmem");
    if (!(rmem >> low >> initial >> most)) most = 32u << 20;
    return 2 * std::size_t(kSendBuffer) + most;
  }
  static constexpr int kSendBuffer = 64 * 1024;

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The request, up to the empty line that ends its header.
      std::string request;
      char chunk[1024];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd r{fd, POLLIN, 0};
        if (stop_.load() || poll(&r, 1, 5000) <= 0) break;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.append(chunk, std::size_t(n));
      }
      std::istringstream line(request);
      std::string method, path;
      line >> method >> path;
      // A small send buffer of fixed size: what the client did not take waits there and in
      // the client's receive buffer only.
      const int sendBuffer = kSendBuffer;
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
      Connection connection(*this, fd);
      if (!path.empty()) answer_(connection, path);
      mostSent_ = std::max(mostSent_.load(), connection.sent);
      close(fd);
    }
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> mostSent_{0};
  std::thread thread_;
};

TEST_F(StreamDecoderTest, FollowsRedirectionsButTellsALoopAChainTooLongAndAnEndlessHeader) {
  // The body of a 16-bit WAV file: what the redirections lead to.
  std::string wav;
  {
    std::ifstream in(WriteWav("tone.wav", 48000, {0.5, 0.5}, 1.0), std::ios::binary);
    wav.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The endless header goes on until the client leaves, or well past what the client may
  // have read of it plus what may wait unread in the sockets.
  const std::size_t endlessBytes = LoopbackHttpServer::UnreadAtMost() + (64u << 20);
  LoopbackHttpServer server(
      [&wav, endlessBytes](LoopbackHttpServer::Connection& answer, const std::string& path) {
        auto redirect = [&](const std::string& to) {
          answer.Send("HTTP/1.1 302 Found\r\nLocation: " + to +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        };
        if (path == "/loop") {
          redirect("/loop");
        } else if (path.starts_with("/chain/")) {
          redirect("/chain/" + std::to_string(std::stoi(path.substr(7)) + 1));
        } else if (path == "/twice") {
          redirect("/once");
        } else if (path == "/once") {
          redirect("/tone.wav");
        } else if (path == "/tone.wav") {
          answer.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                      std::to_string(wav.size()) + "\r\nConnection: close\r\n\r\n" + wav);
        } else if (path == "/endless") {
          if (!answer.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n")) return;
          std::string lines;
          for (int i = 0; i < 256; ++i)
            lines += "X-Padding-" + std::to_string(i) + ": " + std::string(48, 'x') + "\r\n";
          while (answer.sent < endlessBytes && answer.Send(lines)) {
          }
        } else {
          answer.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
      });

  const FaultCase cases[] = {
      {"two redirections to a file", "/twice", StreamFault::kEnded, "ended"},
      {"a redirection to itself", "/loop", StreamFault::kRedirectLoop, "redirects in a loop"},
      {"a chain of redirections without end", "/chain/1", StreamFault::kRedirects,
       "redirected the request too often"},
      {"a header without end", "/endless", StreamFault::kEndlessHeader, "headers never end"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    ExpectEnd(server.Url(c.path), c, host);
    if (c.fault == StreamFault::kEnded)
      EXPECT_NEAR(host.Peak(0), 0.5, 0.02);
    else
      EXPECT_EQ(host.Frames(), 0u);
  }
  // The endless header was left after a small part: the client has closed, so the server
  // can send no more. The client read at most what it bounds a header to (64 KiB) and one
  // read more; the rest of what was sent waits unread in the sockets' buffers.
  server.Stop();
  EXPECT_LE(server.MostSent(), (1u << 20) + LoopbackHttpServer::UnreadAtMost());
}

TEST_F(StreamDecoderTest, TellsAStreamWithNoAudioItCanDecodeAfterLittleOfIt) {
  // A live picture and nothing else: a YUV4MPEG2 stream of small frames without end.
  const std::string pictureHead = "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n";
  const std::string picture = "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x40');
  // Audio in a codec no decoder knows: a WAV file whose format says 0x7777.
  const std::string unknown = Wav(48000, {0.5, 0.5}, 30.0, 0x7777);
  // Each goes on until the client leaves, or well past what it may have read and what may
  // wait unread in the sockets.
  const std::size_t most = LoopbackHttpServer::UnreadAtMost() + (64u << 20);
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& answer, const std::string& path) {
    if (path == "/picture") {
      if (!answer.Send("HTTP/1.1 200 OK\r\nContent-Type: video/x-yuv4mpeg\r\n\r\n" + pictureHead))
        return;
      while (answer.sent < most && answer.Send(picture)) {
      }
    } else if (path == "/unknown.wav") {
      if (!answer.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n\r\n")) return;
      while (answer.sent < most && answer.Send(unknown)) {
      }
    } else {
      answer.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
  });
  const FaultCase cases[] = {
      {"pictures only", "/picture", StreamFault::kNoAudioTrack, "carries no audio"},
      {"audio in a codec without a decoder", "/unknown.wav", StreamFault::kUnsupported,
       "audio format is not supported"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    ExpectEnd(server.Url(c.path), c, host);
    EXPECT_EQ(host.Frames(), 0u);
  }
  // Told from the start of each: at most what FFmpeg reads to tell a format (256 KiB) and
  // one read more were taken; the rest waits unread in the sockets' buffers.
  server.Stop();
  EXPECT_LE(server.MostSent(), (1u << 20) + LoopbackHttpServer::UnreadAtMost());
}

// Whether `text` is UTF-8 throughout (no sequence cut short, none too long).
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3
                                        : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}

TEST_F(StreamDecoderTest, PlaysAStreamOfTheLargestTitleBlocksAndCleansItsTitle) {
  // Eight seconds of a WAV tone (1.5 MB), broken by title blocks of the largest size ICY
  // allows (255 * 16 bytes, no room left for a terminating zero).
  constexpr std::size_t kBlock = 255 * 16;
  constexpr double kSeconds = 8.0;
  const std::string wav = Wav(48000, {0.5, 0.5}, kSeconds);
  // A title with control characters (a tab, a bell, an escape sequence, a line end) and
  // two-byte letters, far longer than a tooltip.
  std::string title = "Night\tShift\a - \x1b[31mLive\r\n";
  for (int i = 0; i < 60; ++i) title += "\xc3\x9c" "ber ";  // "Über "
  auto fill = [&](std::string block) {  // to the full block, without a zero
    block.resize(kBlock, ' ');
    return block;
  };
  struct Case {
    const char* what;
    std::size_t interval;                             // audio bytes between blocks
    std::function<std::string(std::size_t n)> block;  // the n-th block
    const char* titleStart;                           // what the title begins with
    std::size_t titleBytes;                           // sent at least, all blocks together
  };
  const Case cases[] = {
      {"one long title with control characters, a block every 64 bytes", 64,
       [&](std::size_t) { return fill("StreamTitle='" + title + "';StreamUrl='x';"); },
       "Night Shift - [31mLive \xc3\x9c" "ber \xc3\x9c" "ber", 90u << 20},
      // Names never seen before in every block: kept as FFmpeg keeps a stream's metadata,
      // they would pile up without end, and each new one cost more time than the last.
      {"a title among ever new names, a block every KiB", 1024,
       [&](std::size_t n) {
         std::string block = "StreamTitle='Tone " + std::to_string(n % 10) + "';";
         for (std::size_t k = 0; block.size() + 24 < kBlock; ++k)
           block += "N" + std::to_string(n) + "x" + std::to_string(k) + "='';";
         return fill(block);
       },
       "Tone ", 5u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& answer, const std::string&) {
      if (!answer.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nicy-metaint: " +
                       std::to_string(c.interval) + "\r\n\r\n"))
        return;
      std::string piece;
      for (std::size_t at = 0, n = 0; at < wav.size(); at += c.interval, ++n) {
        piece.assign(wav, at, c.interval);
        if (piece.size() == c.interval) {
          piece += char(kBlock / 16);
          piece += c.block(n);
        }
        if (!answer.Send(piece)) return;
      }
    });
    RecordingHost host;
    host.keep = false;
    // A table that grows makes each block cost more than the last: given two minutes, such
    // an attempt is stopped and shows as audio missing.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    host.stopWhen = [giveUp](const RecordingHost&) {
      return std::chrono::steady_clock::now() > giveUp;
    };
    const std::size_t before = ResidentKiB();
    const StreamProblem end = decoder_->Run(server.Url("/radio"), 48000, host);
    server.Stop();
    EXPECT_EQ(end.fault, StreamFault::kEnded) << StreamProblemText(end);
    // All of the audio, none of the titles in it.
    EXPECT_GE(double(host.Frames()), 48000 * kSeconds - 480);
    EXPECT_LE(double(host.Frames()), 48000 * kSeconds);
    EXPECT_NEAR(host.Peak(0), 0.5, 0.02);
    EXPECT_NEAR(host.Peak(1), 0.5, 0.02);
    EXPECT_GT(server.MostSent(), c.titleBytes);
    ASSERT_FALSE(host.titles.empty());
    for (const std::string& t : host.titles) {
      EXPECT_EQ(t.rfind(c.titleStart, 0), 0u) << t;
      EXPECT_LE(t.size(), 200u) << t;
      EXPECT_TRUE(IsUtf8(t)) << t;
      EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
      })) << t;
      EXPECT_NE(t.back(), ' ') << t;
    }
    // What the titles cost stays small: a block at a time, not what came.
    if (kResidentTellsWhatIsHeld) {
      EXPECT_LT(host.mostResidentKiB, before + 16 * 1024);
    }
  }
}

// `openssl s_server` on 127.0.0.1 with a certificate and its key, answering GET /name with
// the file `folder`/name; stopped by its process id.
class TlsFileServer {
 public:
  TlsFileServer(const std::string& folder, const std::string& cert, const std::string& key) {
    port_ = FreePort();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      const int none = open("/dev/null", O_RDWR);
      if (chdir(folder.c_str()) != 0 || none < 0) _exit(127);
      dup2(none, 0);
      dup2(none, 1);
      dup2(none, 2);
      execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(),
             "-key", key.c_str(), "-WWW", "-quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Listening once a connection is taken; the loaded machine may take its time.
    for (int i = 0; i < 300 && !listening_; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(std::uint16_t(port_));
      listening_ = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~TlsFileServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Listening() const { return listening_; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  bool listening_ = false;
};

TEST_F(StreamDecoderTest, RefusesAServerItCannotTrustAndSaysWhyInPlainWords) {
  // A certificate authority of the test's own, trusted through SSL_CERT_FILE as a studio
  // would trust its own; a certificate it signed for this address, one it signed for
  // another name, and one that signs itself.
  const std::string f = folder_ + "/";
  const std::string quiet = " >/dev/null 2>&1";
  auto made = [&](const std::string& command) { return std::system((command + quiet).c_str()) == 0; };
  ASSERT_TRUE(made("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Ostrel Test CA' "
                   "-keyout " + f + "ca.key -out " + f + "ca.pem"))
      << "openssl is needed (scripts/setup.sh installs it)";
  for (const auto& [name, names] :
       {std::pair{"here", "IP:127.0.0.1,DNS:localhost"}, std::pair{"other", "DNS:other.example"}}) {
    ASSERT_TRUE(made("openssl req -newkey rsa:2048 -nodes -subj /CN=" + std::string(name) +
                     " -keyout " + f + name + ".key -out " + f + name + ".csr"));
    ASSERT_TRUE(made("printf 'subjectAltName=" + std::string(names) + "' > " + f + name +
                     ".ext && openssl x509 -req -days 2 -in " + f + name + ".csr -CA " + f +
                     "ca.pem -CAkey " + f + "ca.key -CAcreateserial -extfile " + f + name +
                     ".ext -out " + f + name + ".pem"));
  }
  ASSERT_TRUE(made("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                   "-addext subjectAltName=IP:127.0.0.1 -keyout " + f + "self.key -out " + f +
                   "self.pem"));
  WriteWav("tone.wav", 48000, {0.5, 0.5}, 1.0);
  TlsFileServer here(folder_, f + "here.pem", f + "here.key");
  TlsFileServer other(folder_, f + "other.pem", f + "other.key");
  TlsFileServer self(folder_, f + "self.pem", f + "self.key");
  ASSERT_TRUE(here.Listening() && other.Listening() && self.Listening());
  // A server that speaks plain HTTP only.
  LoopbackHttpServer plain([](LoopbackHttpServer::Connection& answer, const std::string&) {
    answer.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  std::string plainUrl = plain.Url("/tone.wav");
  plainUrl.replace(0, 4, "https");

  setenv("SSL_CERT_FILE", (f + "ca.pem").c_str(), 1);
  struct Case {
    const char* what;
    std::string url;
    StreamFault fault;
    std::vector<const char*> words;  // each in the reason
  };
  const Case cases[] = {
      {"a certificate for this address, from the trusted authority", here.Url("/tone.wav"),
       StreamFault::kEnded, {"ended"}},
      {"a certificate that signs itself", self.Url("/tone.wav"), StreamFault::kTlsUntrusted,
       {"certificate", "not trusted"}},
      {"a certificate for another name", other.Url("/tone.wav"), StreamFault::kTlsWrongName,
       {"certificate", "another name"}},
      {"plain HTTP spoken to as https", plainUrl, StreamFault::kTlsNotSpoken,
       {"secure connection (TLS)", "http://"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    const StreamProblem end = decoder_->Run(c.url, 48000, host);
    EXPECT_EQ(end.fault, c.fault) << StreamProblemText(end);
    for (const char* word : c.words)
      EXPECT_NE(StreamProblemText(end).find(word), std::string::npos) << StreamProblemText(end);
    if (c.fault == StreamFault::kEnded)
      EXPECT_NEAR(host.Peak(0), 0.5, 0.02);
    else
      EXPECT_EQ(host.Frames(), 0u);
  }
  // Without the test's authority, its certificates are as untrusted as one that signs
  // itself: the machine's own authorities are asked.
  unsetenv("SSL_CERT_FILE");
  RecordingHost host;
  EXPECT_EQ(decoder_->Run(here.Url("/tone.wav"), 48000, host).fault, StreamFault::kTlsUntrusted);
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
