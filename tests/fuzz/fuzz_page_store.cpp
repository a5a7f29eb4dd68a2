// The page store's request path, over the tests' fixture site.
//
// Input: the path after "korvinel://localhost". It is answered as it is, and it also chooses a
// file of the site and how to spell that file's path (separators, "." segments, escapes, a
// trailing "/", a query), which must answer exactly that file.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "asset_table.h"
#include "page_store.h"
#include "property.h"
#include "utf8.h"

namespace korvinel::fuzz {

// Generated from tests/host/fixtures/site by the fuzz build.
const AssetTable& siteFixture();

namespace {

constexpr std::string_view kOrigin = "korvinel://localhost";

// What the store serves for each key: the file's bytes, HTML read as UTF-8 as the store does.
// Read from the files themselves, not from the table under test.
const std::map<std::string, std::vector<std::uint8_t>>& expectedFiles() {
  static const auto files = [] {
    std::map<std::string, std::vector<std::uint8_t>> out;
    const std::filesystem::path root = KORVINEL_FIXTURE_SITE;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      const std::string key = "/" + entry.path().lexically_relative(root).generic_string();
      if (key.ends_with(".html")) bytes = utf8Lossy(std::move(bytes));
      out.emplace(key, std::move(bytes));
    }
    if (!out.contains("/index.html")) {
      std::fprintf(stderr, "the fixture site %s has no index.html\n", KORVINEL_FIXTURE_SITE);
      std::abort();
    }
    return out;
  }();
  return files;
}

// Choices taken from the input in turn, starting again at its end.
class Choices {
 public:
  explicit Choices(std::string_view input) : m_input(input) {}
  unsigned next() {
    if (m_input.empty()) return 0;
    return static_cast<unsigned char>(m_input[m_at++ % m_input.size()]);
  }

 private:
  std::string_view m_input;
  std::size_t m_at = 0;
};

std::string escaped(char c, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return {'%', digits[byte >> 4], digits[byte & 0xF]};
}

// Another way of writing the request path of `key` that names the same file.
std::string spell(std::string_view key, Choices& choices) {
  std::string path;
  for (char c : key) {
    const unsigned choice = choices.next() % 4;
    if (c == '/') {
      static constexpr std::string_view kSeparators[] = {"/", "\\", "//", "/./"};
      path += kSeparators[choice];
    } else {
      path += choice < 2 ? std::string(1, c) : escaped(c, choice == 2);
    }
  }
  static constexpr std::string_view kEndings[] = {"", "/", "?v=2", "#top"};
  path += kEndings[choices.next() % 4];
  return path;
}

bool servesAFileOfTheSite(const Response& response) {
  for (const auto& [key, bytes] : expectedFiles()) {
    if (response.body == bytes) return true;
  }
  return false;
}

void checkHeaders(const Response& response) {
  std::size_t types = 0;
  std::size_t origins = 0;
  for (const HeaderLine& header : response.headers) {
    types += header.name == "Content-Type" && !header.value.empty();
    origins += header.name == "Access-Control-Allow-Origin" && header.value == kOrigin;
  }
  FUZZ_PROPERTY(types == 1 && origins == 1);
}

}  // namespace
}  // namespace korvinel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvinel;
  using namespace korvinel::fuzz;
  static const PageStore store(siteFixture(), std::string(kOrigin));
  const std::string_view input = textOf(data, size);

  // Any request: the root's page stands in for what is missing, so a file always answers.
  for (const std::string& uri : {std::string(kOrigin) + std::string(input), std::string(input)}) {
    const Response response = store.respond(uri);
    FUZZ_PROPERTY(response.status == 200);
    FUZZ_PROPERTY(servesAFileOfTheSite(response));
    checkHeaders(response);
  }

  // A real key, however it is spelled, answers its own file's bytes.
  Choices choices(input);
  const auto& files = expectedFiles();
  auto file = files.begin();
  std::advance(file, choices.next() % files.size());
  const Response response = store.respond(std::string(kOrigin) + spell(file->first, choices));
  FUZZ_PROPERTY(response.status == 200);
  FUZZ_PROPERTY(response.body == file->second);
  return 0;
}
