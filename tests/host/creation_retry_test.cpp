#include <gtest/gtest.h>

#include <optional>

#include "creation_retry.h"

namespace korvinel {
namespace {

using std::chrono::milliseconds;

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005u);    // E_FAIL
constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0x80070002u);  // file not found
constexpr std::int32_t kAborted = static_cast<std::int32_t>(0x80004004u);   // E_ABORT

TEST(CreationRetry, WhatIsTriedAgainHowOftenAndAfterHowLong) {
  const struct {
    const char* name;
    std::int32_t result;
    int attempt;
    milliseconds elapsed;
    std::optional<milliseconds> delay;  // nothing: give up
  } cases[] = {
      {"first failure", kFailed, 1, milliseconds(40), milliseconds(250)},
      {"second failure waits twice as long", kFailed, 2, milliseconds(400), milliseconds(500)},
      {"third", kAborted, 3, milliseconds(1000), milliseconds(1000)},
      {"fourth", kFailed, 4, milliseconds(2100), milliseconds(2000)},
      {"the fifth attempt is the last", kFailed, 5, milliseconds(4200), std::nullopt},
      {"beyond the count", kFailed, 6, milliseconds(5000), std::nullopt},
      {"a runtime gone for a moment (updating) is looked for again", kNotFound, 1, milliseconds(10),
       milliseconds(250)},
      {"profile in use by a browser started with other options", kProfileInUse, 1, milliseconds(10),
       std::nullopt},
      {"a missing interface stays missing", kNoInterface, 1, milliseconds(10), std::nullopt},
      {"a refused runtime folder stays refused", kFolderNotSupported, 1, milliseconds(10),
       std::nullopt},
      {"slow attempts: the next one would begin after the window", kFailed, 2, milliseconds(19600),
       std::nullopt},
      {"the next one begins just inside the window", kFailed, 2, milliseconds(19500),
       milliseconds(500)},
      {"a success is not a failure to retry", 0, 1, milliseconds(10), std::nullopt},
      {"S_FALSE neither", 1, 1, milliseconds(10), std::nullopt},
      {"no attempt yet", kFailed, 0, milliseconds(0), std::nullopt},
      {"a clock that went back gives up rather than waits", kFailed, 1, milliseconds(-5),
       std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(creationRetryDelay(c.result, c.attempt, c.elapsed), c.delay) << c.name;
}

TEST(CreationRetry, TheWholeIsBounded) {
  // Failing every time as fast as possible: five attempts, and the waits add up to well inside
  // the window.
  milliseconds elapsed{0};
  int attempts = 1;
  while (auto delay = creationRetryDelay(kFailed, attempts, elapsed)) {
    elapsed += *delay;
    ++attempts;
  }
  EXPECT_EQ(attempts, kCreationAttempts);
  EXPECT_EQ(elapsed, milliseconds(3750));
  EXPECT_LE(elapsed, kCreationRetryWindow);
}

TEST(CreationRetry, FailuresNotTriedAgainAreExplained) {
  EXPECT_EQ(creationFailureMeaning(kProfileInUse),
            "the profile folder is in use by a browser process that was started with other "
            "options");
  EXPECT_EQ(creationFailureMeaning(kNoInterface),
            "the web view runtime lacks an interface the program needs");
  EXPECT_EQ(creationFailureMeaning(kFailed), "");
  EXPECT_EQ(creationFailureMeaning(kFolderNotSupported), "");
}

TEST(CreationRetry, PublishedResultValues) {
  // winerror.h: HRESULT_FROM_WIN32(x) is 0x80070000 | x for a Win32 error x.
  EXPECT_EQ(static_cast<std::uint32_t>(kProfileInUse), 0x80070000u | 5023u);  // ERROR_INVALID_STATE
  EXPECT_EQ(static_cast<std::uint32_t>(kFolderNotSupported),
            0x80070000u | 50u);  // ERROR_NOT_SUPPORTED
  EXPECT_EQ(static_cast<std::uint32_t>(kNoInterface), 0x80004002u);
}

}  // namespace
}  // namespace korvinel
