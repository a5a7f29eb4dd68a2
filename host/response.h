#pragma once
// One complete answer to a web view's request, as the core builds it: the page store's and the
// bridge endpoint's. Each backend turns it into its engine's response.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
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

inline constexpr std::string_view kAllowOriginHeader = "Access-Control-Allow-Origin";

// A text answer: the text's bytes as the body, with "Access-Control-Allow-Origin" allowOrigin
// and then "Content-Type" contentType.
Response textResponse(int status, std::string_view text, std::string_view allowOrigin,
                      std::string_view contentType = "text/plain; charset=utf-8");

// What a worker thread answers a request with: answer(), or, should it throw (out of memory, in
// practice), status 500 with the text "the request could not be answered: " + the exception's
// message, readable by allowOrigin, after one report line naming the thread. One bad request
// thus never ends the program nor leaves the web view waiting. Never throws.
Response answerOrFailure(
    const char* thread, std::string_view allowOrigin, const std::function<Response()>& answer,
    const std::source_location& where = std::source_location::current()) noexcept;

}  // namespace korvinel
