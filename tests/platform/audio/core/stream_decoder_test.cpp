// The stream decoder module, loaded as the program loads it, on local files the test writes:
// what it delivers is the file's audio at the connection's rate, each channel at its own
// level (a mono stream on both); the end of a stream, a missing file and data that is no
// audio each end the attempt with their reason; a stop ends it quietly, and the reason the
// connection cut an attempt short wins over the error of the interrupted call. And on an
// HTTP server of the test's own on loopback: redirections are followed, but a loop of them,
// a chain too long and a header without end each end the attempt with their own reason,
// the endless header after little of it was read.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/StreamDecoder.h"
#include "platform/audio/StreamDecoderModule.h"

namespace ostrel {
namespace {

// A host that keeps what the attempt delivers; its stop and cut-short answers are the test's.
class RecordingHost final : public StreamAttemptHost {
 public:
  std::function<bool(const RecordingHost&)> stopWhen = [](const RecordingHost&) { return false; };
  bool interrupted = false;
  std::optional<StreamProblem> cutShort;
  std::vector<std::int16_t> stereo;

  bool Stopping() const override { return stopWhen(*this); }
  bool Interrupted() const override { return interrupted || stopWhen(*this); }
  std::optional<StreamProblem> CutShort() override { return cutShort; }
  void Deliver(const std::int16_t* frames, std::size_t count) override {
    stereo.insert(stereo.end(), frames, frames + 2 * count);
  }
  void NowPlaying(std::string) override {}

  std::size_t Frames() const { return stereo.size() / 2; }
  // The largest magnitude of channel `c`, 1.0 at full scale.
  double Peak(int c) const {
    int peak = 0;
    for (std::size_t i = std::size_t(c); i < stereo.size(); i += 2)
      peak = std::max(peak, std::abs(int(stereo[i])));
    return peak / 32768.0;
  }
};

class StreamDecoderTest : public ::testing::Test {
 protected:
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
    const auto channels = std::uint16_t(amps.size());
    const auto frames = std::uint32_t(rate * seconds);
    std::vector<std::int16_t> samples;
    for (std::uint32_t i = 0; i < frames; ++i)
      for (double amp : amps)
        samples.push_back(std::int16_t(std::lround(
            32767 * amp * std::sin(2 * std::numbers::pi * 1000 * i / rate))));
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    const std::string path = folder_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate) * channels * 2);
    u16(std::uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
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

  struct Case {
    const char* what;
    std::string path;
    StreamFault fault;
    const char* reason;  // a part of the reason in words
  };
  const Case cases[] = {
      {"two redirections to a file", "/twice", StreamFault::kEnded, "ended"},
      {"a redirection to itself", "/loop", StreamFault::kRedirectLoop, "redirects in a loop"},
      {"a chain of redirections without end", "/chain/1", StreamFault::kRedirects,
       "redirected the request too often"},
      {"a header without end", "/endless", StreamFault::kEndlessHeader, "headers never end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    const StreamProblem end = decoder_->Run(server.Url(c.path), 48000, host);
    EXPECT_EQ(end.fault, c.fault) << StreamProblemText(end);
    EXPECT_NE(StreamProblemText(end).find(c.reason), std::string::npos) << StreamProblemText(end);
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
