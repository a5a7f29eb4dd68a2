/*
 * Builds the application manifest from the built-in assets and a given icon and compares it with
 * values written out here, then runs the version parser over texts it must accept and texts it
 * must refuse. Both manifest tests build their own copy through one helper and stop if the build
 * fails, since the value can be read only after a success. Expected values are literals, so
 * changing the program's name, version, icons or window means changing them here too. The version
 * appears twice, as text and as parsed numbers, and the two have to agree.
 */
#include <gtest/gtest.h>

#include "manifest.h"

namespace korvinel::tests {
namespace {

// The icon is read by each platform from the executable; the tests hand the builder a known
// one and check that it lands in the record.
Result<AppManifest> buildWithKnownIcon() {
  // One pixel of four bytes, which fits the size of 1 by 1 and is easy to recognise in the
  // manifest afterwards.
  return buildAppManifest(builtinAssets(), WindowIcon{{1, 2, 3, 4}, 1, 1});
}

TEST(Manifest, HoldsTheProgramsIdentityAndPackage) {
  auto built = buildWithKnownIcon();
  ASSERT_TRUE(built) << built.error();
  // Refers into built, which must therefore stay alive as long as m is used.
  const AppManifest& m = built.value();
  EXPECT_EQ(m.productName, "Korvinel");
  EXPECT_EQ(m.version, "0.1.2");
  EXPECT_EQ(m.identifier, "com.korvinel.client");
  EXPECT_EQ(m.package.appName, "Korvinel");
  EXPECT_EQ(m.package.appVersion, (SemVer{0, 1, 2, "", ""}));
  EXPECT_EQ(m.package.authors, "Korvinel");
  EXPECT_EQ(m.package.description, "Secure Korvinel client for your media server");
  EXPECT_EQ(m.package.description.size(), 44u);
  EXPECT_EQ(m.package.packageName, "korvinel-client");
  EXPECT_EQ(m.frontendDist, "../src");
  EXPECT_EQ(m.bundleIcons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                     "icons/128x128@2x.png", "icons/icon.icns",
                                                     "icons/icon.ico"}));
  EXPECT_FALSE(m.fixedRuntimeFolder);
  EXPECT_FALSE(m.contentSecurityPolicy);
  EXPECT_FALSE(m.devContentSecurityPolicy);
  EXPECT_FALSE(m.freezePrototype);
  EXPECT_TRUE(m.extraResponseHeaders.empty());
  EXPECT_EQ(m.pattern, Pattern::Plain);
  EXPECT_FALSE(m.globalApiScripts);
  EXPECT_TRUE(m.permissions.empty());
  // Compares addresses: the manifest must point at the very table that builtinAssets() returns,
  // not at an equal copy.
  EXPECT_EQ(m.assets, &builtinAssets());
  // Must hold before the icon is read in the next line, so a missing one ends the test here.
  ASSERT_TRUE(m.defaultWindowIcon);
  EXPECT_EQ(m.defaultWindowIcon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(Manifest, HasOneMainWindowAtTheDefinitionsDefaultsButForTitleAndSizes) {
  auto built = buildWithKnownIcon();
  ASSERT_TRUE(built) << built.error();
  // Checked with an assertion, because taking element 0 of an empty list would be undefined.
  ASSERT_EQ(built.value().windows.size(), 1u);
  const WindowDefinition& w = built.value().windows[0];

  // Used for the five fields set here. The others are compared with literals below, so a changed
  // default in WindowDefinition fails this test instead of changing both sides alike.
  WindowDefinition expected;    // the definition's defaults ...
  expected.title = "Korvinel";  // ... and the program's own five choices
  expected.width = 1280;
  expected.height = 820;
  expected.minWidth = 375;
  expected.minHeight = 600;

  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, expected.title);
  EXPECT_EQ(w.width, expected.width);
  EXPECT_EQ(w.height, expected.height);
  EXPECT_EQ(w.minWidth, expected.minWidth);
  EXPECT_EQ(w.minHeight, expected.minHeight);
  EXPECT_FALSE(w.maxWidth);
  EXPECT_FALSE(w.maxHeight);
  EXPECT_FALSE(w.x);
  EXPECT_FALSE(w.y);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.preventOverflow);
  // Joined conditions keep the list short, but a failure names the whole expression and not the
  // single field that was wrong.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_TRUE(w.focus && w.focusable && w.visible && w.decorations && w.shadow);
  EXPECT_FALSE(w.transparent || w.maximized || w.alwaysOnBottom || w.alwaysOnTop ||
               w.contentProtected || w.skipTaskbar || w.noRedirectionBitmap);
  EXPECT_FALSE(w.windowClassname);
  EXPECT_FALSE(w.theme);
  EXPECT_FALSE(w.additionalBrowserArgs);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.proxyUrl);
  EXPECT_FALSE(w.zoomHotkeysEnabled || w.browserExtensionsEnabled || w.useHttpsScheme ||
               w.javascriptDisabled);
  EXPECT_FALSE(w.devtools);
  EXPECT_FALSE(w.backgroundColor);
  EXPECT_FALSE(w.dataDirectory);
  EXPECT_EQ(w.scrollBarStyle, ScrollBarStyle::Default);
  EXPECT_FALSE(w.userAgent);
  EXPECT_TRUE(w.dragDropEnabled && w.generalAutofillEnabled);
}

