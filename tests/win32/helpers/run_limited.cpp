// Starts a program with the user's ordinary rights and waits for it:
//   run_limited <program> [arguments...]
// Wine gives every process a full administrator token; the tests of what a process that is not
// elevated may read (environment variables, the user's policies) start the client through this.
// The child gets the limited token linked to ours, our environment and our standard handles;
// our exit status is the child's. Failures print one line to stderr and exit with 125.

#include <windows.h>

#include <cstdio>
#include <string>

#include "handles.h"

using korvinel::win32::UniqueKernelHandle;

namespace {

// The command line after our own program name, as the system handed it to us.
std::wstring childCommandLine() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int fail(const char* what) {
  std::fprintf(stderr, "run_limited: %s failed (error %lu)\n", what, GetLastError());
  return 125;
}

}  // namespace

int main() {
  std::wstring command = childCommandLine();
  if (command.empty()) {
    std::fprintf(stderr, "usage: run_limited <program> [arguments...]\n");
    return 125;
  }
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return fail("OpenProcessToken");
  const UniqueKernelHandle token(opened);
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size))
    return fail("GetTokenInformation(TokenLinkedToken)");
  const UniqueKernelHandle limited(linked.LinkedToken);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessAsUserW(limited.get(), nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                            nullptr, nullptr, &startup, &child))
    return fail("CreateProcessAsUserW");
  const UniqueKernelHandle process(child.hProcess);
  const UniqueKernelHandle thread(child.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.get(), &status);
  return static_cast<int>(status);
}
