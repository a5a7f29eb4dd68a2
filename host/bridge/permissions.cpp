// Which page may run which command.

#include <algorithm>
#include <optional>
#include <string>

#include "ascii.h"
#include "permissions.h"
#include "url.h"

namespace korvinel::bridge {

namespace {

struct SchemeAndHost {
  std::string scheme;  // lower case
  std::string host;    // lower case, without user info and port
};

// Only what the check needs from an absolute hierarchical URL. Anything else (no "scheme://",
// an authority that does not parse) yields nothing and so is never local. A host's trailing
// dot names the same host, so it is dropped before hosts are compared.
std::optional<SchemeAndHost> schemeAndHost(std::string_view url) {
  const std::optional<std::string_view> authority = authorityOf(url);
  if (!authority) return std::nullopt;
  std::optional<Authority> parts = splitAuthority(*authority, TrailingDot::Drop);
  if (!parts) return std::nullopt;
  return SchemeAndHost{schemeOf(url), std::move(parts->host)};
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
    return page->host == asciiLower(word) + ".localhost";
  });
}

std::string notAllowedText(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Verdict PermissionCheck::check(std::string_view command, std::string_view pageUrl) const {
  const Command* found = commands.find(command);
  if (found && found->access == Access::Always) return Verdict::Allowed;
  // The grant decides first, so a refused call says nothing about which names exist.
  if (!contains(grant.allowedCommands, command) || contains(grant.deniedCommands, command)) {
    return Verdict::NotAllowed;
  }
  if (!found) return Verdict::Unknown;
  if (isLocalPage(pageUrl, localOrigin, privateSchemes)) return Verdict::Allowed;
  const bool remoteGranted = std::ranges::any_of(grant.remoteUrls, [&](const std::string& remote) {
    return sameSchemeAndHost(remote, pageUrl);
  });
  return remoteGranted ? Verdict::Allowed : Verdict::NotAllowed;
}

}  // namespace korvinel::bridge
