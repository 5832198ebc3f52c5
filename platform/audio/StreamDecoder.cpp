// The stream decoder module: every call into FFmpeg that network streams make. Built as a
// module of its own (ostrel_stream_decoder), the only part of the program linked to FFmpeg.
#include "platform/audio/StreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/StreamAddress.h"

namespace ostrel {

namespace {

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How long opening may take before the server counts as not answering, and one read.
constexpr std::int64_t kOpenMs = 10000;
constexpr std::int64_t kReadMs = StreamHealth::kNoAudioMs + 1000;
// Packets in a row that the decoder refuses before the stream counts as undecodable.
constexpr int kMaxBadPackets = 200;
// FFmpeg reads this much of a stream, at most, to tell its format: bounds the memory a
// stream of garbage can take at connect.
constexpr std::int64_t kProbeBytes = 256 * 1024;
// ICY titles longer than this are cut: a title is for a tooltip and a log line.
constexpr std::size_t kMaxTitle = 200;

// The last warning or error FFmpeg logged on an attempt's thread: it tells what an error
// code leaves vague (a failed name lookup, a TLS failure, an HTTP status). Kept per thread
// in a table rather than in thread-local storage: a module's thread-local storage outlives
// an unload of the module in the threads' tables, where leak checkers stumble over it.
std::mutex g_hintsLock;
std::vector<std::pair<std::thread::id, std::string*>> g_hints;  // one per running attempt

std::string* HintOfThisThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(g_hintsLock);
  for (const auto& [thread, hint] : g_hints)
    if (thread == self) return hint;
  return nullptr;
}

void LogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  // Nothing goes to the terminal: a stream's failure is told as its input's loss.
  if (level > AV_LOG_WARNING) return;
  std::string* hintOfThread = HintOfThisThread();
  if (!hintOfThread) return;
  char line[512];
  int printPrefix = 0;
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) *hintOfThread = text;
}

// The title in an ICY metadata block ("StreamTitle='Artist - Title';"), printable only.
std::string IcyTitle(const char* block) {
  if (!block) return {};
  const std::string_view text(block);
  const auto start = text.find("StreamTitle='");
  if (start == std::string_view::npos) return {};
  std::string_view rest = text.substr(start + 13);
  const auto end = rest.find("';");
  rest = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
  std::string title;
  for (char c : rest.substr(0, kMaxTitle))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) title += c;
  return title;
}

// What FFmpeg's interrupt callback reads inside every blocking call of one attempt.
struct Interruption {
  StreamAttemptHost* host = nullptr;
  std::int64_t deadlineMs = 0;  // set and read on the attempt's own thread only
};

int Interrupt(void* opaque) {
  auto* i = static_cast<Interruption*>(opaque);
  return i->host->Interrupted() || NowMs() > i->deadlineMs;
}

