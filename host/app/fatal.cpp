#include "fatal.h"

#include <cstdio>
#include <string>

#include "platform.h"

namespace korvinel {

namespace {
thread_local const char* t_threadName = "main";
}

void setThreadName(const char* name) { t_threadName = name; }

void fatal(std::string_view message, std::source_location where) {
  std::string report = "korvinel: fatal error on thread '" + std::string(t_threadName) + "' at " +
                       where.file_name() + ":" + std::to_string(where.line()) + ": " +
                       std::string(message) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  platform::exitProcess(kFatalExitCode);
}

void fatalOnThread(const char* thread, std::string_view message,
                   const std::source_location& where) {
  setThreadName(thread);
  fatal(message, where);
}

}  // namespace korvinel
