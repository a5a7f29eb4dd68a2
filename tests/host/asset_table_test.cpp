#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <set>

#include "asset_table.h"
#include "site_fixture.h"

namespace korvinel::tests {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> compress(std::string_view input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        input.size(), reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                        out.data());
  out.resize(size);
  return out;
}

// Every file of a folder, keyed as the generator keys it.
std::set<std::string> keysOnDisk(const fs::path& dir) {
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      keys.insert("/" + fs::relative(entry.path(), dir).generic_string());
  }
  return keys;
}

void expectTableMatchesFolder(const AssetTable& table, const fs::path& dir) {
  std::set<std::string> keys;
  for (const AssetEntry& entry : table.entries()) keys.insert(std::string(entry.key));
  EXPECT_EQ(keys, keysOnDisk(dir));
  EXPECT_TRUE(
      std::is_sorted(table.entries().begin(), table.entries().end(),
                     [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; }));
  for (const std::string& key : keys) {
    const auto decoded = table.get(key);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(*decoded, readFile(dir / key.substr(1))) << key;
  }
}

TEST(AssetTable, GeneratedTableHoldsEveryFixtureFileDecodingToItsBytes) {
  expectTableMatchesFolder(siteFixture(), kFixtureSite);
}

TEST(AssetTable, BuiltinTableHoldsEveryFileOfTheFrontendFolder) {
  expectTableMatchesFolder(builtinAssets(), fs::path(KORVINEL_SOURCE_DIR) / "src");
}

TEST(AssetTable, LooksUpExactKeysOnly) {
  for (std::string_view key : {"", "/", "index.html", "/INDEX.html", "/index.htm", "/index.html/",
                               "/index.html ", "/docs", "/docs/", "/café", "/cafe\xCC\x81.html"}) {
    EXPECT_FALSE(siteFixture().get(key)) << key;
  }
  EXPECT_TRUE(siteFixture().get("/café.html"));
  EXPECT_TRUE(siteFixture().get("/docs/guide.html"));
}

TEST(AssetTable, StreamsThatDoNotDecodeGiveNothing) {
  const std::vector<std::uint8_t> good = compress("<!doctype html><p>fine</p>");
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 2);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0x00);
  const std::vector<std::uint8_t> garbage = bytes("this is not a brotli stream at all");
  const std::vector<std::uint8_t> empty;
  const AssetEntry entries[] = {
      {"/empty", empty},       {"/garbage", garbage},     {"/good", good},
      {"/trailing", trailing}, {"/truncated", truncated},
  };
  const AssetTable table(entries);
  EXPECT_EQ(text(table.get("/good").value()), "<!doctype html><p>fine</p>");
  for (std::string_view key : {"/empty", "/garbage", "/trailing", "/truncated"}) {
    EXPECT_FALSE(table.get(key)) << key;
  }
}

TEST(AssetTable, DecodesFilesLargerThanTheirStreamSeveralTimesOver) {
  const std::string large(1 << 20, 'k');  // far beyond the first buffer of stream size
  const std::vector<std::uint8_t> stream = compress(large);
  ASSERT_LT(stream.size(), 100u);
  const AssetEntry entries[] = {{"/large", stream}};
  const auto decoded = AssetTable(entries).get("/large");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(text(*decoded), large);
}

TEST(AssetTable, EmptyTableFindsNothing) { EXPECT_FALSE(AssetTable({}).get("/index.html")); }

}  // namespace
}  // namespace korvinel::tests
