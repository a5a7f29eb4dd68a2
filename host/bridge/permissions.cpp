// Which page may run which command.

#include <algorithm>
#include <optional>
#include <string>

#include "bridge.h"

namespace korvinel::bridge {

namespace {

struct SchemeAndHost {
  std::string scheme;  // lower case
  std::string host;    // lower case, without user info and port
};

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Only what the check needs from an absolute hierarchical URL. Anything else (no "://", a
// scheme with odd characters) yields nothing and so is never local.
std::optional<SchemeAndHost> schemeAndHost(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  auto schemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  if (!std::ranges::all_of(scheme, schemeChar)) return std::nullopt;

  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  // User info never names the host: "https://a.localhost@b.example/" is on b.example.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    host =
        host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  return SchemeAndHost{lowered(scheme), lowered(host)};
}

// The origin ("scheme://host") of a remote grant entry compared with the page's.
bool sameSchemeAndHost(std::string_view a, std::string_view b) {
  auto left = schemeAndHost(a);
  auto right = schemeAndHost(b);
  return left && right && !left->host.empty() && left->scheme == right->scheme &&
         left->host == right->host;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

}  // namespace

bool isLocalPage(std::string_view url, std::string_view localOrigin,
                 std::span<const std::string> privateSchemes) {
  auto page = schemeAndHost(url);
  if (!page || page->host.empty()) return false;
  if (sameSchemeAndHost(url, localOrigin)) return true;
  if (page->scheme != "http" && page->scheme != "https") return false;
  return std::ranges::any_of(privateSchemes, [&](const std::string& word) {
    return page->host == lowered(word) + ".localhost";
  });
}

std::string notAllowedText(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Verdict PermissionCheck::check(std::string_view command, std::string_view pageUrl) const {
  const Command* found = commands.find(command);
  if (!found) return Verdict::Unknown;
  if (found->access == Access::Always) return Verdict::Allowed;
  if (!contains(grant.allowedCommands, command) || contains(grant.deniedCommands, command)) {
    return Verdict::NotAllowed;
  }
  if (isLocalPage(pageUrl, localOrigin, privateSchemes)) return Verdict::Allowed;
  const bool remoteGranted = std::ranges::any_of(grant.remoteUrls, [&](const std::string& remote) {
    return sameSchemeAndHost(remote, pageUrl);
  });
  return remoteGranted ? Verdict::Allowed : Verdict::NotAllowed;
}

}  // namespace korvinel::bridge
