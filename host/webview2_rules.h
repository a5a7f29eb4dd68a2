#pragma once
// The rules of the Windows web view (WebView2 on Win32) that need no Windows header: the
// interception of the local origin, the browser arguments and environment options, pixel
// rounding, the title bar's theme and download paths. Kept in the core so that they are
// compiled and tested on every build machine; only the Windows backend uses them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "manifest.h"
#include "origin.h"
#include "response.h"
#include "result.h"
#include "runtime_search.h"

namespace korvinel {

// How this web view reaches the local origin (localOrigin in origin.h): over https when the
// definition asks for it, else over http.
UrlForm localUrlForm(const WindowDefinition& window);

// Every URL of ours that this web view meets, all in the window's form (localUrlForm), so that
// the form is decided in one place: the local origin and the start URL in it, and the prefixes
// of the requests it intercepts, the local origin's (interceptionPrefix) and the bridge
// endpoint's (privateBaseUrl).
struct LocalUrls {
  explicit LocalUrls(const WindowDefinition& window);
  const UrlForm form;
  const std::string origin;
  const std::string startUrl;
  const std::string pagePrefix;
  const std::string endpointPrefix;

  // Whether the interception answers `url` (it begins with one of the two prefixes), so that
  // no request for it leaves the machine.
  bool intercepts(std::string_view url) const;
};

// The answer, made here instead of the network's, to a plain-HTTP document request that the
// interception does not serve (secure_navigation.h: such a navigation is refused): a redirect
// ("302 Found") to the failure page that names `sender`, the https: address that sent the web
// view there; or, where it names no https: address (the local origin's own page), an empty
// "403 Forbidden". Neither is stored by the engine.
Response refusedDocumentResponse(std::string_view localOrigin, std::string_view sender);

// The switches handed to the browser engine. A proxy URL that does not parse adds no switch;
// buildAppManifest refuses such a definition before it gets here.
std::string browserArguments(const WindowDefinition& window);

struct EnvironmentOptions {
  std::string additionalBrowserArguments;
  std::string language;  // a locale name such as "en-US"
  std::string targetCompatibleBrowserVersion;
  bool areBrowserExtensionsEnabled = false;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  bool enableTrackingPrevention = true;
  bool allowSingleSignOnUsingOSPrimaryAccount = false;
  bool exclusiveUserDataFolderAccess = false;
  bool isCustomCrashReportingEnabled = false;
  runtime::SearchKind channelSearchKind = runtime::SearchKind::MostStableFirst;
  runtime::ChannelSet releaseChannels = runtime::kAllChannels;
};

EnvironmentOptions environmentOptions(const WindowDefinition& window, std::string language);

// Logical to physical pixels, rounding halves away from zero. Results beyond the 32-bit range
// are clamped to it; a value that is not a number gives 0.
std::int32_t logicalToPhysical(double logical, double scale);

// The title bar's theme when none is forced: dark when the user's "AppsUseLightTheme" is 0
// (or, when it cannot be read, when the system reports dark apps) and high contrast is off.
Theme titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme, bool systemReportsDarkApps,
                    bool highContrast);

// The colour, as 0xRRGGBB, that a window shows where no page is painted yet: the canvas of a
// page in the scheme, white for light and the engine's dark canvas (#121212) for dark.
std::uint32_t schemeBackground(Theme theme);

// A "\\?\" long path put back in its plain form where that names the same file.
std::wstring plainDownloadPath(std::wstring_view path);

}  // namespace korvinel
