// Stream addresses as the user types them and a script stores them: what opens is taken,
// every typing slip is refused with a reason that names it.
#include <gtest/gtest.h>

#include <string>

#include "platform/audio/StreamAddress.h"

namespace ostrel {
namespace {

struct AddressCase {
  const char* url;
  const char* refusal;  // nullptr: taken; else a part of the reason given
};

TEST(StreamAddressTest, TakesTheAddressesOfEverySupportedKind) {
  for (const char* url : {
           "http://127.0.0.1:8000/radio.mp3",
           "HTTP://Radio.Example.org/live",
           "https://user:secret@radio.example.org/live.aac?token=a%20b",
           "http://[::1]:8000/stream",
           "http://radio.example.org:8000",
           "https://cdn.example.org/hls/index.m3u8",
           "rtsp://camera.local:554/audio",
           "rtmp://live.example.org/app/key",
           "srt://127.0.0.1:9000?mode=caller",
           "srt://:9000?mode=listener",
           "rtp://239.0.0.1:5004",
           "udp://@:1234",
           "file:///var/lib/streams/l24.sdp",
           "file:/var/lib/streams/l24.sdp",
           "/var/lib/streams/l24.sdp",
       }) {
    EXPECT_EQ(CheckStreamUrl(url), "") << url;
  }
}

TEST(StreamAddressTest, RefusesMalformedAddressesSayingWhy) {
  const AddressCase cases[] = {
      {"", "empty"},
      {"radio.example.org/live", "no scheme"},
      {"ftp://files.example.org/a.mp3", "not taken over \"ftp\""},
      {"http:/radio.example.org", "lacks the //"},
      {"http://", "names no host"},
      {"http:///path", "names no host"},
      {"http://radio.example.org:0/a", "port \"0\""},
      {"http://radio.example.org:65536/a", "port \"65536\""},
      {"http://radio.example.org:80a/a", "port \"80a\""},
      {"http://radio.example.org:/a", "no port after it"},
      {"http://a:1:2/", "two ports"},
      {"http://radio example.org/", "space"},
      {"http://radio.example.org/a\tb", "control character"},
      {"http://radio.example.org/a%2", "'%'"},
      {"http://radio.example.org/a%zz", "'%'"},
      {"http://ra$dio.example.org/", "cannot hold"},
      {"http://[::1/a", "without its ']'"},
      {"http://[::1]x/a", "text after its ']'"},
      {"http://[zz]/a", "not an IPv6 address"},
      {"rtp://239.0.0.1", "needs a port"},
      {"udp://", "needs a port"},
      {"file://host/path.sdp", "absolute path"},
      {"file:relative.sdp", "absolute path"},
      {"file:///", "names no file"},
  };
  for (const AddressCase& c : cases) {
    const std::string why = CheckStreamUrl(c.url);
    EXPECT_NE(why.find(c.refusal), std::string::npos)
        << "\"" << c.url << "\" gave \"" << why << "\"";
  }
  const std::string tooLong = "http://a.example.org/" + std::string(kMaxStreamUrl, 'x');
  EXPECT_NE(CheckStreamUrl(tooLong).find("longer than"), std::string::npos);
}

TEST(StreamAddressTest, NamesSchemesAndHidesPasswords) {
  EXPECT_EQ(StreamUrlScheme("HTTPS://a.org/x"), "https");
  EXPECT_EQ(StreamUrlScheme("/srv/a.sdp"), "file");
  EXPECT_EQ(StreamUrlScheme("no scheme"), "");
  EXPECT_EQ(StreamUrlForPeople("http://source:hackme@host:8000/a?b=c@d"),
            "http://source@host:8000/a?b=c@d");
  EXPECT_EQ(StreamUrlForPeople("http://host:8000/a"), "http://host:8000/a");
  EXPECT_EQ(StreamUrlForPeople("/srv/a.sdp"), "/srv/a.sdp");
}

}  // namespace
}  // namespace ostrel
