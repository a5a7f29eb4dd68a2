// The shared URL pieces, where their callers differ: a host's trailing dot and a bad escape.
// The callers' own tables (origin text, page store, permissions, endpoint) cover the rest.

#include <gtest/gtest.h>

#include "url.h"

namespace korvinel::tests {
namespace {

struct AuthorityCase {
  std::string_view authority;
  TrailingDot dot;
  std::optional<std::string_view> host;  // nothing: refused
  std::string_view port;
};

TEST(SplitAuthority, ReadsHostAndPort) {
  const AuthorityCase cases[] = {
      {"Media.Example:8920", TrailingDot::Keep, "media.example", "8920"},
      {"user:secret@host", TrailingDot::Keep, "host", ""},
      {"a@b@host:1", TrailingDot::Keep, "host", "1"},
      {"[::1]:8096", TrailingDot::Keep, "[::1]", "8096"},
      {"host.", TrailingDot::Keep, "host.", ""},
      {"host.:80", TrailingDot::Drop, "host", "80"},
      {".", TrailingDot::Drop, std::nullopt, ""},
      {"", TrailingDot::Keep, std::nullopt, ""},
      {"[::1", TrailingDot::Keep, std::nullopt, ""},
      {"[::1]x", TrailingDot::Keep, std::nullopt, ""},
      {"host:8a", TrailingDot::Keep, std::nullopt, ""},
  };
  for (const AuthorityCase& c : cases) {
    const auto parts = splitAuthority(c.authority, c.dot);
    ASSERT_EQ(parts.has_value(), c.host.has_value()) << c.authority;
    if (!parts) continue;
    EXPECT_EQ(parts->host, *c.host) << c.authority;
    EXPECT_EQ(parts->port, c.port) << c.authority;
  }
}

TEST(AuthorityOf, EndsWhereABrowserEndsIt) {
  EXPECT_EQ(authorityOf("https://a.example/b"), "a.example");
  EXPECT_EQ(authorityOf("https://a.example\\@b.example/"), "a.example");
  EXPECT_EQ(authorityOf("https://a.example?x"), "a.example");
  EXPECT_EQ(authorityOf("https://"), "");
  EXPECT_FALSE(authorityOf("https:/a.example"));
  EXPECT_FALSE(authorityOf("1https://a.example"));
}

// The one test of a scheme every caller makes.
TEST(SchemeOf, IsTheLowerCaseSchemeOrNothing) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"HTTPS://nas.example/", "https"},
      {"http:nas", "http"},
      {"socks5://[::1]:1080", "socks5"},
      {"korvinel://localhost/", "korvinel"},
      {"https", ""},  // no ":"
      {"1http://x/", ""},
      {"ht tp://x/", ""},
      {"://x/", ""},
      {"", ""},
  };
  for (const auto& [url, scheme] : cases) EXPECT_EQ(schemeOf(url), scheme) << url;
}

TEST(PercentDecode, KeepsOrRefusesABadEscape) {
  EXPECT_EQ(percentDecode("a%2Fb%41", BadEscape::Keep), "a/bA");
  EXPECT_EQ(percentDecode("a%2Fb%41", BadEscape::Refuse), "a/bA");
  EXPECT_EQ(percentDecode("100%", BadEscape::Keep), "100%");
  EXPECT_EQ(percentDecode("%zz%4", BadEscape::Keep), "%zz%4");
  EXPECT_FALSE(percentDecode("100%", BadEscape::Refuse));
  EXPECT_FALSE(percentDecode("%zz", BadEscape::Refuse));
}

}  // namespace
}  // namespace korvinel::tests
