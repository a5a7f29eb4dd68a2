// HTTPS is never given up at the top level: which addresses a top-level navigation may reach,
// and which https: address a refused one names.

#include <gtest/gtest.h>

#include "origin.h"
#include "secure_navigation.h"

namespace korvinel::tests {
namespace {

TEST(MayNavigateTopLevel, RefusesPlainHttpButTheLocalOrigin) {
  const std::string windows = localOrigin(UrlForm::HttpLocalhost);  // http://korvinel.localhost
  const std::string linux = localOrigin(UrlForm::PrivateScheme);    // korvinel://localhost
  const struct {
    std::string_view address;
    bool onWindows;
    bool onLinux;
  } cases[] = {
      {"https://nas.example/", true, true},
      {"http://nas.example/", false, false},
      {"HTTP://nas.example:8096/web", false, false},
      {"http://127.0.0.1/", false, false},
      // The local origin over http is the Windows web view's own, and nothing else is.
      {"http://korvinel.localhost/", true, false},
      {"http://korvinel.localhost/connection-failed.html?message=x", true, false},
      {"HTTP://Korvinel.LocalHost:80/", true, false},
      {"http://korvinel.localhost:8080/", false, false},
      {"http://korvinel.localhost.evil.example/", false, false},
      {"http://evil.example/?http://korvinel.localhost/", false, false},
      {"http://korvinel.localhost/?next=user@nas.example", true, false},
      // The engine reads a backslash as "/": the "@" is in the path, the host is the local
      // origin's.
      {"http://korvinel.localhost\\@nas.example/", true, false},
      // Only what the interception serves: the engine keeps user information in the address
      // it requests, and the interception does not take that address.
      {"http://user@korvinel.localhost/", false, false},
      {"http://user:secret@korvinel.localhost/", false, false},
      {"http://@korvinel.localhost/", false, false},
      {"http://korvinel.localhost:80@nas.example/", false, false},
      {"http://korvinel.localhost:0/", false, false},
      {"http://korvinel.localhost./", false, false},
      {"http:korvinel.localhost/", false, false},
      {"http:nas.example", false, false},
      // Read as the engine reads an address: spaces and controls around it and tabs and line
      // breaks inside it do not count.
      {" http://nas.example/", false, false},
      {"\t\x01http://nas.example/ ", false, false},
      {"ht\ttp://nas.example/", false, false},
      {"http://korvinel.local\nhost/", true, false},
      {" \x1f", true, true},
      {"http://korvinel-bridge.localhost/", false, false},
      // Other schemes are the engine's business.
      {"korvinel://localhost/", true, true},
      {"about:blank", true, true},
      {"data:text/html,x", true, true},
      {"not an address", true, true},
      {"", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mayNavigateTopLevel(c.address, windows), c.onWindows) << c.address;
    EXPECT_EQ(mayNavigateTopLevel(c.address, linux), c.onLinux) << c.address;
  }
}

TEST(TopLevelNavigation, NamesTheLastHttpsAddressOfTheRefusedNavigation) {
  // Each row: one navigation, its start (leaving `from`) and the server's redirects, and the
  // verdict on its last step.
  const struct {
    std::string_view what;
    std::string_view from;
    std::vector<std::string_view> steps;
    bool allowed;
    std::string_view sender;
  } cases[] = {
      {"https only",
       "korvinel://localhost/",
       {"https://nas.example/", "https://nas.example/web"},
       true,
       ""},
      {"redirect to http",
       "korvinel://localhost/",
       {"https://nas.example/", "http://nas.example/"},
       false,
       "https://nas.example/"},
      {"the last https: of a chain",
       "https://old.example/",
       {"https://nas.example/", "https://sso.example:8443/login?x=1", "http://nas.example/home"},
       false,
       "https://sso.example:8443/login?x=1"},
      {"straight to http from a server page",
       "https://nas.example/web/",
       {"http://nas.example/"},
       false,
       "https://nas.example/web/"},
      {"straight to http from the local origin's page",
       "korvinel://localhost/",
       {"http://nas.example/"},
       false,
       ""},
      {"back to the local origin over http",
       "https://nas.example/",
       {"http://korvinel.localhost/"},
       true,
       ""},
  };
  for (const auto& c : cases) {
    TopLevelNavigation navigation(localOrigin(UrlForm::HttpLocalhost));
    TopLevelNavigation::Verdict verdict = navigation.start(c.steps.front(), c.from);
    for (std::size_t i = 1; i < c.steps.size(); ++i) {
      EXPECT_TRUE(verdict.allowed) << c.what << ": step " << i;
      verdict = navigation.redirect(c.steps[i]);
    }
    EXPECT_EQ(verdict.allowed, c.allowed) << c.what;
    EXPECT_EQ(verdict.sender, c.sender) << c.what;
  }
}

// The engine's own rule refused a redirect without saying where to: the navigation's last
// https: address is named, as for a refusal seen here.
TEST(TopLevelNavigation, NamesTheLastHttpsAddressWhenTheEngineRefused) {
  TopLevelNavigation navigation(localOrigin(UrlForm::PrivateScheme));
  EXPECT_TRUE(navigation.start("https://nas.example/", "korvinel://localhost/").allowed);
  EXPECT_TRUE(navigation.redirect("https://nas.example/login").allowed);
  const TopLevelNavigation::Verdict verdict = navigation.refusedUnderWay();
  EXPECT_FALSE(verdict.allowed);
  EXPECT_EQ(verdict.sender, "https://nas.example/login");
  // Started at http: from the local origin's page: nothing to name.
  navigation.start("http://nas.example/", "korvinel://localhost/");
  EXPECT_EQ(navigation.refusedUnderWay().sender, "");
}

// A new navigation forgets the https: addresses of the one before it.
TEST(TopLevelNavigation, StartsAfreshWithEachNavigation) {
  TopLevelNavigation navigation(localOrigin(UrlForm::HttpLocalhost));
  EXPECT_TRUE(navigation.start("https://one.example/", "").allowed);
  const auto verdict = navigation.start("http://two.example/", "http://korvinel.localhost/");
  EXPECT_FALSE(verdict.allowed);
  EXPECT_EQ(verdict.sender, "");
}

}  // namespace
}  // namespace korvinel::tests
