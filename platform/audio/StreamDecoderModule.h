#pragma once
// Loading the stream decoder module (StreamDecoder.h) when the first stream connects, so
// that a program that opens no stream never maps FFmpeg. Loaded once per process and kept
// for its life; a failed load is tried again at the next connection attempt (FFmpeg may
// have been installed meanwhile).

#include <string>

#include "platform/audio/StreamDecoder.h"

namespace ostrel {

// The module's file, below the program's folder in the build tree and once installed: in a
// folder of its own, as a private module, out of the library folders that the system's
// library cache (and a package's ldconfig calls) look after.
inline constexpr char kStreamDecoderFile[] = "modules/libostrel_stream_decoder.so";
// Names another module file, for tests; an empty value is not taken.
inline constexpr char kStreamDecoderVariable[] = "OSTREL_STREAM_DECODER";

// The module's path: $OSTREL_STREAM_DECODER when set, else kStreamDecoderFile in
// `programFolder` (the folder of the running program, without a trailing '/').
std::string StreamDecoderPath(const std::string& programFolder);

struct LoadedStreamDecoder {
  StreamDecoder* decoder = nullptr;  // null when loading failed
  std::string error;                 // why, in the loader's words (dlerror's)
};

// The decoder of the module at `path`; once one was loaded, that one, whatever the path.
// Thread-safe. A failure is also kept for StreamProblemText (StreamFault::kNoDecoder).
LoadedStreamDecoder LoadStreamDecoder(const std::string& path);

// Why the last load failed; empty when none did.
std::string StreamDecoderLoadError();

}  // namespace ostrel
