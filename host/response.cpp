/*
 * Builds text answers and turns an exception thrown while answering into a reported status 500.
 * answerOrFailure runs the callback; a throw leads to failure, which writes the report line first
 * and then builds its answer through textResponse.
 */
#include "response.h"

#include <exception>

#include "report.h"

namespace korvinel {

Response textResponse(int status, std::string_view text, std::string_view allowOrigin,
                      std::string_view contentType) {
  return {status,
          {{std::string(kAllowOriginHeader), std::string(allowOrigin)},
           {"Content-Type", std::string(contentType)}},
          {text.begin(), text.end()}};
}

namespace {

// Runs inside the caller's catch handler, so a cause that points into the caught exception stays
// valid throughout.
Response failure(const char* thread, std::string_view allowOrigin, const char* cause,
                 const std::source_location& where) noexcept {
  // Building the strings can itself throw, and an exception leaving a noexcept function would end
  // the program.
  try {
    reportLine(placedReport("error", thread, cause, where));
    return textResponse(500, std::string("the request could not be answered: ") + cause,
                        allowOrigin);
  } catch (...) {
    // Not even the text fits in memory: the bare status still tells the page.
    return Response{500, {}, {}};
  }
}

}  // namespace

Response answerOrFailure(const char* thread, std::string_view allowOrigin,
                         const std::function<Response()>& answer,
                         const std::source_location& where) noexcept {
  try {
    return answer();
  } catch (const std::exception& error) {
    return failure(thread, allowOrigin, error.what(), where);
  } catch (...) {
    return failure(thread, allowOrigin, "unknown exception", where);
  }
}

}  // namespace korvinel
