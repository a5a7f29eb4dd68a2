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
  // origin: the local origin as the web view reaches it ("scheme://host[:port]", localOrigin),
  // which the store serves and names in every answer's Access-Control-Allow-Origin.
  PageStore(const AssetTable& assets, std::string origin);

  // uri is the request's full URI as the web view hands it over: the path after the origin
  // names the file, and a URI on another origin counts as the root. Query and fragment, and
  // the request's method, headers and body, play no part.
  Response respond(std::string_view uri) const;

  const std::string& origin() const { return m_origin; }

 private:
  const AssetTable& m_assets;
  std::string m_origin;
};

}  // namespace korvinel
