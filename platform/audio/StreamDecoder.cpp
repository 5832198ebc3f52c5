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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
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

// What FFmpeg's log tells of one attempt beyond its error codes. Read and written on the
// attempt's own thread only (FFmpeg logs from the thread that makes the call).
struct AttemptLog {
  // The last warning or error: it tells what an error code leaves vague (a failed name
  // lookup, a TLS failure, an HTTP status).
  std::string hint;

  // The course of the HTTP answers, which FFmpeg tells only at its debug and trace levels:
  // a redirection it gives up on and a header without end both fail with a bare error code.
  int httpCode = 0;      // of the answer being read, 0 before its status line
  int redirections = 0;  // answers in a row that redirected
  // What the requests of one chain of redirections asked for ("host /path"), at most
  // kMaxRedirects + 1 of them; and whether one asked again for what an earlier one did.
  std::vector<std::string> requested;
  bool askedAgain = false;
  bool inHeader = false;  // between a request and the empty line ending its answer's header
  std::size_t headerLines = 0, headerBytes = 0;
  bool endlessHeader = false;  // the header passed the bounds: the attempt stops
};

// Redirections FFmpeg follows (its own default); the one after fails the attempt.
constexpr int kMaxRedirects = 8;
// An answer's header past these bounds is taken as never ending (servers send some twenty
// lines, a few hundred bytes): what FFmpeg keeps of a header grows with it.
constexpr std::size_t kMaxHeaderLines = 1000;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

bool IsRedirection(int httpCode) {
  return httpCode == 301 || httpCode == 302 || httpCode == 303 || httpCode == 307 ||
         httpCode == 308;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != start[i]) return false;
  return true;
}

// "host /path" of an HTTP request as FFmpeg's HTTP client sends it ("GET /path HTTP/1.1",
// then header lines, one of them "Host: host").
std::string RequestTarget(std::string_view request) {
  const std::string_view first = request.substr(0, request.find_first_of("\r\n"));
  const auto from = first.find(' ');
  const auto to = first.rfind(' ');
  const std::string_view path =
      from == std::string_view::npos || to <= from ? first : first.substr(from + 1, to - from - 1);
  std::string_view host;
  for (std::size_t at = request.find('\n'); at != std::string_view::npos;
       at = request.find('\n', at + 1)) {
    const std::string_view line =
        request.substr(at + 1, request.find_first_of("\r\n", at + 1) - at - 1);
    if (StartsWithNoCase(line, "host:")) {
      host = line.substr(5);
      while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
      break;
    }
  }
  return std::string(host).append(" ").append(path);
}

// An HTTP request FFmpeg's client sends, `text` as it logs it.
void Request(AttemptLog& log, std::string_view text) {
  const std::string target = RequestTarget(text);
  // A request that does not follow a redirection opens an address anew (a playlist's next
  // segment): FFmpeg counts that one's redirections from naught.
  if (!IsRedirection(log.httpCode)) {
    log.redirections = 0;
    log.requested.clear();
    log.askedAgain = false;
  }
  if (std::find(log.requested.begin(), log.requested.end(), target) != log.requested.end())
    log.askedAgain = true;
  else if (log.requested.size() <= std::size_t(kMaxRedirects))
    log.requested.push_back(target);
  log.httpCode = 0;
  log.inHeader = true;
  log.headerLines = log.headerBytes = 0;
}

// One line of an HTTP answer's header, as FFmpeg's HTTP client reads it (empty: the end).
void HeaderLine(AttemptLog& log, std::string_view line) {
  if (!log.inHeader) return;
  if (line.empty()) {
    log.inHeader = false;
    return;
  }
  ++log.headerLines;
  log.headerBytes += line.size() + 2;
  if (log.headerLines > kMaxHeaderLines || log.headerBytes > kMaxHeaderBytes)
    log.endlessHeader = true;
}

// Kept per thread in a table rather than in thread-local storage: a module's thread-local
// storage outlives an unload of the module in the threads' tables, where leak checkers
// stumble over it.
std::mutex g_logsLock;
std::vector<std::pair<std::thread::id, AttemptLog*>> g_logs;  // one per running attempt

AttemptLog* LogOfThisThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(g_logsLock);
  for (const auto& [thread, log] : g_logs)
    if (thread == self) return log;
  return nullptr;
}

