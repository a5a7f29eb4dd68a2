#pragma once
// When the Windows web view's creation is tried again after the runtime failed it. The runtime
// fails a creation now and then on a machine that works: while it updates itself, or while the
// browser process of an earlier run is still shutting down. Each attempt starts again from the
// environment; the waits between them are short and grow, and the whole is bounded in attempts
// and in time, so a runtime that keeps failing still ends in the start-up report.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvinel {

// HRESULT values as the runtime and the loader report them (winerror.h).
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE), ERROR_INVALID_STATE being 5023: the profile folder
// is in use by a browser process started with other options (the runtime team's answer in
// WebView2Feedback issue #1213). That process is still there at the next attempt.
inline constexpr std::int32_t kProfileInUse = static_cast<std::int32_t>(0x8007139Fu);
// E_NOINTERFACE: the runtime's object lacks an interface the host needs; asking again does not
// add it.
inline constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002u);
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), ERROR_NOT_SUPPORTED being 50: the loader refuses
// the runtime folder an administrator named (the browser's own, or a network path).
inline constexpr std::int32_t kFolderNotSupported = static_cast<std::int32_t>(0x80070032u);

// At most this many attempts in all, the first one included.
inline constexpr int kCreationAttempts = 5;
// No attempt begins later than this after the first one began.
inline constexpr std::chrono::milliseconds kCreationRetryWindow{20000};
// The wait after the first failure; it doubles after each further one (250, 500, 1000, 2000).
inline constexpr std::chrono::milliseconds kFirstRetryDelay{250};

// After attempt number `attempt` (the first is 1) failed with `result`, `elapsed` after the
// first attempt began: the wait before the next attempt, or nothing when start-up gives up and
// reports `result`.
std::optional<std::chrono::milliseconds> creationRetryDelay(std::int32_t result, int attempt,
                                                            std::chrono::milliseconds elapsed);

// What a failure that is not tried again means for the user, where the system's text for it
// does not say: empty otherwise.
std::string_view creationFailureMeaning(std::int32_t result);

}  // namespace korvinel
