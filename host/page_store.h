#pragma once
// Answers the web view's requests for the local origin from the asset table in memory.
// Stateless and lock-free: several requests may be answered at once on worker threads.

#include <string>
#include <string_view>

#include "asset_table.h"
#include "response.h"

namespace korvinel {

// Normalises a cleaned-up request path into the table's key form ("/a/b").
std::string keyForPath(std::string_view path);

class PageStore {
 public:
  // scheme: the page scheme's word; originText: the web view's origin ("scheme://host[:port]").
  PageStore(const AssetTable& assets, std::string scheme, std::string originText);

  // uri is the request's full URI after the web view's rewrite (scheme + "://localhost/...").
  // Method, headers and body of the request play no part.
  Response respond(std::string_view uri) const;

 private:
  const AssetTable& m_assets;
  std::string m_prefix;  // scheme + "://localhost"
  std::string m_originText;
};

}  // namespace korvinel
