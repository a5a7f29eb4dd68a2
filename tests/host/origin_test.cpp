// The local origin and the URL rules every backend shares.

#include <gtest/gtest.h>

#include "origin.h"

namespace korvinel::tests {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(PrivateOrigin, SpellsEachFormOfAWord) {
  EXPECT_EQ(privateOrigin("korvinel", UrlForm::PrivateScheme), "korvinel://localhost");
  EXPECT_EQ(privateOrigin("korvinel", UrlForm::HttpLocalhost), "http://korvinel.localhost");
  EXPECT_EQ(privateOrigin("korvinel", UrlForm::HttpsLocalhost), "https://korvinel.localhost");
  EXPECT_EQ(privateOrigin("korvinel-bridge", UrlForm::HttpLocalhost),
            "http://korvinel-bridge.localhost");
  EXPECT_EQ(localOrigin(UrlForm::PrivateScheme), "korvinel://localhost");
}

TEST(Interception, TakesEveryHttpHostOfThePageSchemesWord) {
  EXPECT_EQ(interceptionPrefix(UrlForm::HttpLocalhost), "http://korvinel.");
  EXPECT_EQ(interceptionPrefix(UrlForm::HttpsLocalhost), "https://korvinel.");
  EXPECT_EQ(interceptionPrefix(UrlForm::PrivateScheme), "korvinel://");
}

TEST(OriginText, IsSchemeHostAndANamedPort) {
  const TextCase cases[] = {
      {"http://korvinel.localhost/", "http://korvinel.localhost"},
      {"http://korvinel.localhost", "http://korvinel.localhost"},
      {"https://korvinel.localhost/index.html?x#y", "https://korvinel.localhost"},
      {"http://korvinel.localhost:8080/", "http://korvinel.localhost:8080"},
      {"https://media.example:8920", "https://media.example:8920"},
      {"HTTP://Media.Example/Path", "http://media.example"},
      {"http://user:secret@host:81/", "http://host:81"},
      {"http://[::1]:8096/web", "http://[::1]:8096"},
      {"http://[::1]/", "http://[::1]"},
      {"http://host:/", "http://host"},
      {"http://host:0080/", "http://host"},  // the scheme's default port is no port
      {"https://host:443/", "https://host"},
      {"https://host:80/", "https://host:80"},
      {"korvinel://localhost/", "korvinel://localhost"},
      {"http://host?q", "http://host"},
      {"http://host#f", "http://host"},
      // Without scheme://host there is no origin.
      {"index.html", ""},
      {"/index.html", ""},
      {"http:/host", ""},
      {"http://", ""},
      {"http:///path", ""},
      {"http://host:65536/", ""},
      {"http://host:8a/", ""},
      {"http://[::1/", ""},
      {"1http://host/", ""},
      // A browser ends the authority at "\", so what follows it is path, not host.
      {"http://evil.example\\@korvinel.localhost/", "http://evil.example"},
      {"http://korvinel.localhost\\x", "http://korvinel.localhost"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(originText(c.input), c.expected) << c.input;
}

TEST(StartUrl, IndexIsTheRootAndOtherRelativeUrlsResolveAgainstIt) {
  constexpr std::string_view kOrigin = "http://korvinel.localhost";
  const TextCase cases[] = {
      {"index.html", "http://korvinel.localhost/"},
      {"", "http://korvinel.localhost/"},
      {"/", "http://korvinel.localhost/"},
      {"/index.html", "http://korvinel.localhost/index.html"},
      {"./index.html", "http://korvinel.localhost/index.html"},
      {"about.html", "http://korvinel.localhost/about.html"},
      {"docs/a/../b.html", "http://korvinel.localhost/docs/b.html"},
      {"../../x", "http://korvinel.localhost/x"},
      {"a/./b/.", "http://korvinel.localhost/a/b/"},
      {"a/..", "http://korvinel.localhost/"},
      {"?tab=1", "http://korvinel.localhost/?tab=1"},
      {"#top", "http://korvinel.localhost/#top"},
      {"page?a=../b#c/../d", "http://korvinel.localhost/page?a=../b#c/../d"},
      {"//other.example/x", "http://other.example/x"},
      {"https://media.example/", "https://media.example/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(resolveStartUrl(c.input, kOrigin), c.expected) << c.input;
}

}  // namespace
}  // namespace korvinel::tests
