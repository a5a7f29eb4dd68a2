#pragma once
// One complete answer to a web view's request, as the core builds it: the page store's and the
// bridge endpoint's. Each backend turns it into its engine's response.

#include <cstdint>
#include <string>
#include <vector>

namespace korvinel {

struct HeaderLine {
  std::string name;
  std::string value;
  friend bool operator==(const HeaderLine&, const HeaderLine&) = default;
};

struct Response {
  int status = 200;
  std::vector<HeaderLine> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;
};

}  // namespace korvinel
