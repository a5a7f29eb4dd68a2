#pragma once
// The program's reports: single lines on standard error, each beginning "korvinel: ". The
// program keeps no log file; the lines are read when it is started from a terminal or a test.

#include <source_location>
#include <string>
#include <string_view>

namespace korvinel {

// Writes "korvinel: " + text and a line break, flushed at once.
void reportLine(std::string_view text);

// kind + " on thread '" + thread + "' at " + file:line + ": " + message, the form of every
// report that names where a failure happened (kind is "error" or "fatal error").
std::string placedReport(std::string_view kind, std::string_view thread, std::string_view message,
                         const std::source_location& where);

}  // namespace korvinel
