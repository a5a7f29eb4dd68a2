#pragma once
// When the Windows web view's creation is tried again after the runtime failed it, and how long
// start-up waits for it. The runtime fails a creation now and then on a machine that works:
// while it updates itself, or while the browser process of an earlier run is still shutting
// down; and now and then its completion never comes at all. Each attempt starts again from the
// environment and has a time limit; the waits between attempts are short and grow; the whole is
// bounded in attempts and in time, so a runtime that keeps failing, or never answers, still ends
// in the start-up report within a minute.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvinel {

// HRESULT values as the runtime and the loader report them (winerror.h); HRESULT_FROM_WIN32(x)
// is 0x80070000 | x for a Win32 error x.

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 5023: the profile folder is in use by another
// browser process. Usually one started with other options, which is still there at the next
// attempt; but it is also met right after a killed run restarts, around runtime updates and
// now and then with identical options, and then a short wait mends it.
inline constexpr std::int32_t kProfileInUse = static_cast<std::int32_t>(0x8007139Fu);
// E_NOINTERFACE: the runtime's object lacks an interface the host needs; asking again does not
// add it.
inline constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002u);
// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), 50: the loader refuses the runtime folder an
// administrator named (the browser's own, or a network path).
inline constexpr std::int32_t kFolderNotSupported = static_cast<std::int32_t>(0x80070032u);
// E_ACCESSDENIED: the profile folder cannot be created or written.
inline constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), 80.
inline constexpr std::int32_t kFileExists = static_cast<std::int32_t>(0x80070050u);
// HRESULT_FROM_WIN32(ERROR_DISK_FULL), 112.
inline constexpr std::int32_t kDiskFull = static_cast<std::int32_t>(0x80070070u);
// The loader's own refusals of what it was given: E_INVALIDARG (no usable profile folder),
// E_POINTER (no completion handler), and HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), 127, for a
// runtime DLL without its entry point.
inline constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kNullPointer = static_cast<std::int32_t>(0x80004003u);
inline constexpr std::int32_t kEntryPointMissing = static_cast<std::int32_t>(0x8007007Fu);
// HRESULT_FROM_WIN32(ERROR_TIMEOUT), 1460: the host's own result for an attempt whose
// completion did not come within its time limit.
inline constexpr std::int32_t kAttemptTimedOut = static_cast<std::int32_t>(0x800705B4u);

// At most this many attempts in all, the first one included.
inline constexpr int kCreationAttempts = 5;
// The wait after the first failure; it doubles after each further one (250, 500, 1000, 2000).
inline constexpr std::chrono::milliseconds kFirstRetryDelay{250};
// Start-up gives up, with its report, no later than this after the first attempt began.
inline constexpr std::chrono::milliseconds kStartUpLimit{60000};
// How long one attempt (environment and controller) may take. A runtime that starts at all
// does so within seconds, even cold from a slow disk; twenty of them leave room for that, and
// still allow two attempts at a creation that never completes before start-up gives up.
inline constexpr std::chrono::milliseconds kAttemptLimit{20000};
// No attempt begins later than this after the first one began, so that each has its full time
// and the whole stays within kStartUpLimit.
inline constexpr std::chrono::milliseconds kCreationRetryWindow = kStartUpLimit - kAttemptLimit;
// The wait before the one further attempt after ERROR_INVALID_STATE: long enough for the
// browser process of an earlier run, whose host is gone, to notice, write its profile and end
// (a 50 ms wait has been reported to cure the intermittent case; a browser process shutting
// down takes longer), and short enough that a profile really held by another program is
// reported within a few seconds.
inline constexpr std::chrono::milliseconds kProfileInUseDelay{2000};

// The attempts of one start-up: after each failure, whether and when the next one begins.
class CreationRetry {
 public:
  // The attempt begun last failed with `result`, `elapsed` after the first one began: the wait
  // before the next attempt (which then counts as begun), or nothing when start-up gives up and
  // reports `result`.
  std::optional<std::chrono::milliseconds> afterFailure(std::int32_t result,
                                                        std::chrono::milliseconds elapsed);
  // Attempts begun so far, the first included.
  int attempts() const { return m_attempts; }

 private:
  int m_attempts = 1;
  bool m_profileInUseSeen = false;
};

// How long the attempt that begins `elapsed` after the first one began may take: its limit,
// cut where the start-up's own limit would be passed; zero once that is over.
std::chrono::milliseconds attemptTimeLimit(std::chrono::milliseconds elapsed);

// What a failure that ends start-up means for the user, in plain words, where the system's
// text for it does not say (`profileFolder` is the profile folder used, in UTF-8): empty
// otherwise.
std::string creationFailureMeaning(std::int32_t result, std::string_view profileFolder);

}  // namespace korvinel
