/*
 * Holds the rules behind the web view and its window against tables of cases: which URLs are
 * local, which are intercepted, what the browser is started with, and how sizes, themes and
 * download paths are converted. A WindowDefinition is the input of the URL, argument and
 * environment tests; localUrlForm, LocalUrls, browserArguments and environmentOptions derive their
 * values from it, and the tests compare these with literal text and with each other. The remaining
 * tests pass plain values straight to one function. The tests keep no state between them, so they
 * can run alone or in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bridge/bridge.h"
#include "bridge/permissions.h"
#include "page_store.h"
#include "secure_navigation.h"
#include "url.h"
#include "utf8.h"
#include "webview2_rules.h"

namespace korvinel::tests {
namespace {

TEST(LocalOrigin, IsHttpUnlessTheWindowAsksForHttps) {
  WindowDefinition window;
  EXPECT_EQ(localOrigin(localUrlForm(window)), "http://korvinel.localhost");
  window.useHttpsScheme = true;
  EXPECT_EQ(localOrigin(localUrlForm(window)), "https://korvinel.localhost");
}

// Flipping useHttpsScheme moves every URL of ours together: what the web view starts at is
// what its filter takes and its page store serves, and the bridge counts it as a local page.
TEST(LocalUrls, EveryUrlOfOursFollowsTheWindowsForm) {
  // The expected texts are spelled out in full instead of being built from the origin, so a
  // mistake in the shared derivation cannot cancel itself out.
  struct Case {
    bool https;
    std::string_view origin, startUrl, pagePrefix, endpointPrefix;
  };
  const Case cases[] = {
      {false, "http://korvinel.localhost", "http://korvinel.localhost/", "http://korvinel.",
       "http://korvinel-bridge.localhost/"},
      {true, "https://korvinel.localhost", "https://korvinel.localhost/", "https://korvinel.",
       "https://korvinel-bridge.localhost/"},
  };
  // isLocalPage takes the scheme words besides the origin, so both the page scheme and the
  // bridge's endpoint scheme are handed over, as owned strings.
  const std::vector<std::string> words = {std::string(kPageScheme),
                                          std::string(bridge::kEndpointScheme)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    WindowDefinition window;
    window.useHttpsScheme = c.https;
    const LocalUrls urls(window);
    EXPECT_EQ(urls.origin, c.origin);
    EXPECT_EQ(urls.startUrl, c.startUrl);
    EXPECT_EQ(urls.pagePrefix, c.pagePrefix);
    EXPECT_EQ(urls.endpointPrefix, c.endpointPrefix);
    EXPECT_TRUE(urls.startUrl.starts_with(urls.pagePrefix));
    EXPECT_FALSE(urls.endpointPrefix.starts_with(urls.pagePrefix));  // the two stay apart
    // The store is built from the same origin that LocalUrls reports, so a 200 shows that the
    // start URL maps to an asset under either scheme.
    const Response page = PageStore(builtinAssets(), urls.origin).respond(urls.startUrl);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(bridge::isLocalPage(urls.startUrl, urls.origin, words));
  }
}

// What the interception answers never leaves the machine; everything else is the network's,
// and a plain-HTTP document among it is refused (RefusedDocument below).
TEST(LocalUrls, InterceptExactlyTheirTwoPrefixes) {
  const LocalUrls urls{WindowDefinition{}};
  const struct {
    std::string_view url;
    bool intercepted;
  } cases[] = {
      {"http://korvinel.localhost/", true},
      {"http://korvinel.localhost/connection-failed.html?message=x", true},
      {"http://korvinel.elsewhere/app.js", true},
      {"http://korvinel-bridge.localhost/plugin%3Aapp%7Cversion", true},
      {"http://user@korvinel.localhost/", false},
      {"http://korvinel-bridge.localhost", false},
      {"https://korvinel.localhost/", false},
      {"http://nas.example/?http://korvinel.localhost/", false},
      {"HTTP://KORVINEL.LOCALHOST/", false},  // the engine asks in lower case
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(urls.intercepts(c.url), c.intercepted) << c.url;
  // Every address the top level may reach over http is one the interception answers.
  for (const auto& c : cases) {
    // This ties two separate rules together: if mayNavigateTopLevel came to accept an http address
    // outside both prefixes, that address would go to the network unencrypted, and this check
    // would fail.
    if (c.url.starts_with("http://") && mayNavigateTopLevel(c.url, urls.origin)) {
      EXPECT_TRUE(urls.intercepts(c.url)) << c.url;
    }
  }
}

// With a sender that can be named, the answer is a redirect to the local failure page; with an
// empty one it is a bare 403. Both carry no-store, so a cached refusal cannot outlast a corrected
// server setting.
TEST(RefusedDocument, RedirectsToTheFailurePageOrRefusesEmpty) {
  const std::string origin = localOrigin(UrlForm::HttpLocalhost);
  // The message names host and port only, while the address parameter carries the sender's whole
  // URL. Both values are percent-encoded, so ":" becomes %3A, "/" becomes %2F and a space becomes
  // %20, and nothing in the sender can end its parameter early.
  const std::string namingServer =
      "http://korvinel.localhost/connection-failed.html?message=nas.example%3A8920%20sent%20"
      "Korvinel%20to%20an%20address%20that%20is%20not%20secure.%20Korvinel%20connects%20only%20"
      "over%20HTTPS%3A%20check%20the%20HTTPS%20settings%20of%20your%20server%20or%20its%20proxy."
      "&address=https%3A%2F%2Fnas.example%3A8920%2Flogin";
  const struct {
    std::string_view sender;
    int status;
    std::vector<HeaderLine> headers;
  } cases[] = {
      {"https://nas.example:8920/login",
       302,
       {{"Location", namingServer}, {"Cache-Control", "no-store"}}},
      // Nothing to name: the local origin's own page, or an address that could not be read.
      {"", 403, {{"Cache-Control", "no-store"}}},
  };
  for (const auto& c : cases) {
    const Response response = refusedDocumentResponse(origin, c.sender);
    EXPECT_EQ(response.status, c.status) << c.sender;
    // The header lists are compared as vectors, so the order counts too: Location comes before
    // Cache-Control.
    EXPECT_EQ(response.headers, c.headers) << c.sender;
    EXPECT_TRUE(response.body.empty()) << c.sender;
  }
}

TEST(BrowserArguments, AreTheFixedSwitchesForThisProgram) {
  const std::string arguments = browserArguments(WindowDefinition{});
  EXPECT_EQ(arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  // The length stands in for the whole text in the proxy test further down, where 105 means that
  // no switch was appended. A change to the fixed switches has to change the number in both
  // places.
  EXPECT_EQ(arguments.size(), 105u);
}

struct ProxyCase {
  std::string_view proxyUrl;
  std::string_view switchText;
};

TEST(BrowserArguments, AddAConfiguredProxy) {
  const ProxyCase cases[] = {
      {"http://proxy.lan:3128", " --proxy-server=http://proxy.lan:3128"},
      {"http://proxy.lan:3128/", " --proxy-server=http://proxy.lan:3128"},
      {"HTTP://Proxy.LAN:8080", " --proxy-server=http://proxy.lan:8080"},
      {"socks5://127.0.0.1:1080", " --proxy-server=socks5://127.0.0.1:1080"},
      {"socks5://[::1]:9050", " --proxy-server=socks5://[::1]:9050"},
  };
  for (const ProxyCase& c : cases) {
    WindowDefinition window;
    window.proxyUrl = std::string(c.proxyUrl);
    EXPECT_EQ(browserArguments(window),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required" +
                  std::string(c.switchText))
        << c.proxyUrl;
  }
}

// What counts is whether additionalBrowserArgs is set, not whether it has text. A set but empty
// value yields an empty command line, without the fixed switches and without the configured proxy.
TEST(BrowserArguments, AdditionalArgumentsReplaceTheWholeString) {
  for (std::string_view additional : {"--lang=de", ""}) {
    WindowDefinition window;
    window.proxyUrl.emplace("http://proxy.lan:3128");
    window.additionalBrowserArgs.emplace(additional);
    EXPECT_EQ(browserArguments(window), additional);
  }
}

TEST(ProxyUrl, RefusesWhatIsNotHostAndPortWithAMessage) {
  using namespace std::string_view_literals;
  // The port must be present, all digits and from 1 to 65535, so 0 and 65536 are the nearest
  // refused values on each side. The literal with \xC3\xBC is split in two because a hex escape
  // swallows every hex digit after it, and the "c" of "cher" is one. The last entry needs the sv
  // suffix: built from a plain char pointer, the view would end at the embedded NUL.
  const std::string_view refused[] = {
      "", "proxy.lan:3128", "https://proxy.lan:3128", "socks4://proxy.lan:1080", "http://proxy.lan",
      "http://proxy.lan:", "http://:3128", "http://proxy.lan:0", "http://proxy.lan:65536",
      "http://proxy.lan:123456", "http://user:pw@proxy.lan:3128", "http://proxy.lan:3128/path",
      "http://proxy.lan:3128?x", "http://proxy.lan:31x8",
      // Hosts that would add switches to the browser's command line or cut it short.
      "http://[x --no-sandbox --y]:1", "http://proxy lan:3128", "http://proxy\tlan:3128",
      "http://proxy.lan\n--no-sandbox:3128", "http://\"proxy.lan\":3128", "http://'proxy.lan':3128",
      "http://[::1\"]:3128", "http://[]:3128", "http://[::1]x:3128", "http://proxy\x7Flan:3128",
      "http://b\xC3\xBC"
      "cher.example:3128",
      "http://proxy\0lan:3128"sv};
  for (std::string_view url : refused) {
    auto proxy = parseProxyUrl(url);
    // A fatal check, because error() may only be read when parsing failed.
    ASSERT_FALSE(proxy) << url;
    EXPECT_NE(proxy.error().find("invalid proxy URL"), std::string::npos) << proxy.error();
    WindowDefinition window;
    window.proxyUrl = std::string(url);
    // A refused proxy is left out and the fixed switches stay, so the web view can still start
    // with its usual arguments.
    EXPECT_EQ(browserArguments(window).size(), 105u) << url;
  }
}

TEST(EnvironmentOptions, CarryTheArgumentsLanguageAndFixedValues) {
  WindowDefinition window;
  const EnvironmentOptions options = environmentOptions(window, "de-CH");
  // The options must carry the very string browserArguments builds, so that there is one source
  // for the command line.
  EXPECT_EQ(options.additionalBrowserArguments, browserArguments(window));
  EXPECT_EQ(options.language, "de-CH");
  EXPECT_EQ(options.targetCompatibleBrowserVersion, "145.0.3800.47");
  EXPECT_FALSE(options.areBrowserExtensionsEnabled);
  EXPECT_EQ(options.scrollBarStyle, ScrollBarStyle::Default);
  EXPECT_TRUE(options.enableTrackingPrevention);
  EXPECT_FALSE(options.allowSingleSignOnUsingOSPrimaryAccount);
  EXPECT_FALSE(options.exclusiveUserDataFolderAccess);
  EXPECT_FALSE(options.isCustomCrashReportingEnabled);
  EXPECT_EQ(options.channelSearchKind, runtime::SearchKind::MostStableFirst);
  EXPECT_EQ(options.releaseChannels, 0xFu);

  // The same window is changed and converted again, which shows that these three values follow the
  // definition while the checks above cover its defaults.
  window.browserExtensionsEnabled = true;
  window.scrollBarStyle = ScrollBarStyle::FluentOverlay;
  window.additionalBrowserArgs = "--x";
  const EnvironmentOptions changed = environmentOptions(window, "");
  EXPECT_TRUE(changed.areBrowserExtensionsEnabled);
  EXPECT_EQ(changed.scrollBarStyle, ScrollBarStyle::FluentOverlay);
  EXPECT_EQ(changed.additionalBrowserArguments, "--x");
}

struct PixelCase {
  double logical;
  double scale;
  std::int32_t physical;
};

// Halves move away from zero on both sides: 375 x 1.5 = 562.5 gives 563 and -562.5 gives -563. The
// case 1 x 2.5 = 2.5 must give 3, where rounding to even would give 2. Results beyond 32 bits are
// held at the nearest limit and NaN becomes 0, since converting either directly to an integer is
// undefined. The lower limit is written as a subtraction because 2147483648 does not fit an int.
TEST(LogicalToPhysical, RoundsHalvesAwayFromZero) {
  const PixelCase cases[] = {
      {1280, 1.5, 1920},
      {820, 1.5, 1230},
      {375, 1.5, 563},
      {600, 1.5, 900},
      {375, 1.0, 375},
      {375, 1.25, 469},
      {1, 2.5, 3},
      {1, 0.5, 1},
      {-1, 0.5, -1},
      {-375, 1.5, -563},
      {0.49, 1.0, 0},
      {820, 1.75, 1435},
      {1e12, 1.0, 2147483647},
      {-1e12, 1.0, -2147483647 - 1},
      {std::nan(""), 1.0, 0},
  };
  for (const PixelCase& c : cases) {
    EXPECT_EQ(logicalToPhysical(c.logical, c.scale), c.physical) << c.logical << " x " << c.scale;
  }
}

struct ThemeCase {
  // Empty when the user's setting could not be had; only then does systemReportsDarkApps decide.
  std::optional<std::uint32_t> appsUseLightTheme;
  bool systemReportsDarkApps;
  bool highContrast;
  Theme theme;
};

// High contrast wins over everything and gives the light theme. Otherwise a present setting
// decides, with 0 as dark and any other number in the table, 2 included, as light, even where the
// system reports the opposite.
TEST(TitleBarTheme, FollowsTheUsersSettingUnlessHighContrast) {
  const ThemeCase cases[] = {
      {0u, false, false, Theme::Dark},
      {1u, true, false, Theme::Light},
      {2u, false, false, Theme::Light},
      {std::nullopt, true, false, Theme::Dark},
      {std::nullopt, false, false, Theme::Light},
      {0u, true, true, Theme::Light},
      {std::nullopt, true, true, Theme::Light},
  };
  for (const ThemeCase& c : cases) {
    EXPECT_EQ(titleBarTheme(c.appsUseLightTheme, c.systemReportsDarkApps, c.highContrast), c.theme);
  }
}

struct PathCase {
  std::wstring input;
  std::wstring expected;
};

TEST(DownloadPath, LongFormBecomesPlainWhereThatNamesTheSameFile) {
  const std::wstring longName(240, L'a');
  const PathCase cases[] = {
      {L"\\\\?\\C:\\Users\\me\\Downloads\\film.mkv", L"C:\\Users\\me\\Downloads\\film.mkv"},
      {L"\\\\?\\d:\\x.txt", L"d:\\x.txt"},
      {L"\\\\?\\C:\\", L"C:\\"},
      {L"\\\\?\\UNC\\nas\\media\\film.mkv", L"\\\\nas\\media\\film.mkv"},
      {L"\\\\?\\unc\\nas\\media\\film.mkv", L"\\\\nas\\media\\film.mkv"},
      {L"\\\\?\\UNC\\nas\\media", L"\\\\nas\\media"},
      {L"\\\\?\\C:\\Users\\me\\Downloads\\caf\u00E9 \u4E2D.txt",
       L"C:\\Users\\me\\Downloads\\caf\u00E9 \u4E2D.txt"},
      {L"\\\\?\\C:\\dl\\console.txt", L"C:\\dl\\console.txt"},
      {L"\\\\?\\C:\\dl\\COM10.txt", L"C:\\dl\\COM10.txt"},
      {L"\\\\?\\C:\\dl\\.config", L"C:\\dl\\.config"},
      {L"\\\\?\\C:\\" + std::wstring(256, L'a'), L"C:\\" + std::wstring(256, L'a')},  // 259
      {L"\\\\?\\UNC\\nas\\" + std::wstring(253, L's'),
       L"\\\\nas\\" + std::wstring(253, L's')},  // 259
      // Plain paths stay as they are.
      {L"C:\\Users\\me\\Downloads\\film.mkv", L"C:\\Users\\me\\Downloads\\film.mkv"},
      {L"\\\\nas\\media\\x", L"\\\\nas\\media\\x"},
      {L"", L""},
      // Where the plain form would name something else or fail, the long form stays.
      {L"\\\\?\\C:\\" + std::wstring(257, L'a'), L"\\\\?\\C:\\" + std::wstring(257, L'a')},
      {L"\\\\?\\C:\\dl\\" + longName + L"\\" + longName,
       L"\\\\?\\C:\\dl\\" + longName + L"\\" + longName},
      {L"\\\\?\\C:\\dl\\NUL", L"\\\\?\\C:\\dl\\NUL"},
      {L"\\\\?\\C:\\dl\\con.txt", L"\\\\?\\C:\\dl\\con.txt"},
      {L"\\\\?\\C:\\dl\\Aux .tar.gz", L"\\\\?\\C:\\dl\\Aux .tar.gz"},
      {L"\\\\?\\C:\\prn\\x.txt", L"\\\\?\\C:\\prn\\x.txt"},
      {L"\\\\?\\C:\\dl\\com1", L"\\\\?\\C:\\dl\\com1"},
      {L"\\\\?\\C:\\dl\\LPT9.log", L"\\\\?\\C:\\dl\\LPT9.log"},
      {L"\\\\?\\C:\\dl\\COM\u00B9", L"\\\\?\\C:\\dl\\COM\u00B9"},
      {L"\\\\?\\C:\\dl\\CONOUT$", L"\\\\?\\C:\\dl\\CONOUT$"},
      {L"\\\\?\\C:\\dl\\file.", L"\\\\?\\C:\\dl\\file."},
      {L"\\\\?\\C:\\dl\\file ", L"\\\\?\\C:\\dl\\file "},
      {L"\\\\?\\C:\\dl.\\file", L"\\\\?\\C:\\dl.\\file"},
      {L"\\\\?\\C:\\dl\\..\\file", L"\\\\?\\C:\\dl\\..\\file"},
      {L"\\\\?\\C:\\dl\\.\\file", L"\\\\?\\C:\\dl\\.\\file"},
      {L"\\\\?\\C:\\dl\\\\file", L"\\\\?\\C:\\dl\\\\file"},
      {L"\\\\?\\C:\\dl\\a/b", L"\\\\?\\C:\\dl\\a/b"},
      {L"\\\\?\\C:\\dl\\a:b", L"\\\\?\\C:\\dl\\a:b"},
      {L"\\\\?\\C:\\dl\\a?b", L"\\\\?\\C:\\dl\\a?b"},
      {L"\\\\?\\C:\\dl\\a*b<c>|\"", L"\\\\?\\C:\\dl\\a*b<c>|\""},
      {L"\\\\?\\C:\\dl\\a\tb", L"\\\\?\\C:\\dl\\a\tb"},
      {L"\\\\?\\C:relative", L"\\\\?\\C:relative"},
      {L"\\\\?\\C:", L"\\\\?\\C:"},
      {L"\\\\?\\1:\\x", L"\\\\?\\1:\\x"},
      {L"\\\\?\\UNC\\nas", L"\\\\?\\UNC\\nas"},
      {L"\\\\?\\UNC\\\\share\\x", L"\\\\?\\UNC\\\\share\\x"},
      {L"\\\\?\\UNC\\nas\\\\x", L"\\\\?\\UNC\\nas\\\\x"},
      {L"\\\\?\\UNC\\.\\share\\x", L"\\\\?\\UNC\\.\\share\\x"},
      {L"\\\\?\\UNC\\?\\share\\x", L"\\\\?\\UNC\\?\\share\\x"},
      {L"\\\\?\\UNC\\nas\\media\\con", L"\\\\?\\UNC\\nas\\media\\con"},
      {L"\\\\?\\UNC\\nas\\" + std::wstring(254, L's'),
       L"\\\\?\\UNC\\nas\\" + std::wstring(254, L's')},
      {L"\\\\?\\Volume{0b1c}\\dl\\x", L"\\\\?\\Volume{0b1c}\\dl\\x"},
      {L"\\\\?\\GLOBALROOT\\Device\\x", L"\\\\?\\GLOBALROOT\\Device\\x"},
      {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(plainDownloadPath(c.input), c.expected) << utf8FromWide(c.input);
  }
}

TEST(DownloadPath, CountsLengthInUtf16Units) {
  // The cast below needs a wchar_t wider than 16 bits, since 0x1F3AC does not fit into one unit.
  if constexpr (sizeof(wchar_t) == 2) GTEST_SKIP() << "wchar_t already holds UTF-16 here";
  // Each character outside the basic plane takes two UTF-16 units.
  const auto clapper = static_cast<wchar_t>(0x1F3AC);
  // Counted in wchar_t elements, both paths would be far below the limit, at 131 and 132. Counted
  // in UTF-16 units, they are 259 and 261, on either side of it.
  const std::wstring fits = L"C:\\" + std::wstring(128, clapper);     // 3 + 256 units
  const std::wstring tooLong = L"C:\\" + std::wstring(129, clapper);  // 3 + 258 units
  EXPECT_EQ(plainDownloadPath(L"\\\\?\\" + fits), fits);
  EXPECT_EQ(plainDownloadPath(L"\\\\?\\" + tooLong), L"\\\\?\\" + tooLong);
}

}  // namespace
}  // namespace korvinel::tests
