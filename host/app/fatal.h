#pragma once
// Fatal start-up failures: one report on standard error (thread, place, message), then the
// process ends with a non-zero status.

#include <source_location>
#include <string_view>

namespace korvinel {

inline constexpr int kFatalExitCode = 1;

// Names the calling thread in fatal reports ("main" unless set).
void setThreadName(const char* name);

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The same report from a thread that start-up did not start, which it names first (the form
// handed to backends as HostContext::fatal).
[[noreturn]] void fatalOnThread(const char* thread, std::string_view message,
                                const std::source_location& where);

}  // namespace korvinel