// Everything one attempt holds, let go of whatever way it ends.
struct Attempt {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVDictionary* options = nullptr;
  ~Attempt() {
    av_dict_free(&options);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

// The converter from what the decoder gives to 16-bit samples at `rate`: stereo, or mono for
// a mono stream (made stereo by the caller, at its own level rather than a mix's).
struct Conversion {
  int inRate = 0;
  int inFormat = -1;
  AVChannelLayout inLayout{};
  int outChannels = 2;

  ~Conversion() { av_channel_layout_uninit(&inLayout); }

  bool Matches(const AVFrame& f) const {
    return f.sample_rate == inRate && f.format == inFormat &&
           av_channel_layout_compare(&f.ch_layout, &inLayout) == 0;
  }
};

StreamProblem RunAttempt(const std::string& url, int rate, StreamAttemptHost& host,
                         std::string& hint) {
  using F = StreamFault;
  const bool secure = [&] {
    const std::string scheme = StreamUrlScheme(url);
    return scheme == "https" || scheme == "rtsps" || scheme == "rtmps";
  }();
  auto failed = [&](int error) -> StreamProblem {
    if (const auto why = host.CutShort()) return *why;
    return ClassifyStreamError(error, hint, secure);
  };
  if (!CheckStreamUrl(url).empty()) return {F::kBadAddress, 0};

  Interruption interruption{&host, 0};
  Attempt a;
  a.format = avformat_alloc_context();
  a.packet = av_packet_alloc();
  a.frame = av_frame_alloc();
  if (!a.format || !a.packet || !a.frame) return {F::kTooLarge, 0};
  a.format->interrupt_callback.callback = &Interrupt;
  a.format->interrupt_callback.opaque = &interruption;
  a.format->probesize = kProbeBytes;
  a.format->max_analyze_duration = 2 * AV_TIME_BASE;
  av_dict_set(&a.options, "user_agent", "Ostrel", 0);
  av_dict_set(&a.options, "icy", "1", 0);
  av_dict_set(&a.options, "reconnect", "0", 0);
  av_dict_set(&a.options, "rw_timeout", std::to_string(kReadMs * 1000).c_str(), 0);
  if (StreamUrlScheme(url) == "file")  // an SDP description opens its RTP stream
    av_dict_set(&a.options, "protocol_whitelist", "file,udp,rtp,crypto,data", 0);

  interruption.deadlineMs = NowMs() + kOpenMs;
  int r = avformat_open_input(&a.format, url.c_str(), nullptr, &a.options);
  if (r < 0) return failed(r);  // the context is freed by the failed open
  r = avformat_find_stream_info(a.format, nullptr);
  if (r < 0) return failed(r);
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(a.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0) return failed(index);
  for (unsigned i = 0; i < a.format->nb_streams; ++i)
    if (int(i) != index) a.format->streams[i]->discard = AVDISCARD_ALL;
  a.decoder = avcodec_alloc_context3(codec);
  if (!a.decoder) return {F::kTooLarge, 0};
  r = avcodec_parameters_to_context(a.decoder, a.format->streams[index]->codecpar);
  if (r >= 0) r = avcodec_open2(a.decoder, codec, nullptr);
  if (r < 0) return r == AVERROR(ENOMEM) ? StreamProblem{F::kTooLarge, 0}
                                         : StreamProblem{F::kUnsupported, 0};

  Conversion conversion;
  std::vector<std::int16_t> converted, stereo;
  int badPackets = 0;
  std::int64_t nextTitleMs = 0;
  for (;;) {
    if (host.Stopping()) return {};
    interruption.deadlineMs = NowMs() + kReadMs;
    r = av_read_frame(a.format, a.packet);
    if (r == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (r < 0) {
      // A stream that was running and breaks off for no reason FFmpeg names was ended by
      // its server or the network between: either way it is down.
      const StreamProblem p = failed(r);
      return p.fault == F::kFailed ? StreamProblem{F::kEnded, 0} : p;
    }
    if (a.packet->stream_index != index) {
      av_packet_unref(a.packet);
      continue;
    }
    if (NowMs() >= nextTitleMs) {
      nextTitleMs = NowMs() + 1000;
      std::uint8_t* block = nullptr;
      if (av_opt_get(a.format, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &block) >= 0 &&
          block) {
        std::string title = IcyTitle(reinterpret_cast<const char*>(block));
        av_free(block);
        if (!title.empty()) host.NowPlaying(std::move(title));
      }
    }
    r = avcodec_send_packet(a.decoder, a.packet);
    av_packet_unref(a.packet);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      if (r == AVERROR(ENOMEM)) return {F::kTooLarge, 0};
      if (++badPackets > kMaxBadPackets) return {F::kUndecodable, 0};
      continue;
    }
    while ((r = avcodec_receive_frame(a.decoder, a.frame)) == 0) {
      badPackets = 0;
      AVFrame& f = *a.frame;
      if (f.sample_rate <= 0 || f.nb_samples <= 0 || f.ch_layout.nb_channels <= 0) {
        av_frame_unref(a.frame);
        continue;
      }
      if (!a.resampler || !conversion.Matches(f)) {
        swr_free(&a.resampler);
        av_channel_layout_uninit(&conversion.inLayout);
        AVChannelLayout in{};
        if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
          av_channel_layout_default(&in, f.ch_layout.nb_channels);
        else
          av_channel_layout_copy(&in, &f.ch_layout);
        conversion.outChannels = in.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out{};
        av_channel_layout_default(&out, conversion.outChannels);
        const int made = swr_alloc_set_opts2(&a.resampler, &out, AV_SAMPLE_FMT_S16, rate, &in,
                                             AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (made < 0 || swr_init(a.resampler) < 0) return {F::kUnsupported, 0};
        conversion.inRate = f.sample_rate;
        conversion.inFormat = f.format;
        av_channel_layout_copy(&conversion.inLayout, &f.ch_layout);
      }
      const int room = swr_get_out_samples(a.resampler, f.nb_samples);
      // A frame that would make more than a second of audio is not audio a stream sends.
      if (room <= 0 || room > rate) {
        av_frame_unref(a.frame);
        if (++badPackets > kMaxBadPackets) return {F::kUndecodable, 0};
        continue;
      }
      converted.resize(std::size_t(room) * std::size_t(conversion.outChannels));
      auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
      const int got = swr_convert(a.resampler, &out, room,
                                  const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
      av_frame_unref(a.frame);
      if (got < 0) return {F::kUndecodable, 0};
      const std::int16_t* frames = converted.data();
      if (conversion.outChannels == 1) {
        stereo.resize(std::size_t(got) * 2);
        for (int i = 0; i < got; ++i) stereo[2 * i] = stereo[2 * i + 1] = converted[i];
        frames = stereo.data();
      }
      host.Deliver(frames, std::size_t(got));
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
      if (++badPackets > kMaxBadPackets) return {F::kUndecodable, 0};
    }
  }
}

class FfmpegStreamDecoder final : public StreamDecoder {
 public:
  FfmpegStreamDecoder() { av_log_set_callback(&LogCallback); }

  StreamProblem Run(const std::string& url, int rate, StreamAttemptHost& host) override {
    // The hint is the attempt's: a line logged by an earlier attempt tells nothing of this one.
    std::string hint;
    {
      std::lock_guard lock(g_hintsLock);
      g_hints.emplace_back(std::this_thread::get_id(), &hint);
    }
    struct Unset {
      ~Unset() {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard lock(g_hintsLock);
        std::erase_if(g_hints, [self](const auto& h) { return h.first == self; });
      }
    } unset;
    return RunAttempt(url, rate, host, hint);
  }
};

}  // namespace

}  // namespace ostrel

extern "C" __attribute__((visibility("default"))) ostrel::StreamDecoder*
ostrel_stream_decoder_create(int interfaceVersion) {
  if (interfaceVersion != ostrel::kStreamDecoderInterface) return nullptr;
  // One for the process, never destroyed: the module stays loaded while reader threads that
  // outlive their binding may still be inside an attempt.
  static auto* decoder = new ostrel::FfmpegStreamDecoder;
  return decoder;
}
