// The Windows web view's rules that need no Windows header.

#include <algorithm>
#include <cmath>
#include <limits>

#include "webview2_rules.h"

#include "ascii.h"
#include "bridge/bridge.h"
#include "connection_failure.h"
#include "url.h"
#include "windows_path.h"

namespace korvinel {

namespace {

constexpr std::string_view kDisableFeatures =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
constexpr std::string_view kAutoplay = " --autoplay-policy=no-user-gesture-required";
constexpr std::string_view kTargetBrowserVersion = "145.0.3800.47";

// --- Download paths ---------------------------------------------------------------------

// A plain path ends at 259 characters: MAX_PATH (260) counts the terminating null.
constexpr std::size_t kMaxPlainPath = 259;

using windows_path::asciiUpper;

// Cuts the name at its first dot, strips blanks from the end of what is left, and compares that in
// upper case: "nul .txt" becomes "NUL" and matches.
bool isReservedDeviceName(std::wstring_view name) {
  // The plain form maps these names to devices even with an extension ("nul.txt") and with
  // blanks before it, so the base name is compared without both.
  name = name.substr(0, std::min(name.find(L'.'), name.size()));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  std::wstring upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](wchar_t c) { return asciiUpper(c); });
  static constexpr std::wstring_view kNames[] = {L"CON", L"PRN",    L"AUX",
                                                 L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(std::begin(kNames), std::end(kNames), upper) != std::end(kNames)) return true;
  // Exactly four characters: "com1.log" is reserved, "COM" and "COM10" are not.
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    const wchar_t digit = upper[3];
    // Superscript one, two and three count as digits here too.
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

// Whether a component names the same thing in the plain form as in the long form.
bool plainComponentKeepsMeaning(std::wstring_view component) {
  // The long form passes these on as literal names, whereas the plain form resolves dots and
  // merges repeated separators.
  if (component.empty() || component == L"." || component == L"..") return false;
  // The plain form drops trailing dots and blanks, so "report." would name "report".
  if (component.back() == L'.' || component.back() == L' ') return false;
  for (wchar_t c : component) {
    if (c < 32 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  return !isReservedDeviceName(component);
}

// An empty component, as between two separators in a row, fails. One separator at the very end
// passes, since nothing remains to test after it.
bool componentsKeepMeaning(std::wstring_view rest) {
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(L'\\'), rest.size());
    if (!plainComponentKeepsMeaning(rest.substr(0, end))) return false;
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return true;
}

}  // namespace

UrlForm localUrlForm(const WindowDefinition& window) {
  return window.useHttpsScheme ? UrlForm::HttpsLocalhost : UrlForm::HttpLocalhost;
}

// Members are initialised in the order of their declaration, so `form` and `origin` must stay
// declared ahead of the members computed from them.
LocalUrls::LocalUrls(const WindowDefinition& window)
    : form(localUrlForm(window)),
      origin(localOrigin(form)),
      startUrl(resolveStartUrl(window.url, origin)),
      pagePrefix(interceptionPrefix(form)),
      endpointPrefix(privateBaseUrl(bridge::kEndpointScheme, form)) {}

bool LocalUrls::intercepts(std::string_view url) const {
  return url.starts_with(pagePrefix) || url.starts_with(endpointPrefix);
}

Response refusedDocumentResponse(std::string_view localOrigin, std::string_view sender) {
  const std::optional<std::string> page =
      connectionFailedPageAddress(localOrigin, sender, {ConnectionFailure::NotSecure, {}, {}});
  Response response;
  response.status = page ? 302 : 403;
  if (page) response.headers.push_back({"Location", *page});
  response.headers.push_back({"Cache-Control", "no-store"});
  return response;
}

std::string browserArguments(const WindowDefinition& window) {
  // The definition's own arguments replace everything built below, so neither the autoplay switch
  // nor the proxy is added to them.
  if (window.additionalBrowserArgs) return *window.additionalBrowserArgs;
  std::string arguments(kDisableFeatures);
  // Media may play without a user gesture, as in the Linux web view (window.cpp).
  arguments += kAutoplay;
  if (window.proxyUrl) {
    if (auto proxy = parseProxyUrl(*window.proxyUrl)) {
      const ProxyEndpoint& endpoint = proxy.value();
      arguments += endpoint.kind == ProxyEndpoint::Kind::Http ? " --proxy-server=http://"
                                                              : " --proxy-server=socks5://";
      arguments += endpoint.host + ":" + endpoint.port;
    }
  }
  return arguments;
}

EnvironmentOptions environmentOptions(const WindowDefinition& window, std::string language) {
  EnvironmentOptions options;
  options.additionalBrowserArguments = browserArguments(window);
  options.language = std::move(language);
  options.targetCompatibleBrowserVersion = std::string(kTargetBrowserVersion);
  options.areBrowserExtensionsEnabled = window.browserExtensionsEnabled;
  options.scrollBarStyle = window.scrollBarStyle;
  // The settings from here on do not depend on the window. They repeat the defaults in the struct,
  // so changing a default there alone has no effect on this result.
  options.enableTrackingPrevention = true;
  options.allowSingleSignOnUsingOSPrimaryAccount = false;
  options.exclusiveUserDataFolderAccess = false;
  options.isCustomCrashReportingEnabled = false;
  options.channelSearchKind = runtime::SearchKind::MostStableFirst;
  options.releaseChannels = runtime::kAllChannels;
  return options;
}

std::int32_t logicalToPhysical(double logical, double scale) {
  const double physical = std::round(logical * scale);  // halves away from zero
  // Must precede the range tests: comparisons with NaN are false, so it would pass both and reach
  // the cast, which is undefined for it. Zero times infinity gives such a value.
  if (std::isnan(physical)) return 0;
  if (physical <= std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (physical >= std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(physical);
}

Theme titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme, bool systemReportsDarkApps,
                    bool highContrast) {
  if (highContrast) return Theme::Light;
  // A value that was read wins over the system's report even when they disagree: 1 with dark apps
  // reported gives light.
  const bool dark = appsUseLightTheme ? *appsUseLightTheme == 0 : systemReportsDarkApps;
  return dark ? Theme::Dark : Theme::Light;
}

std::uint32_t schemeBackground(Theme theme) { return theme == Theme::Dark ? 0x121212u : 0xFFFFFFu; }

// Gives the path back unchanged as soon as a check finds that the plain form might name something
// else. Otherwise the root (a drive, or server and share) is split off and rebuilt, and the
// components after it are checked before they are joined on.
std::wstring plainDownloadPath(std::wstring_view path) {
  constexpr std::wstring_view kLong = L"\\\\?\\";
  // Matched below without regard to ASCII case, so "unc" works too. The size test there must stay
  // ahead of std::equal, which reads as many characters of the path as this prefix has.
  constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
  if (!path.starts_with(kLong)) return std::wstring(path);

  std::wstring plain;
  std::wstring_view components;
  const std::wstring_view rest = path.substr(kLong.size());
  if (rest.size() >= 3 && windows_path::startsWithDrive(rest) && rest[2] == L'\\') {
    // "\\?\C:\dir\file" -> "C:\dir\file". Without the "\" after the colon the plain form
    // would name a path relative to the drive's current folder.
    plain = std::wstring(rest.substr(0, 3));
    components = rest.substr(3);
  } else if (path.size() > kLongUnc.size() &&
             std::equal(kLongUnc.begin(), kLongUnc.end(), path.begin(),
                        [](wchar_t a, wchar_t b) { return asciiUpper(a) == asciiUpper(b); })) {
    // "\\?\UNC\server\share\..." -> "\\server\share\...".
    const std::wstring_view share = path.substr(kLongUnc.size());
    const std::size_t serverEnd = share.find(L'\\');
    if (serverEnd == std::wstring_view::npos || serverEnd == 0) return std::wstring(path);
    // For "srv\data\a.txt" serverEnd is 3 and shareEnd is 8, so the share name is the 4 characters
    // "data" and the components are "a.txt". With nothing after the share, shareEnd is the whole
    // size.
    const std::size_t shareEnd = std::min(share.find(L'\\', serverEnd + 1), share.size());
    const std::wstring_view server = share.substr(0, serverEnd);
    const std::wstring_view shareName = share.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    // Server and share are checked here because `components` holds just what follows them; an
    // empty share name fails too.
    if (!plainComponentKeepsMeaning(server) || !plainComponentKeepsMeaning(shareName)) {
      return std::wstring(path);
    }
    plain = L"\\\\" + std::wstring(share.substr(0, shareEnd));
    if (shareEnd < share.size()) {
      plain += L'\\';
      components = share.substr(shareEnd + 1);
    }
  } else {
    return std::wstring(path);  // a volume or device path has no plain form
  }

  if (!componentsKeepMeaning(components)) return std::wstring(path);
  plain += components;
  // Measured on the whole plain path, root included: a length of 259 still passes, 260 keeps the
  // long form.
  if (windows_path::utf16Length(plain) > kMaxPlainPath) return std::wstring(path);
  return plain;
}

}  // namespace korvinel
