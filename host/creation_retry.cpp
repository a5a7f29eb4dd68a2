/*
 * Decides whether and when a failed web view creation is tried again, and words the failure that
 * ends start-up. After each failure the caller passes the result and the time since the first
 * attempt to CreationRetry::afterFailure, which counts attempts and remembers a profile in use.
 * attemptTimeLimit bounds an attempt by the same clock, and creationFailureMeaning explains a
 * final result where it can.
 */
#include "creation_retry.h"

#include <algorithm>

namespace korvinel {

namespace {

using std::chrono::milliseconds;

// Failures that another attempt cannot mend: the same folder, disk, runtime and arguments give
// the same answer.
bool permanent(std::int32_t result) {
  switch (result) {
    case kNoInterface:
    case kFolderNotSupported:
    case kAccessDenied:
    case kFileExists:
    case kDiskFull:
    case kInvalidArgument:
    case kNullPointer:
    case kEntryPointMissing:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<milliseconds> CreationRetry::afterFailure(std::int32_t result, milliseconds elapsed) {
  // A success is not retried either; the caller asks only after a failure.
  if (result >= 0 || permanent(result)) return std::nullopt;
  // After the first attempt the factor is 1 (250 ms), after the third 4 (1000 ms). The clamp keeps
  // the shift within range.
  milliseconds delay = kFirstRetryDelay * (1 << std::clamp(m_attempts - 1, 0, 16));
  if (result == kProfileInUse) {
    // Once only: a second time, the folder is held for good.
    if (m_profileInUseSeen) return std::nullopt;
    m_profileInUseSeen = true;
    delay = kProfileInUseDelay;
  }
  if (m_attempts < 1 || m_attempts >= kCreationAttempts) return std::nullopt;
  // The delay counts too, because the window limits when the next attempt begins: 38000 + 2000 ms
  // just fits, 39000 + 2000 does not.
  if (elapsed < milliseconds::zero() || elapsed + delay > kCreationRetryWindow) return std::nullopt;
  ++m_attempts;
  return delay;
}

milliseconds attemptTimeLimit(milliseconds elapsed) {
  if (elapsed < milliseconds::zero()) elapsed = milliseconds::zero();
  // At 40000 ms the full 20000 remain; at 50000 only 10000 do. Past 60000 the negative rest
  // becomes zero.
  return std::clamp(kStartUpLimit - elapsed, milliseconds::zero(), kAttemptLimit);
}

std::string creationFailureMeaning(std::int32_t result, std::string_view profileFolder) {
  std::string folder(1, '"');
  folder.append(profileFolder).push_back('"');
  switch (result) {
    case kProfileInUse:
      return "the profile folder " + folder + " is in use by another browser process";
    case kAccessDenied:
      return "the profile folder " + folder + " is not writable: it cannot be created or written";
    case kFileExists:
      return "the profile folder " + folder +
             " cannot be made: a file already exists where the runtime would create one";
    case kDiskFull:
      return "the disk that holds the profile folder " + folder + " is full";
    case kNoInterface:
      return "the web view runtime lacks an interface the program needs";
    case kInvalidArgument:
      return "the web view runtime's loader refused the arguments it was given";
    case kNullPointer:
      return "the web view runtime's loader was given no completion handler";
    case kEntryPointMissing:
      return "the web view runtime's DLL lacks the function that starts it";
    case kAttemptTimedOut:
      return "the web view runtime did not finish starting within the " +
             std::to_string(kAttemptLimit.count() / 1000) + " seconds given to each attempt";
    default:
      return {};
  }
}

}  // namespace korvinel
