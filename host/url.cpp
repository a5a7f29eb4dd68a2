#include "url.h"

#include <algorithm>

#include "ascii.h"

namespace korvinel {

std::size_t schemeLength(std::string_view url) {
  if (url.empty() || !isAsciiLetter(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && (isAsciiLetter(url[i]) || isAsciiDigit(url[i]) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  return i < url.size() && url[i] == ':' ? i : 0;
}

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
  if (!authority.empty() && authority[0] == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos) return std::nullopt;
    ++hostEnd;
  } else {
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  std::string_view host = authority.substr(0, hostEnd);
  if (trailingDot == TrailingDot::Drop && host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  Authority result{asciiLower(host), {}};
  const std::string_view rest = authority.substr(hostEnd);
  if (!rest.empty()) {
    if (rest[0] != ':') return std::nullopt;
    result.port = rest.substr(1);
    if (!std::all_of(result.port.begin(), result.port.end(), isAsciiDigit)) return std::nullopt;
  }
  return result;
}

std::optional<std::string> percentDecode(std::string_view text, BadEscape badEscape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      if (badEscape == BadEscape::Refuse) return std::nullopt;
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace korvinel