// FFmpeg's HTTP client's debug and trace lines that tell an answer's course, told apart by
// their format (their text is built only for the few that count).
void HttpTrace(const char* fmt, va_list vl) {
  const std::string_view format(fmt);
  const bool request = format == "request: %s\n";
  const bool status = format == "http_code=%d\n";
  const bool header = format == "header='%s'\n";
  if (!request && !status && !header) return;
  AttemptLog* log = LogOfThisThread();
  if (!log) return;
  va_list copy;
  va_copy(copy, vl);
  if (request) {
    if (const char* text = va_arg(copy, const char*)) Request(*log, text);
  } else if (status) {
    log->httpCode = va_arg(copy, int);
    if (IsRedirection(log->httpCode)) ++log->redirections;
  } else if (const char* line = va_arg(copy, const char*)) {
    HeaderLine(*log, line);
  }
  va_end(copy);
}

void LogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  // Nothing goes to the terminal: a stream's failure is told as its input's loss.
  if (level >= AV_LOG_DEBUG && fmt) {
    HttpTrace(fmt, vl);
    return;
  }
  if (level > AV_LOG_WARNING) return;
  AttemptLog* log = LogOfThisThread();
  if (!log) return;
  char line[512];
  int printPrefix = 0;
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) log->hint = text;
}

// The length of the UTF-8 sequence that `text` begins with, 0 when it begins with none.
std::size_t Utf8Length(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  const std::size_t length = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
                           : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 0;
  return length;
}

