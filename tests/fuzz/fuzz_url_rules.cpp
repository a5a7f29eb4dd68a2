// The URL and origin rules of the web view: the origin a URL belongs to, the start URL, the
// local-page check and the proxy setting.
//
// Input: one URL, given to every rule.

#include <string>
#include <vector>

#include "bridge/permissions.h"
#include "origin.h"
#include "property.h"
#include "url.h"
#include "webview2_rules.h"

namespace {

bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Path segments of a resolved URL, up to its query or fragment.
std::vector<std::string_view> pathSegments(std::string_view url, std::size_t pathStart) {
  std::string_view path = url.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/"
    const std::size_t end = std::min(path.find('/'), path.size());
    segments.push_back(path.substr(0, end));
    path.remove_prefix(end);
  }
  return segments;
}

void checkOrigin(std::string_view url) {
  const std::string origin = korvinel::originText(url);
  if (origin.empty()) return;
  const std::size_t separator = origin.find("://");
  FUZZ_PROPERTY(separator != std::string::npos && separator > 0);
  // As a browser writes an origin: no path, query, fragment or user, nothing in capitals.
  const std::string_view hostAndPort = std::string_view(origin).substr(separator + 3);
  FUZZ_PROPERTY(!hostAndPort.empty());
  FUZZ_PROPERTY(hostAndPort.find_first_of("/?#@") == std::string_view::npos);
  for (char c : origin) FUZZ_PROPERTY(!isAsciiUpper(c));
  // An origin is its own origin.
  FUZZ_PROPERTY(korvinel::originText(origin) == origin);
}

void checkStartUrl(std::string_view url) {
  constexpr std::string_view kOrigin = "http://korvinel.localhost";
  const std::string resolved = korvinel::resolveStartUrl(url, kOrigin);
  if (url == "index.html") FUZZ_PROPERTY(resolved == std::string(kOrigin) + "/");
  // A path from the root stays on the origin, with its dot segments resolved.
  if (url.starts_with('/') && !url.starts_with("//")) {
    FUZZ_PROPERTY(resolved.starts_with(std::string(kOrigin) + "/"));
    for (std::string_view segment : pathSegments(resolved, kOrigin.size())) {
      FUZZ_PROPERTY(segment != "." && segment != "..");
    }
  }
}

void checkLocalPage(std::string_view url) {
  static const std::vector<std::string> schemes = {"korvinel", "korvinel-bridge"};
  constexpr std::string_view kLocal = "http://korvinel.localhost";
  const bool local = korvinel::bridge::isLocalPage(url, kLocal, schemes);
  // Both read the authority alike: a URL whose origin is the local one is a local page.
  if (korvinel::originText(url) == kLocal) FUZZ_PROPERTY(local);
}

// A proxy that parses adds exactly one switch to the browser's command line, and nothing in it
// can start another one or end the line.
void checkProxy(std::string_view url) {
  const auto proxy = korvinel::parseProxyUrl(url);
  korvinel::WindowDefinition window;
  window.proxyUrl = std::string(url);
  const std::string arguments = korvinel::browserArguments(window);
  if (!proxy) {
    FUZZ_PROPERTY(arguments == korvinel::browserArguments(korvinel::WindowDefinition{}));
    return;
  }
  FUZZ_PROPERTY(!proxy.value().host.empty() && !proxy.value().port.empty());
  std::size_t blanks = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto c = static_cast<unsigned char>(arguments[i]);
    FUZZ_PROPERTY(c > ' ' || (c == ' ' && arguments.compare(i + 1, 2, "--") == 0));
    FUZZ_PROPERTY(c != '"' && c != '\'' && c != 0x7F);
    blanks += c == ' ';
  }
  FUZZ_PROPERTY(blanks == 2);  // between the two fixed switches and the proxy's
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url = korvinel::fuzz::textOf(data, size);
  checkOrigin(url);
  checkStartUrl(url);
  checkLocalPage(url);
  checkProxy(url);
  return 0;
}
