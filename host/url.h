#pragma once
// The few pieces of a URL that the core reads: scheme, authority, host and port, and percent
// escapes. One reading for every caller, so that no two parts of the program disagree about
// which host a URL names.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace korvinel {

// The length of a URL's scheme (RFC 3986: a letter, then letters, digits, "+", "-", "."), or
// 0 when the text does not begin with "scheme:".
std::size_t schemeLength(std::string_view url);

// A URL's scheme in lower case ("HTTPS://x" gives "https"); empty when the text does not begin
// with "scheme:". Every test of a scheme is made on this.
std::string schemeOf(std::string_view url);

// The authority of "scheme://authority/...": it ends at the first "/", "?", "#" or "\", as a
// browser reads it ("\" counts as "/" in such URLs). Nothing without the "scheme://" form.
std::optional<std::string_view> authorityOf(std::string_view url);

// Whether a host's one trailing dot ("example.com.") is kept or dropped.
enum class TrailingDot { Keep, Drop };

struct Authority {
  std::string host;       // lower case; an IPv6 address keeps its brackets
  std::string_view port;  // digits only; empty when none is named
};

// User information ("user:secret@") is dropped. Nothing when the host is empty, a "[" is not
// closed, or anything but ":" and digits follows the host.
std::optional<Authority> splitAuthority(std::string_view authority, TrailingDot trailingDot);

// What a "%" that is not followed by two hexadecimal digits does: stays as it is, or makes the
// whole text refused.
enum class BadEscape { Keep, Refuse };

// "%" and two hexadecimal digits become that byte.
std::optional<std::string> percentDecode(std::string_view text, BadEscape badEscape);

// Every byte but the URL's unreserved characters (RFC 3986, section 2.3) becomes "%" and two
// hexadecimal digits, so that nothing in the text can end a query parameter.
std::string percentEncode(std::string_view text);

// A proxy given as "http://host:port" or "socks5://host:port" (an IPv6 host in brackets).
struct ProxyEndpoint {
  enum class Kind { Http, Socks5 };
  Kind kind = Kind::Http;
  std::string host;
  std::string port;
};
Result<ProxyEndpoint> parseProxyUrl(std::string_view url);

}  // namespace korvinel
