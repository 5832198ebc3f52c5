#include "platform/audio/StreamDecoderModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace ostrel {

namespace {

std::mutex g_mutex;
StreamDecoder* g_decoder = nullptr;  // under g_mutex; never unloaded once set
std::string g_error;                 // under g_mutex

}  // namespace

std::string StreamDecoderPath(const std::string& programFolder) {
  if (const char* named = std::getenv(kStreamDecoderVariable); named && *named) return named;
  return programFolder + "/" + kStreamDecoderFile;
}

LoadedStreamDecoder LoadStreamDecoder(const std::string& path) {
  std::lock_guard lock(g_mutex);
  if (g_decoder) return {g_decoder, {}};
  // RTLD_NOW: a missing FFmpeg symbol is found here, as a failed load, not as a crash in
  // the middle of an attempt. RTLD_LOCAL: FFmpeg's symbols stay out of the program's way.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    g_error = why ? why : path + ": cannot be loaded";
    return {nullptr, g_error};
  }
  auto entry = reinterpret_cast<StreamDecoderEntry>(dlsym(module, kStreamDecoderEntry));
  StreamDecoder* decoder = entry ? entry(kStreamDecoderInterface) : nullptr;
  if (!decoder) {
    g_error = path + (entry ? ": built for another version of the program"
                            : ": not a stream decoder module");
    dlclose(module);
    return {nullptr, g_error};
  }
  g_decoder = decoder;
  g_error.clear();
  return {g_decoder, {}};
}

std::string StreamDecoderLoadError() {
  std::lock_guard lock(g_mutex);
  return g_error;
}

}  // namespace ostrel
