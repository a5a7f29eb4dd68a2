#pragma once
// The compiled-in table of frontend files, each stored as one brotli stream in read-only data.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvinel {

struct AssetEntry {
  std::string_view key;                // "/" + path relative to the frontend folder
  std::span<const std::uint8_t> data;  // one brotli stream
};

class AssetTable {
 public:
  // entries must be sorted by key (the generator writes them so) and outlive the table.
  constexpr explicit AssetTable(std::span<const AssetEntry> entries) : m_entries(entries) {}

  // Decodes the entry with exactly this key afresh on every call; nothing when no entry
  // matches or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return m_entries; }

 private:
  std::span<const AssetEntry> m_entries;
};

// The table generated from src/ when the program is built.
const AssetTable& builtinAssets();

}  // namespace korvinel
