// The answer a worker gives when making the real one fails: 500 with the cause, one report.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "response.h"

namespace korvinel::tests {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct FailureCase {
  const char* name;
  std::function<Response()> answer;
  int status;
  std::string body;
  std::string report;  // the report line's end, or empty for none
};

TEST(AnswerOrFailure, AnswersOrTurnsTheExceptionInto500AndOneReport) {
  const FailureCase cases[] = {
      {"answered", [] { return textResponse(204, "done", "x://y"); }, 204, "done", ""},
      {"out of memory", []() -> Response { throw std::bad_alloc(); }, 500,
       "the request could not be answered: std::bad_alloc", ": std::bad_alloc\n"},
      {"other exception", []() -> Response { throw std::runtime_error("broken table"); }, 500,
       "the request could not be answered: broken table", ": broken table\n"},
      {"not an exception", []() -> Response { throw 7; }, 500,
       "the request could not be answered: unknown exception", ": unknown exception\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const Response response =
        answerOrFailure("page-store-worker", "korvinel://localhost", c.answer);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(text(response.body), c.body);
    if (c.report.empty()) {
      EXPECT_EQ(reported, "");
      continue;
    }
    EXPECT_TRUE(reported.starts_with("korvinel: error on thread 'page-store-worker' at "))
        << reported;
    EXPECT_TRUE(reported.ends_with(c.report)) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    const std::vector<HeaderLine> headers = {
        {"Access-Control-Allow-Origin", "korvinel://localhost"},
        {"Content-Type", "text/plain; charset=utf-8"}};
    EXPECT_EQ(response.headers, headers);
  }
}

}  // namespace
}  // namespace korvinel::tests
