#pragma once
// The verdict of a check program run under Wine: one line per check on standard output, "ok"
// or "FAIL" and what was checked, then the number of failures; exit status 1 when any failed.

#include <cstdio>
#include <string>

namespace korvinel::tests {

inline int g_failures = 0;

inline void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// The program's exit status.
inline int verdict() {
  std::printf("%d failures\n", g_failures);
  std::fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}

}  // namespace korvinel::tests
