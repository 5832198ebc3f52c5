#pragma once
// Whether an address can be taken as a network stream's: checked when the user types it and
// when a script stores it, so that what is stored opens or fails for a reason of the server's,
// never for a typing slip the program could have told at once.
//
// Taken: http and https (Icecast, Shoutcast, HLS playlists), rtsp and rtsps, rtmp and rtmps,
// srt, rtp and udp, each with a host (rtp, udp and srt may leave it out to listen, but need a
// port); and a local file (an SDP description of an RTP stream) as file:/absolute/path or a
// plain absolute path.

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::size_t kMaxStreamUrl = 2048;

// Empty when `url` is well formed, otherwise what is wrong with it, in plain words.
std::string CheckStreamUrl(std::string_view url);

// The address's scheme in lower case ("http"); "file" for a plain absolute path; empty for
// an address without one.
std::string StreamUrlScheme(std::string_view url);

// The address with a password it carries (user:password@host) left out, for the log and
// the lists.
std::string StreamUrlForPeople(std::string_view url);

}  // namespace ostrel
