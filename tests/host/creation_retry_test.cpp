/*
 * Feeds CreationRetry invented failures at invented times and checks whether another attempt is
 * allowed, and after what wait. The object remembers earlier failures, so those of one start must
 * reach afterFailure in order, and each case needs a new object. Three limits work together: the
 * number of attempts, the latest moment at which a new one may begin, and the time one may take,
 * which attemptTimeLimit derives from its beginning. The last tests fix the texts that explain a
 * failure and the numeric values of the result codes. Times are plain numbers, so no test waits.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "creation_retry.h"

namespace korvinel {
namespace {

using std::chrono::milliseconds;

// These codes have the top bit set and exceed the largest signed 32-bit value, so they are written
// unsigned and cast. The stored values are negative: 0x80004005 becomes -2147467259.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005u);    // E_FAIL
constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0x80070002u);  // file not found
constexpr std::int32_t kAborted = static_cast<std::int32_t>(0x80004004u);   // E_ABORT
constexpr std::int32_t kServerExec = static_cast<std::int32_t>(0x80080005u);

struct Failure {
  std::int32_t result;
  // Includes the earlier attempts and the waits between them, so it grows along a row; it is not
  // the length of this one attempt.
  milliseconds elapsed;               // after the first attempt began
  std::optional<milliseconds> delay;  // nothing: give up
};

TEST(CreationRetry, WhatIsTriedAgainHowOftenAndAfterHowLong) {
  // The wait follows the number of failures so far: 250, 500, 1000 and 2000 ms, and the fifth
  // failure ends it. A profile in use gets its own delay but still uses up a step, which is why
  // the plain failure after it, the third, waits 1000 ms and not 500. That delay is granted once;
  // a second such result gives up. Permanent results give up at once, even after transient ones.
  const struct {
    const char* name;
    std::vector<Failure> failures;  // in order, each after the attempt before it
  } cases[] = {
      {"waits that double, five attempts at most",
       {{kFailed, milliseconds(40), milliseconds(250)},
        {kFailed, milliseconds(400), milliseconds(500)},
        {kAborted, milliseconds(1000), milliseconds(1000)},
        {kFailed, milliseconds(2100), milliseconds(2000)},
        {kFailed, milliseconds(4200), std::nullopt}}},
      {"a runtime gone for a moment (updating) is looked for again",
       {{kNotFound, milliseconds(10), milliseconds(250)}}},
      {"a runtime that failed to launch is started again",
       {{kServerExec, milliseconds(10), milliseconds(250)}}},
      {"an attempt that timed out is tried again, and again",
       {{kAttemptTimedOut, milliseconds(20000), milliseconds(250)},
        {kAttemptTimedOut, milliseconds(40250), std::nullopt}}},
      {"profile in use: one more attempt, after a longer wait",
       {{kProfileInUse, milliseconds(10), kProfileInUseDelay},
        {kProfileInUse, milliseconds(2100), std::nullopt}}},
      {"profile in use after other failures: still one more attempt",
       {{kFailed, milliseconds(10), milliseconds(250)},
        {kProfileInUse, milliseconds(300), kProfileInUseDelay},
        {kFailed, milliseconds(2400), milliseconds(1000)},
        {kProfileInUse, milliseconds(3500), std::nullopt}}},
      {"profile in use on the last attempt",
       {{kFailed, milliseconds(10), milliseconds(250)},
        {kFailed, milliseconds(300), milliseconds(500)},
        {kFailed, milliseconds(900), milliseconds(1000)},
        {kFailed, milliseconds(2000), milliseconds(2000)},
        {kProfileInUse, milliseconds(4100), std::nullopt}}},
      {"not writable", {{kAccessDenied, milliseconds(10), std::nullopt}}},
      {"a file in the way", {{kFileExists, milliseconds(10), std::nullopt}}},
      {"disk full", {{kDiskFull, milliseconds(10), std::nullopt}}},
      {"the loader's refused argument", {{kInvalidArgument, milliseconds(10), std::nullopt}}},
      {"the loader's missing handler", {{kNullPointer, milliseconds(10), std::nullopt}}},
      {"no entry point", {{kEntryPointMissing, milliseconds(10), std::nullopt}}},
      {"a missing interface stays missing", {{kNoInterface, milliseconds(10), std::nullopt}}},
      {"a refused runtime folder stays refused",
       {{kFolderNotSupported, milliseconds(10), std::nullopt}}},
      {"permanent after transient ones",
       {{kFailed, milliseconds(10), milliseconds(250)},
        {kAccessDenied, milliseconds(300), std::nullopt}}},
      {"the next one would begin too late to have its full time",
       {{kFailed, milliseconds(39800), std::nullopt}}},
      {"the next one begins just in time", {{kFailed, milliseconds(39750), milliseconds(250)}}},
      {"the longer wait counts too", {{kProfileInUse, milliseconds(38100), std::nullopt}}},
      {"a success is not a failure to retry", {{0, milliseconds(10), std::nullopt}}},
      {"S_FALSE neither", {{1, milliseconds(10), std::nullopt}}},
      {"a clock that went back gives up rather than waits",
       {{kFailed, milliseconds(-5), std::nullopt}}},
  };
  for (const auto& c : cases) {
    // A new object for each case, since the attempt count and the one extra try for a profile in
    // use would otherwise carry over.
    CreationRetry retry;
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
      const Failure& f = c.failures[i];
      // A new attempt may begin at 40000 ms at the latest. A failure at 39750 plus a wait of 250
      // just meets that; 39800 plus 250 is 40050, so it gives up. The second time-out, at 40250,
      // ends by this rule and not by the attempt count.
      EXPECT_EQ(retry.afterFailure(f.result, f.elapsed), f.delay)
          << c.name << ", failure " << i + 1;
    }
  }
}

TEST(CreationRetry, TheWholeIsBounded) {
  // The slow row, step by step: the first attempt fails at 15000, the second runs from 15250 to
  // 30250, the third from 30750 to 45750. A fourth would begin at 46750, which is too late.
  const struct {
    const char* name;
    std::int32_t result;
    milliseconds attemptTakes;  // from its beginning to its failure
    int attempts;
    milliseconds end;  // when the last attempt failed
  } cases[] = {
      // Failing as fast as possible: five attempts, the waits adding up to 3.75 s.
      {"fast failures", kFailed, milliseconds(0), 5, milliseconds(3750)},
      // Never completing: each attempt ends at its limit; a third would begin after the window.
      {"completions that never come", kAttemptTimedOut, kAttemptLimit, 2, milliseconds(40250)},
      {"slow failures", kFailed, milliseconds(15000), 3, milliseconds(45750)},
  };
  for (const auto& c : cases) {
    CreationRetry retry;
    milliseconds began{0};
    milliseconds failed{0};
    for (;;) {
      // An attempt ends with its own failure or at its time limit, whichever comes first. Without
      // the cut, a long attempt that began late could run past kStartUpLimit.
      failed = began + std::min(c.attemptTakes, attemptTimeLimit(began));
      const auto delay = retry.afterFailure(c.result, failed);
      // This is the loop's only way out, so the test ends only if afterFailure gives up at some
      // point.
      if (!delay) break;
      began = failed + *delay;
    }
    EXPECT_EQ(retry.attempts(), c.attempts) << c.name;
    EXPECT_EQ(failed, c.end) << c.name;
    EXPECT_LE(failed, kStartUpLimit) << c.name;
  }
}

TEST(CreationRetry, AnAttemptsTimeIsCutAtTheStartUpLimit) {
  EXPECT_EQ(attemptTimeLimit(milliseconds(0)), kAttemptLimit);
  // An attempt begun at the very end of the window still gets its full time, so the window and
  // kAttemptLimit together must not exceed kStartUpLimit. Lengthening either one alone has to keep
  // to that.
  EXPECT_EQ(attemptTimeLimit(kCreationRetryWindow), kAttemptLimit);
  EXPECT_EQ(attemptTimeLimit(milliseconds(50000)), milliseconds(10000));
  // What is left of the start-up time stops at zero and does not go negative; a beginning before
  // zero, in the next line, earns no time beyond kAttemptLimit.
  EXPECT_EQ(attemptTimeLimit(milliseconds(61000)), milliseconds(0));
  EXPECT_EQ(attemptTimeLimit(milliseconds(-5)), kAttemptLimit);
  EXPECT_EQ(kStartUpLimit, milliseconds(60000));
}

TEST(CreationRetry, FailuresThatEndStartUpAreExplained) {
  const std::string_view folder = "C:\\Program Files\\Korvinel\\profile";
  // An empty meaning is a regular answer: kFailed and kFolderNotSupported have no explanation
  // here, so a caller must be ready for an empty text. Only the meanings about the profile folder
  // and its disk quote the folder passed in.
  const struct {
    std::int32_t result;
    const char* meaning;
  } cases[] = {
      {kProfileInUse,
       "the profile folder \"C:\\Program Files\\Korvinel\\profile\" is in use by another browser "
       "process"},
      {kAccessDenied,
       "the profile folder \"C:\\Program Files\\Korvinel\\profile\" is not writable: it cannot be "
       "created or written"},
      {kFileExists,
       "the profile folder \"C:\\Program Files\\Korvinel\\profile\" cannot be made: a file already "
       "exists where the runtime would create one"},
      {kDiskFull,
       "the disk that holds the profile folder \"C:\\Program Files\\Korvinel\\profile\" is full"},
      {kNoInterface, "the web view runtime lacks an interface the program needs"},
      {kEntryPointMissing, "the web view runtime's DLL lacks the function that starts it"},
      {kAttemptTimedOut,
       "the web view runtime did not finish starting within the 20 seconds given to each "
       "attempt"},
      {kFailed, ""},
      {kFolderNotSupported, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(creationFailureMeaning(c.result, folder), c.meaning);
}

TEST(CreationRetry, PublishedResultValues) {
  // A Windows error code becomes a result by adding it to 0x80070000 in the low 16 bits: 80 is
  // 0x50, which gives 0x80070050. The E_ values are listed whole.
  const struct {
    std::int32_t ours;
    std::uint32_t published;
  } cases[] = {
      {kProfileInUse, 0x80070000u | 5023u},      // ERROR_INVALID_STATE
      {kFolderNotSupported, 0x80070000u | 50u},  // ERROR_NOT_SUPPORTED
      {kFileExists, 0x80070000u | 80u},          // ERROR_FILE_EXISTS
      {kDiskFull, 0x80070000u | 112u},           // ERROR_DISK_FULL
      {kEntryPointMissing, 0x80070000u | 127u},  // ERROR_PROC_NOT_FOUND
      {kAttemptTimedOut, 0x80070000u | 1460u},   // ERROR_TIMEOUT
      {kAccessDenied, 0x80070005u},              // E_ACCESSDENIED
      {kInvalidArgument, 0x80070057u},           // E_INVALIDARG
      {kNullPointer, 0x80004003u},               // E_POINTER
      {kNoInterface, 0x80004002u},               // E_NOINTERFACE
  };
  // Compared as unsigned, because the constants are negative when read as signed numbers.
  for (const auto& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(c.ours), c.published);
}

}  // namespace
}  // namespace korvinel
