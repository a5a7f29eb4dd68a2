#pragma once
// Helpers shared by the core's tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "asset_table.h"

namespace korvinel::tests {

// Generated from tests/host/fixtures/site when the tests are built.
const AssetTable& siteFixture();

inline const std::filesystem::path kFixtureSite = KORVINEL_FIXTURE_SITE;

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text(const std::vector<std::uint8_t>& data) {
  return {data.begin(), data.end()};
}

}  // namespace korvinel::tests