// The version is given as major, minor, patch, pre-release and build; an empty text stands for a
// part that is absent.
struct SemVerCase {
  std::string_view text;
  SemVer version;
};

TEST(SemVer, ParsesValidVersions) {
  // The first hyphen after the three numbers opens the pre-release part and later ones belong to
  // it, so "x-y-z.--" stays whole. A plus sign opens the build part, where hyphens are ordinary
  // too: "rc.1+build-1.2" splits into "rc.1" and "build-1.2". Build "001" keeps its leading zeros.
  // The last row is the largest 64-bit number, 2^64 - 1.
  const SemVerCase cases[] = {
      {"0.1.2", {0, 1, 2, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"1.0.0-rc.1+build-1.2", {1, 0, 0, "rc.1", "build-1.2"}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
  };
  for (const SemVerCase& c : cases) {
    auto parsed = parseSemVer(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), c.version) << c.text;
  }
}

TEST(SemVer, RefusesInvalidVersionsWithAMessage) {
  // The texts break one rule each: exactly three numbers, no leading zeros, nothing before or
  // after, no empty part, and only ASCII letters, digits and hyphens between the dots. "1.2.3-01"
  // is refused although "+001" is accepted, because the rule on leading zeros covers numeric
  // pre-release parts but not build parts. 18446744073709551616 is one more than 64 bits can hold
  // and must be refused, not wrapped round to 0.
  for (std::string_view text : {"",
                                "1",
                                "1.2",
                                "1.2.3.4",
                                "01.2.3",
                                "1.02.3",
                                "1.2.03",
                                "v1.2.3",
                                " 1.2.3",
                                "1.2.3 ",
                                "1..3",
                                "1.2.",
                                ".1.2",
                                "-1.2.3",
                                "1.2.-3",
                                "1.2.3-",
                                "1.2.3+",
                                "1.2.3-01",
                                "1.2.3-a..b",
                                "1.2.3-a_b",
                                "1.2.3+a..b",
                                "1.2.3+a+b",
                                "a.b.c",
                                "1.2.3a",
                                "18446744073709551616.0.0",
                                "1.2.3-\xC3\xA9"}) {
    auto parsed = parseSemVer(text);
    // Stops at the first text that is wrongly accepted, since a success has no error to read in
    // the next line.
    ASSERT_FALSE(parsed) << text;
    // Looks for the common phrase only, so the rest of the message may differ from case to case.
    EXPECT_NE(parsed.error().find("invalid semantic version"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvinel::tests
