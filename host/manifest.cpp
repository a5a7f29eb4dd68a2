/*
 * Parses semantic versions strictly and assembles the application's built-in description from
 * constants. buildAppManifest parses the compiled-in version first and returns that error before
 * it fills anything, then adds a single window, checks window proxies and takes over the icon. The
 * parser peels a version from its end: build metadata, then pre-release, then the three numbers.
 * The finished record points at the caller's asset table instead of copying it.
 */
#include "manifest.h"

#include <charconv>
#include <utility>

#include "ascii.h"
#include "program_identity.h"
#include "url.h"

namespace korvinel {

namespace {

bool isIdentifierChar(char c) { return isAsciiDigit(c) || isAsciiLetter(c) || c == '-'; }

// True for empty text as well, so a caller that needs at least one digit has to test for emptiness
// itself.
bool allDigits(std::string_view text) {
  for (char c : text) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

Error semVerError(std::string_view text, std::string_view why) {
  return Error{"invalid semantic version \"" + std::string(text) + "\": " + std::string(why)};
}

// Dot-separated identifiers; pre-release numbers may not have leading zeros, build ones may.
bool validIdentifiers(std::string_view text, bool numbersStrict) {
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Catches an empty list, doubled dots and a trailing dot: "a." leaves empty text for the next
    // round, which fails here.
    if (part.empty()) return false;
    for (char c : part) {
      if (!isIdentifierChar(c)) return false;
    }
    // A lone "0" passes and so does "0a", which is not a number; "01" fails when numbersStrict is
    // set.
    if (numbersStrict && part.size() > 1 && part[0] == '0' && allDigits(part)) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

// Every setting not named here is the window shell's default, which WindowDefinition's
// member initialisers carry; the program's own choices are the title and the sizes.
WindowDefinition mainWindow() {
  WindowDefinition window;
  window.title = "Korvinel";
  window.width = 1280;
  window.height = 820;
  window.minWidth = 375;
  window.minHeight = 600;
  return window;
}

}  // namespace

Result<SemVer> parseSemVer(std::string_view text) {
  SemVer version;
  std::string_view rest = text;
  // Build metadata comes off first because it may itself contain '-': in "1.0.0+a-b" a search for
  // the dash first would take "0+a" apart and see a pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    if (!validIdentifiers(version.build, false)) return semVerError(text, "bad build metadata");
    rest = rest.substr(0, plus);
  }
  // The first dash splits, so later ones stay in the pre-release: "1.0.0-x-y" gives "x-y".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.preRelease = std::string(rest.substr(dash + 1));
    if (!validIdentifiers(version.preRelease, true)) return semVerError(text, "bad pre-release");
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return semVerError(text, "expected major.minor.patch");
    const std::string_view number = rest.substr(0, dot);
    if (number.empty() || !allDigits(number)) {
      return semVerError(text, "expected major.minor.patch");
    }
    if (number.size() > 1 && number[0] == '0') {
      return semVerError(text, "a number has a leading zero");
    }
    const auto [end, status] =
        std::from_chars(number.data(), number.data() + number.size(), *numbers[i]);
    // The text is known to be all digits by now, so what fails here is a value beyond 64 bits,
    // such as 18446744073709551616.
    if (status != std::errc() || end != number.data() + number.size()) {
      return semVerError(text, "a number is too large");
    }
    // Steps over the dot after major and minor; patch has none, and skipping one more would run
    // past the end.
    rest.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return version;
}

Result<AppManifest> buildAppManifest(const AssetTable& assets,
                                     std::optional<WindowIcon> defaultWindowIcon) {
  auto version = parseSemVer(kVersion);
  if (!version) return version.failure();

  AppManifest manifest;
  manifest.productName = "Korvinel";
  manifest.version = std::string(kVersion);
  manifest.identifier = kApplicationId;
  manifest.package = PackageInfo{
      .appName = "Korvinel",
      .appVersion = std::move(version).value(),
      .authors = "Korvinel",
      .description = "Secure Korvinel client for your media server",
      .packageName = "korvinel-client",
  };
  manifest.windows = {mainWindow()};
  manifest.frontendDist = "../src";
  manifest.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"};
  manifest.fixedRuntimeFolder = false;
  manifest.contentSecurityPolicy = std::nullopt;
  manifest.devContentSecurityPolicy = std::nullopt;
  manifest.freezePrototype = false;
  manifest.extraResponseHeaders = {};
  manifest.pattern = Pattern::Plain;
  manifest.globalApiScripts = std::nullopt;
  manifest.permissions = PermissionGrant{};
  // Only the address is kept, so the table must outlive the manifest and its copies.
  manifest.assets = &assets;

  // A proxy that does not parse would otherwise be dropped silently when the browser
  // arguments are built.
  for (const WindowDefinition& window : manifest.windows) {
    if (!window.proxyUrl) continue;
    if (auto proxy = parseProxyUrl(*window.proxyUrl); !proxy) return proxy.failure();
  }

  manifest.defaultWindowIcon = std::move(defaultWindowIcon);
  return manifest;
}

}  // namespace korvinel
