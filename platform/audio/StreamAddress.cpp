/*
 * Checks stream addresses written as text and prepares them for display. CheckStreamUrl returns an
 * empty string for an acceptable address, or else a message for the user. It checks length, bytes
 * and percent escapes, accepts absolute paths and file: addresses, and looks the scheme up in
 * kSchemes. It then passes the host[:port] part to CheckAuthority together with that scheme's
 * needs. StreamUrlScheme gives the lower-case scheme, and StreamUrlForPeople drops the password of
 * user:password@.
 */
#include "platform/audio/StreamAddress.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

namespace ostrel {

namespace {

struct Scheme {
  std::string_view name;
  // For srt, rtp and udp the host may be missing, but a port is then required.
  bool needsHost;  // false: the host may be left out (listening), but then a port is needed
  bool needsPort;
};

// Names are lower case because they are compared with Lower of the address's scheme.
constexpr std::array kSchemes{
    Scheme{"http", true, false},  Scheme{"https", true, false}, Scheme{"rtsp", true, false},
    Scheme{"rtsps", true, false}, Scheme{"rtmp", true, false},  Scheme{"rtmps", true, false},
    Scheme{"srt", false, true},   Scheme{"rtp", false, true},   Scheme{"udp", false, true},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The scheme's length ("http" of "http://..."), 0 when the address does not start with one.
std::size_t SchemeLength(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  std::size_t i = 1;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.'))
    ++i;
  return i < url.size() && url[i] == ':' ? i : 0;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) of a literal + std::string.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string Quoted(std::string_view s) {
  return Join({"\"", s.substr(0, 64), s.size() > 64 ? "…" : "", "\""});
}

std::string SchemeList() {
  std::string list;
  for (std::size_t i = 0; i < kSchemes.size(); ++i)
    list.append(kSchemes[i].name).append(i + 1 < kSchemes.size() ? ", " : "");
  return list;
}

// Checks "host[:port]" of a network address; `scheme` for the messages.
std::string CheckAuthority(std::string_view authority, const Scheme& scheme) {
  // user:password@ is the server's business.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  // With no colon and no brackets, the whole authority is the host and the port stays empty.
  std::string_view host = authority, port;
  // A bracketed IPv6 literal: "[::1]:8554" gives host "::1" and port "8554". Only hex digits, ':',
  // '.' and '%' are allowed in the host.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return "the address has a '[' without its ']'";
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return "the address has text after its ']'";
    if (!rest.empty()) port = rest.substr(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return IsHex(c) || c == ':' || c == '.' || c == '%';
        }))
      return Join({"the host ", Quoted(host), " is not an IPv6 address"});
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    // The first colon splits host from port, so an unbracketed "::1" gives port ":1" and is
    // rejected as two ports.
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.find(':') != std::string_view::npos) return "the address has two ports";
    if (port.empty()) return "the address has a ':' but no port after it";
  }
  // A bracketed host was already checked above, so the host-name character check is skipped for
  // it.
  const bool bracketed = !authority.empty() && authority.front() == '[';
  const bool hostCharsOk = bracketed || std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
           c == '~' || c == '%';
  });
  if (!hostCharsOk)
    return Join({"the host ", Quoted(host), " holds characters a host name cannot hold"});
  if (!port.empty()) {
    // At most five digits, so stoi cannot overflow. The range check then rejects "0" and "70000".
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        }))
      return Join({"the port ", Quoted(port), " is not a number from 1 to 65535"});
    const int n = std::stoi(std::string(port));
    if (n < 1 || n > 65535)
      return Join({"the port ", Quoted(port), " is not a number from 1 to 65535"});
  }
  if (host.empty() && scheme.needsHost) return "the address names no host";
  if (port.empty() && scheme.needsPort)
    return Join({"an ", scheme.name, " address needs a port"});
  // This covers a scheme that needs neither a host nor a port.
  if (host.empty() && port.empty()) return "the address names no host";
  return {};
}

}  // namespace

std::string StreamUrlScheme(std::string_view url) {
  // An absolute path counts as a file address.
  if (!url.empty() && url.front() == '/') return "file";
  return Lower(url.substr(0, SchemeLength(url)));
}

std::string CheckStreamUrl(std::string_view url) {
  if (url.empty()) return "the address is empty";
  if (url.size() > kMaxStreamUrl)
    return Join({"the address is longer than ", std::to_string(kMaxStreamUrl), " characters"});
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes up to 0x20 and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is allowed.
    if (u <= 0x20 || u == 0x7f)
      return "the address holds a space or a control character (write a space as %20)";
  }
  for (std::size_t i = 0; i < url.size(); ++i)
    if (url[i] == '%' && (i + 2 >= url.size() || !IsHex(url[i + 1]) || !IsHex(url[i + 2])))
      return "the address has a '%' that is not followed by two hexadecimal digits";
  if (url.front() == '/') return {};  // a local file, as a plain path

  const std::size_t schemeLength = SchemeLength(url);
  if (schemeLength == 0) return "the address has no scheme such as http:// at its start";
  const std::string scheme = Lower(url.substr(0, schemeLength));
  // rest begins after the ':'.
  std::string_view rest = url.substr(schemeLength + 1);
  if (scheme == "file") {
    // file:/path or file:///path; file://host/path names another machine.
    if (rest.starts_with("//")) rest = rest.substr(2);
    if (!rest.starts_with("/")) return "a file address needs an absolute path (file:///...)";
    if (rest.size() == 1) return "the file address names no file";
    return {};
  }
  const auto known = std::find_if(kSchemes.begin(), kSchemes.end(),
                                  [&](const Scheme& s) { return s.name == scheme; });
  if (known == kSchemes.end())
    return Join({"streams are not taken over ", Quoted(scheme), "; use ", SchemeList(), ", or a file"});
  if (!rest.starts_with("//")) return Join({"the address lacks the // after ", scheme, ":"});
  rest = rest.substr(2);
  // The authority ends at the first '/', '?' or '#'; with none of them, substr with npos takes the
  // whole rest.
  const auto end = rest.find_first_of("/?#");
  return CheckAuthority(rest.substr(0, end), *known);
}

std::string StreamUrlForPeople(std::string_view url) {
  const std::size_t schemeLength = SchemeLength(url);
  // An address without a scheme followed by "//" is returned unchanged.
  if (schemeLength == 0 || url.substr(schemeLength + 1, 2) != "//") return std::string(url);
  const std::size_t start = schemeLength + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::string_view user = authority.substr(0, std::min(authority.find(':'), at));
  return Join({url.substr(0, start), user, "@", url.substr(start + at + 1)});
}

}  // namespace ostrel
