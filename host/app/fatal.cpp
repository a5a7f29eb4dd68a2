/*
 * Ends the process after one report that carries the calling thread's name, place and message.
 */
#include "fatal.h"

#include "platform.h"
#include "report.h"

namespace korvinel {

namespace {
// Each thread has its own copy. Only the pointer is kept, so the text must outlive its use.
thread_local const char* t_threadName = "main";
}

void setThreadName(const char* name) { t_threadName = name; }

void fatal(std::string_view message, std::source_location where) {
  reportLine(placedReport("fatal error", t_threadName, message, where));
  platform::exitProcess(kFatalExitCode);
}

void fatalOnThread(const char* thread, std::string_view message,
                   const std::source_location& where) {
  setThreadName(thread);
  fatal(message, where);
}

}  // namespace korvinel
