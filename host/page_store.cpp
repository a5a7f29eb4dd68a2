#include "page_store.h"

#include <optional>
#include <utility>

#include "content_type.h"
#include "url.h"
#include "utf8.h"
#include "windows_path.h"

namespace korvinel {

namespace {

constexpr std::string_view kIndex = "index.html";

using windows_path::isSeparator;

// The request path after clean-up: one trailing "/" removed, percent-decoded (a "%" that
// starts no escape stays as it is), read as UTF-8, then "index.html" for nothing, else one
// leading "/" removed.
std::string cleanPath(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string cleaned = utf8Lossy(*percentDecode(path, BadEscape::Keep));
  if (cleaned.empty()) return std::string(kIndex);
  if (cleaned.front() == '/') cleaned.erase(0, 1);
  return cleaned;
}

}  // namespace

std::string keyForPath(std::string_view path) {
  // A drive ("C:") or share ("//") prefix stays in front, so such a path never names a key:
  // keys always begin with "/".
  std::string key;
  if (windows_path::startsWithDrive(path) || windows_path::startsWithTwoSeparators(path)) {
    key.assign(path.substr(0, 2));
    path.remove_prefix(2);
  }
  const std::size_t prefixLength = key.size();
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view segment = path.substr(0, end);
    path.remove_prefix(end == path.size() ? end : end + 1);
    if (segment.empty() || segment == ".") continue;
    key += '/';
    key += segment;
  }
  if (key.size() == prefixLength) key += '/';
  return key;
}

PageStore::PageStore(const AssetTable& assets, std::string origin)
    : m_assets(assets), m_origin(std::move(origin)) {}

Response PageStore::respond(std::string_view uri) const {
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::string_view rawPath =
      uri.starts_with(m_origin) ? uri.substr(m_origin.size()) : std::string_view();
  const std::string path = cleanPath(rawPath);

  // Tried in this order, first hit wins; each key is only made when the one before missed.
  const auto candidate = [&path](int step) {
    switch (step) {
      case 0:
        return keyForPath(path);
      case 1:
        return keyForPath(path + ".html");
      case 2:
        return keyForPath(path + "/index.html");
      default:
        return keyForPath(kIndex);
    }
  };
  for (int step = 0; step < 4; ++step) {
    const std::string key = candidate(step);
    std::optional<std::vector<std::uint8_t>> bytes = m_assets.get(key);
    if (!bytes) continue;
    Response response;
    response.body = key.ends_with(".html") ? utf8Lossy(std::move(*bytes)) : std::move(*bytes);
    response.headers = {{std::string(kAllowOriginHeader), m_origin},
                        {"Content-Type", contentTypeFor(response.body, path)}};
    return response;
  }

  return textResponse(500, "asset not found: " + path, m_origin, "text/plain");
}

}  // namespace korvinel
