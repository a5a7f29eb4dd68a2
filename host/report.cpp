/*
 * Assembles report texts and writes each as one line to standard error.
 */
#include "report.h"

#include <cstdio>

namespace korvinel {

void reportLine(std::string_view text) {
  // Prefix, text and line break are joined first so that one fwrite carries the whole line.
  std::string line = "korvinel: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string placedReport(std::string_view kind, std::string_view thread, std::string_view message,
                         const std::source_location& where) {
  return std::string(kind) + " on thread '" + std::string(thread) + "' at " + where.file_name() +
         ":" + std::to_string(where.line()) + ": " + std::string(message);
}

}  // namespace korvinel
