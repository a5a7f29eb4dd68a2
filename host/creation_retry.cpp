#include "creation_retry.h"

namespace korvinel {

std::optional<std::chrono::milliseconds> creationRetryDelay(std::int32_t result, int attempt,
                                                            std::chrono::milliseconds elapsed) {
  // A success is not retried either; the caller asks only after a failure.
  if (result >= 0) return std::nullopt;
  if (result == kProfileInUse || result == kNoInterface || result == kFolderNotSupported)
    return std::nullopt;
  if (attempt < 1 || attempt >= kCreationAttempts) return std::nullopt;
  const std::chrono::milliseconds delay = kFirstRetryDelay * (1 << (attempt - 1));
  if (elapsed < std::chrono::milliseconds::zero() || elapsed + delay > kCreationRetryWindow)
    return std::nullopt;
  return delay;
}

std::string_view creationFailureMeaning(std::int32_t result) {
  if (result == kProfileInUse)
    return "the profile folder is in use by a browser process that was started with other "
           "options";
  if (result == kNoInterface) return "the web view runtime lacks an interface the program needs";
  return {};
}

}  // namespace korvinel
