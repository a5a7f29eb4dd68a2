/*
 * Splits URL text into scheme, authority, host and port, converts percent escapes both ways, and
 * turns a proxy URL into a checked endpoint. The scheme is measured first, and both authorityOf
 * and parseProxyUrl require "://" right after it before they read a host. parseProxyUrl then
 * passes its authority to splitAuthority and narrows the result, so a change to the splitting
 * rules also changes which proxies are accepted. Views returned here point into the caller's text,
 * which must outlive them.
 */
#include "url.h"

#include <algorithm>

#include "ascii.h"

namespace korvinel {

namespace {

// A host name or IPv4 address in ASCII, or an IPv6 address in brackets.
bool isProxyHost(std::string_view host) {
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) {
    host = host.substr(1, host.size() - 2);
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return hexDigit(c) >= 0 || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace

std::size_t schemeLength(std::string_view url) {
  if (url.empty() || !isAsciiLetter(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && (isAsciiLetter(url[i]) || isAsciiDigit(url[i]) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  return i < url.size() && url[i] == ':' ? i : 0;
}

std::string schemeOf(std::string_view url) { return asciiLower(url.substr(0, schemeLength(url))); }

std::optional<std::string_view> authorityOf(std::string_view url) {
  const std::size_t schemeEnd = schemeLength(url);
  if (schemeEnd == 0 || url.substr(schemeEnd, 3) != "://") return std::nullopt;
  const std::string_view rest = url.substr(schemeEnd + 3);
  return rest.substr(0, std::min(rest.find_first_of("/?#\\"), rest.size()));
}

std::optional<Authority> splitAuthority(std::string_view authority, TrailingDot trailingDot) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::size_t hostEnd = 0;
  // An IPv6 address holds colons of its own, so a bracketed host ends at "]" and not at the first
  // colon: "[::1]:80" gives hostEnd 5 and leaves ":80".
  if (!authority.empty() && authority[0] == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos) return std::nullopt;
    ++hostEnd;
  } else {
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  std::string_view host = authority.substr(0, hostEnd);
  if (trailingDot == TrailingDot::Drop && host.ends_with('.')) host.remove_suffix(1);
  // Tested after the dot is dropped, so that "." alone counts as empty under Drop.
  if (host.empty()) return std::nullopt;
  Authority result{asciiLower(host), {}};
  const std::string_view rest = authority.substr(hostEnd);
  if (!rest.empty()) {
    if (rest[0] != ':') return std::nullopt;
    // The port is a view into `authority`, not a copy. A lone colon passes as an empty port, since
    // all_of holds for no characters.
    result.port = rest.substr(1);
    if (!std::all_of(result.port.begin(), result.port.end(), isAsciiDigit)) return std::nullopt;
  }
  return result;
}

std::string percentEncode(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, BadEscape badEscape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "%41" i + 2 is 2, below the size 3, while "%4"
    // leaves both values at -1.
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      if (badEscape == BadEscape::Refuse) return std::nullopt;
      // Just the percent sign is copied; what follows is read in the next turns, so "%%41" under
      // Keep gives "%A".
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

Result<ProxyEndpoint> parseProxyUrl(std::string_view url) {
  const auto fail = [url](std::string_view why) {
    return Error{"invalid proxy URL \"" + std::string(url) + "\": " + std::string(why)};
  };
  ProxyEndpoint proxy;
  const std::size_t schemeEnd = schemeLength(url);
  const std::string scheme = asciiLower(url.substr(0, schemeEnd));
  if (schemeEnd == 0 || url.substr(schemeEnd, 3) != "://")
    return fail("expected scheme://host:port");
  if (scheme == "http") {
    proxy.kind = ProxyEndpoint::Kind::Http;
  } else if (scheme == "socks5") {
    proxy.kind = ProxyEndpoint::Kind::Socks5;
  } else {
    return fail("the scheme must be http or socks5");
  }
  std::string_view authority = url.substr(schemeEnd + 3);
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  // Refusing "@" here keeps splitAuthority from silently dropping user information. A second
  // trailing slash is caught too, since one at most was removed above.
  if (authority.find_first_of("/?#@") != std::string_view::npos) {
    return fail("expected nothing but host and port");
  }
  const std::optional<Authority> parts = splitAuthority(authority, TrailingDot::Keep);
  if (!parts || parts->port.empty()) return fail("expected host:port");
  // The host ends up inside the browser's command line, where a blank, a quote or a control
  // character would start another switch or cut the line short; so only the characters of a
  // host name or an address are taken.
  if (!isProxyHost(parts->host)) {
    return fail(
        "the host may hold only letters, digits, \"-\", \".\" and \"_\", or an IPv6 "
        "address in brackets");
  }
  // The length test comes first so that std::stoul sees one to five digits and cannot throw:
  // splitAuthority let through digits alone, and an empty port was refused above. "00080" passes
  // and is kept as written.
  if (parts->port.size() > 5 || std::stoul(std::string(parts->port)) == 0 ||
      std::stoul(std::string(parts->port)) > 65535) {
    return fail("the port must be between 1 and 65535");
  }
  proxy.host = parts->host;
  proxy.port = std::string(parts->port);
  return proxy;
}

}  // namespace korvinel
