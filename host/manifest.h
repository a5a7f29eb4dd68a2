#pragma once
// The compiled-in description of the application. Every value is a constant of the program;
// nothing is read from files, the environment or the command line to fill it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"
#include "result.h"
#include "window_icon.h"

namespace korvinel {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string preRelease;
  std::string build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Strict semantic-version parsing (no leading zeros, no missing parts).
Result<SemVer> parseSemVer(std::string_view text);

enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The main window's settings. A member left at its initialiser is what a window gets when its
// definition does not give that setting.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // an application path inside the page store
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  std::optional<bool> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  bool noRedirectionBitmap = false;
  std::optional<Theme> theme;
  bool shadow = true;
  std::optional<std::string> additionalBrowserArgs;
  bool incognito = false;
  std::optional<std::string> proxyUrl;  // "http://host:port" or "socks5://host:port"
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> backgroundColor;
  bool javascriptDisabled = false;
  std::optional<std::string> dataDirectory;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool generalAutofillEnabled = true;
};

struct PackageInfo {
  std::string appName;
  SemVer appVersion;
  std::string authors;
  std::string description;
  std::string packageName;
};

enum class Pattern { Plain };  // pages talk to the bridge directly; no isolation frame

// The program's grant. Empty: no capability, no allowed or denied command, no remote access.
struct PermissionGrant {
  std::vector<std::string> allowedCommands;
  std::vector<std::string> deniedCommands;
  std::vector<std::string> remoteUrls;
  bool empty() const {
    return allowedCommands.empty() && deniedCommands.empty() && remoteUrls.empty();
  }
};

struct AppManifest {
  std::string productName;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowDefinition> windows;
  std::string frontendDist;
  std::vector<std::string> bundleIcons;
  bool fixedRuntimeFolder = false;  // webviewInstallMode: the system's installed runtime
  std::optional<std::string> contentSecurityPolicy;
  std::optional<std::string> devContentSecurityPolicy;
  bool freezePrototype = false;
  std::vector<std::pair<std::string, std::string>> extraResponseHeaders;
  Pattern pattern = Pattern::Plain;
  std::optional<std::string> globalApiScripts;
  PermissionGrant permissions;
  std::optional<WindowIcon> defaultWindowIcon;
  const AssetTable* assets = nullptr;
};

// Builds the record from constants, the built-in files and the executable's own icon (which
// start-up reads through the backend; nothing when there is none). Fails only when the
// compiled-in version or proxy does not parse.
Result<AppManifest> buildAppManifest(const AssetTable& assets,
                                     std::optional<WindowIcon> defaultWindowIcon);

}  // namespace korvinel