// The title in an ICY metadata block ("StreamTitle='Artist - Title';"), made fit for a
// tooltip and a log line: control characters go (tabs and line ends as a space), spaces do
// not pile up, text that is not UTF-8 is read as Latin-1 (as older servers send it), and it
// is cut to kMaxTitle bytes between two characters.
std::string IcyTitle(const char* block) {
  if (!block) return {};
  const std::string_view text(block);
  const auto start = text.find("StreamTitle='");
  if (start == std::string_view::npos) return {};
  std::string_view rest = text.substr(start + 13);
  const auto end = rest.find("';");
  rest = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
  bool utf8 = true;
  for (std::size_t i = 0; i < rest.size() && utf8;) {
    const std::size_t length = Utf8Length(rest.substr(i));
    utf8 = length > 0;
    i += length;
  }
  std::string title;
  for (std::size_t i = 0; i < rest.size();) {
    std::string character;
    const auto c = static_cast<unsigned char>(rest[i]);
    if (utf8) {
      character = rest.substr(i, Utf8Length(rest.substr(i)));
    } else if (c >= 0x80) {
      character = {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
    } else {
      character = char(c);
    }
    i += utf8 ? character.size() : 1;
    const auto first = static_cast<unsigned char>(character[0]);
    const bool control = first < 0x20 || first == 0x7f ||
                         (first == 0xc2 && static_cast<unsigned char>(character[1]) < 0xa0);
    if (control || character == " ") {
      // Tabs and line ends part words; other control characters are dropped.
      if ((character == " " || first == '\t' || first == '\n' || first == '\r') &&
          !title.empty() && title.back() != ' ')
        title += ' ';
      continue;
    }
    if (title.size() + character.size() > kMaxTitle) break;
    title += character;
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

// What FFmpeg's interrupt callback reads inside every blocking call of one attempt.
struct Interruption {
  StreamAttemptHost* host = nullptr;
  const AttemptLog* log = nullptr;
  std::int64_t deadlineMs = 0;  // set and read on the attempt's own thread only
  // The attempt's format, once opened: from then on its input is in place until the
  // format closes (FFmpeg lets go of the input only after the format).
  AVFormatContext* const* format = nullptr;
};

// Names an HTTP stream's title blocks may bring before FFmpeg's table of them is emptied.
constexpr int kMaxIcyNames = 64;

// FFmpeg's HTTP client keeps every name=value of every ICY title block in a table of the
// connection ("metadata") that nothing empties and that it searches name by name for each
// new one: a server that sends ever new names would make it grow without bound and cost
// ever more time. Nothing here reads that table (the title comes from the last block
// itself), so it is emptied once it holds more than a title block's few names. Called from
// the interrupt check, which FFmpeg makes between any two reads, title blocks included, on
// the attempt's own thread and never while the table is being written; only once the
// format is open, as a failed opening closes the input before it lets go of the format.
// Until then the opening's deadline bounds what such a server costs.
void ForgetIcyNames(const Interruption& i) {
  AVFormatContext* format = i.format ? *i.format : nullptr;
  AVIOContext* pb = format ? format->pb : nullptr;
  if (!pb || !pb->av_class) return;
  void* connection = nullptr;
  const AVOption* names =
      av_opt_find2(pb, "metadata", nullptr, 0, AV_OPT_SEARCH_CHILDREN, &connection);
  if (!names || names->type != AV_OPT_TYPE_DICT || !connection || connection == pb) return;
  auto* table = static_cast<AVDictionary**>(
      av_opt_ptr(*static_cast<const AVClass**>(connection), connection, "metadata"));
  if (table && *table && av_dict_count(*table) > kMaxIcyNames) av_dict_free(table);
}

int Interrupt(void* opaque) {
  auto* i = static_cast<Interruption*>(opaque);
  ForgetIcyNames(*i);
  return i->host->Interrupted() || NowMs() > i->deadlineMs || i->log->endlessHeader;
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
                         const AttemptLog& log) {
  using F = StreamFault;
  const bool secure = [&] {
    const std::string scheme = StreamUrlScheme(url);
    return scheme == "https" || scheme == "rtsps" || scheme == "rtmps";
  }();
  // `running`: the stream was opened, its secure connection made: a bare I/O error
  // no longer points at TLS.
  auto failed = [&](int error, bool running = false) -> StreamProblem {
    if (const auto why = host.CutShort()) return *why;
    if (log.endlessHeader) return {F::kEndlessHeader, 0};
    // FFmpeg gives up on the redirection after the last it follows with a bare I/O error.
    if (error == AVERROR(EIO) && IsRedirection(log.httpCode) && log.redirections > kMaxRedirects)
      return {log.askedAgain ? F::kRedirectLoop : F::kRedirects, 0};
    return ClassifyStreamError(error, log.hint, secure && !running);
  };
  if (!CheckStreamUrl(url).empty()) return {F::kBadAddress, 0};

  Interruption interruption{&host, &log, 0};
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
  av_dict_set(&a.options, "max_redirects", std::to_string(kMaxRedirects).c_str(), 0);
  // A secure stream is only as good as the server's certificate: FFmpeg takes any unless
  // asked to check it, against the machine's authorities or those of the file SSL_CERT_FILE
  // names (a studio's own authority), as other programs on the machine do.
  av_dict_set(&a.options, "tls_verify", "1", 0);
  if (const char* authorities = std::getenv("SSL_CERT_FILE"); authorities && *authorities)
    av_dict_set(&a.options, "ca_file", authorities, 0);
  if (StreamUrlScheme(url) == "file")  // an SDP description opens its RTP stream
    av_dict_set(&a.options, "protocol_whitelist", "file,udp,rtp,crypto,data", 0);

  interruption.deadlineMs = NowMs() + kOpenMs;
  int r = avformat_open_input(&a.format, url.c_str(), nullptr, &a.options);
  if (r < 0) return failed(r);  // the context is freed by the failed open
  interruption.format = &a.format;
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
      // its server or the network between: either way it is down. So is a secure one whose
      // server closed it without TLS's closing words, as many do.
      const StreamProblem p = failed(r, true);
      const bool cutOff = p.fault == F::kTls &&
                          (log.hint.find("non-properly terminated") != std::string::npos ||
                           log.hint.find("unexpected eof") != std::string::npos);
      return p.fault == F::kFailed || cutOff ? StreamProblem{F::kEnded, 0} : p;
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
    // The log is the attempt's: a line logged by an earlier attempt tells nothing of this one.
    AttemptLog log;
    {
      std::lock_guard lock(g_logsLock);
      g_logs.emplace_back(std::this_thread::get_id(), &log);
    }
    struct Unset {
      ~Unset() {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard lock(g_logsLock);
        std::erase_if(g_logs, [self](const auto& h) { return h.first == self; });
      }
    } unset;
    return RunAttempt(url, rate, host, log);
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
