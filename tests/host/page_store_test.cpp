#include <gtest/gtest.h>

#include <algorithm>

#include "page_store.h"
#include "site_fixture.h"

namespace korvinel::tests {
namespace {

constexpr std::string_view kOrigin = "korvinel://localhost";

struct KeyCase {
  std::string_view path;
  std::string_view key;
};

TEST(KeyForPath, NormalisesPathsIntoKeys) {
  const KeyCase cases[] = {
      {"", "/"},
      {"/", "/"},
      {".", "/"},
      {"./", "/"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"a/b/c", "/a/b/c"},
      {"a//b///c/", "/a/b/c"},
      {"a/./b/.", "/a/b"},
      {"a\\b\\c.html", "/a/b/c.html"},
      {"a/\\b", "/a/b"},
      {"a/../b", "/a/../b"},  // nothing is resolved
      {"../index.html", "/../index.html"},
      {"..", "/.."},
      {"...", "/..."},
      {".hidden", "/.hidden"},
      {"a b/c%", "/a b/c%"},
      {"C:/index.html", "C:/index.html"},  // a drive prefix never matches a key
      {"c:index.html", "c:/index.html"},
      {"C:", "C:/"},
      {"C:\\a\\.\\b", "C:/a/b"},
      {"1:/a", "/1:/a"},
      {"ab:/c", "/ab:/c"},
      {"//server/share/x", "///server/share/x"},  // neither does a share prefix
      {"\\\\server\\share", "\\\\/server/share"},
      {"/\\server", "/\\/server"},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(keyForPath(c.path), c.key) << '"' << c.path << '"';
}

struct RequestCase {
  std::string_view uri;
  std::string_view file;  // fixture file whose bytes are served
  std::string_view contentType;
};

class PageStoreTest : public testing::Test {
 protected:
  PageStore m_store{siteFixture(), std::string(kOrigin)};
};

TEST_F(PageStoreTest, AnswersFromTheTableWithItsFallbacks) {
  const RequestCase cases[] = {
      {"korvinel://localhost/", "index.html", "text/html"},
      {"korvinel://localhost", "index.html", "text/html"},
      {"korvinel://localhost/index.html", "index.html", "text/html"},
      {"korvinel://localhost/index.html/", "index.html", "text/html"},
      {"korvinel://localhost/index", "index.html", "text/html"},
      {"korvinel://localhost/./index.html", "index.html", "text/html"},
      {"korvinel://localhost/%69ndex.html", "index.html", "text/html"},
      {"korvinel://localhost/?x=1", "index.html", "text/html"},
      {"korvinel://localhost/#top", "index.html", "text/html"},
      // Unknown paths get the page through the last fallback.
      {"korvinel://localhost/settings", "index.html", "text/html"},
      {"korvinel://localhost/a/b/c?x=1#top", "index.html", "text/html"},
      {"korvinel://localhost/sub/../index.html", "index.html", "text/html"},
      {"korvinel://localhost/%ZZ", "index.html", "text/html"},
      {"korvinel://localhost/%", "index.html", "text/html"},
      {"korvinel://localhost/%6", "index.html", "text/html"},
      {"korvinel://localhost/caf%E9", "index.html", "text/html"},
      {"korvinel://localhost/C:/docs/guide.html", "index.html", "text/html"},
      {"korvinel://localhost///docs/guide.html", "index.html", "text/html"},
      {"korvinel://localhost/Index.html", "index.html", "text/html"},
      // The signature rule recognises the page before the extension is consulted ...
      {"korvinel://localhost/app.js", "index.html", "text/html"},
      {"korvinel://localhost/style.css", "index.html", "text/html"},
      {"korvinel://localhost/data.json", "index.html", "text/html"},
      // ... except for ".svg", which only the extension decides.
      {"korvinel://localhost/logo.svg", "index.html", "image/svg+xml"},
      // Other origins count as an empty path.
      {"korvinel://example/docs/guide.html", "index.html", "text/html"},
      {"korvinel://LOCALHOST/docs/guide.html", "index.html", "text/html"},
      {"http://korvinel.localhost/docs/guide.html", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"korvinel://localhost?/docs/guide.html", "index.html", "text/html"},
      // Nested files and their fallbacks.
      {"korvinel://localhost/docs", "docs/index.html", "text/html"},
      {"korvinel://localhost/docs/", "docs/index.html", "text/html"},
      {"korvinel://localhost/docs/guide", "docs/guide.html", "text/html"},
      {"korvinel://localhost/docs/guide.html?print=1", "docs/guide.html", "text/html"},
      {"korvinel://localhost/docs\\guide.html", "docs/guide.html", "text/html"},
      {"korvinel://localhost/docs%5Cguide.html", "docs/guide.html", "text/html"},
      {"korvinel://localhost/docs%2Fguide.html", "docs/guide.html", "text/html"},
      {"korvinel://localhost//docs//./guide.html", "docs/guide.html", "text/html"},
      {"korvinel://localhost/caf%C3%A9", "café.html", "text/html"},
      {"korvinel://localhost/café.html", "café.html", "text/html"},
      // Files other than HTML go out byte for byte with their own type.
      {"korvinel://localhost/pixel.png", "pixel.png", "image/png"},
      {"korvinel://localhost/notes.txt", "notes.txt", "text/plain"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.uri);
    const Response response = m_store.respond(c.uri);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, readFile(kFixtureSite / c.file));
    const std::vector<HeaderLine> headers = {{"Access-Control-Allow-Origin", std::string(kOrigin)},
                                             {"Content-Type", std::string(c.contentType)}};
    EXPECT_EQ(response.headers, headers);
  }
}

TEST_F(PageStoreTest, ServesHtmlAsTextWithInvalidSequencesReplaced) {
  const Response response = m_store.respond("korvinel://localhost/latin1.html");
  EXPECT_EQ(response.status, 200);
  // "\xE9" alone, the surrogate "\xED\xA0\x80" byte by byte, and a cut four-byte sequence.
  EXPECT_EQ(text(response.body),
            "<!doctype html>\n<title>Latin-1</title>\n"
            "<p>caf\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD end</p>\n");
}

TEST_F(PageStoreTest, SameUriGetsTheSameAnswerEveryTime) {
  const Response first = m_store.respond("korvinel://localhost/");
  const Response second = m_store.respond("korvinel://localhost/");
  EXPECT_EQ(first.body, second.body);
  EXPECT_EQ(first.headers, second.headers);
}

TEST(PageStore, CarriesTheOriginItWasGiven) {
  const PageStore store(siteFixture(), "https://korvinel.localhost:8443");
  const Response response = store.respond("https://korvinel.localhost:8443/");
  ASSERT_FALSE(response.headers.empty());
  EXPECT_EQ(response.headers[0].value, "https://korvinel.localhost:8443");
}

TEST(PageStore, ServesTheOriginItWasGiven) {
  // Each web view's own spelling of the local origin, as its requests arrive.
  for (std::string_view origin : {"other://localhost", "http://korvinel.localhost"}) {
    SCOPED_TRACE(origin);
    const PageStore store(siteFixture(), std::string(origin));
    EXPECT_EQ(store.respond(std::string(origin) + "/docs/guide").body,
              readFile(kFixtureSite / "docs/guide.html"));
    EXPECT_EQ(store.respond("korvinel://localhost/docs/guide").body,
              readFile(kFixtureSite / "index.html"));
  }
}

// The fixture's entries with their streams swapped for bytes that do not decode where asked.
std::vector<AssetEntry> fixtureEntriesWithCorrupt(std::initializer_list<std::string_view> corrupt) {
  static const std::vector<std::uint8_t> kGarbage = bytes("\xFF\xFE not brotli \x00\x01");
  std::vector<AssetEntry> entries(siteFixture().entries().begin(), siteFixture().entries().end());
  for (std::string_view key : corrupt) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [key](const AssetEntry& e) { return e.key == key; });
    if (found != entries.end()) {
      found->data = kGarbage;
    } else {
      entries.push_back({key, kGarbage});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
  return entries;
}

TEST(PageStore, CorruptStreamCountsAsMissAndFallsBack) {
  const auto entries = fixtureEntriesWithCorrupt({"/broken.html", "/docs/guide.html"});
  const AssetTable table(entries);
  const PageStore store(table, std::string(kOrigin));
  for (std::string_view uri : {"korvinel://localhost/broken.html", "korvinel://localhost/broken",
                               "korvinel://localhost/docs/guide"}) {
    const Response response = store.respond(uri);
    EXPECT_EQ(response.status, 200) << uri;
    EXPECT_EQ(response.body, readFile(kFixtureSite / "index.html")) << uri;
  }
}

struct FailureCase {
  std::string_view uri;
  std::string_view body;
};

TEST(PageStore, FailsWith500WhenEveryLookupMisses) {
  const auto corrupt = fixtureEntriesWithCorrupt({"/index.html"});
  const AssetTable tables[] = {AssetTable(corrupt), AssetTable({})};
  const FailureCase cases[] = {
      {"korvinel://localhost/", "asset not found: index.html"},
      {"korvinel://localhost", "asset not found: index.html"},
      {"korvinel://example/settings", "asset not found: index.html"},
      {"korvinel://localhost/settings/?tab=1", "asset not found: settings"},
      {"korvinel://localhost//a\\b/", "asset not found: /a\\b"},
      {"korvinel://localhost/%ZZ", "asset not found: %ZZ"},
      {"korvinel://localhost/caf%E9", "asset not found: caf\uFFFD"},
      {"korvinel://localhost/%69ndex.html", "asset not found: index.html"},
  };
  for (const AssetTable& table : tables) {
    const PageStore store(table, std::string(kOrigin));
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.uri);
      const Response response = store.respond(c.uri);
      EXPECT_EQ(response.status, 500);
      EXPECT_EQ(text(response.body), c.body);
      const std::vector<HeaderLine> headers = {
          {"Access-Control-Allow-Origin", std::string(kOrigin)}, {"Content-Type", "text/plain"}};
      EXPECT_EQ(response.headers, headers);
    }
  }
}

}  // namespace
}  // namespace korvinel::tests
