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

}  // namespace korvinel
