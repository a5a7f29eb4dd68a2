#include "embedded_scripts.h"

#include "asset_table.h"

namespace korvinel::bridge {

// Generated from host/scripts/ when the program is built.
const AssetTable& pageScriptAssets();

std::optional<std::string> embeddedScript(std::string_view fileName) {
  std::string key = "/";
  key += fileName;
  auto bytes = pageScriptAssets().get(key);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace korvinel::bridge
