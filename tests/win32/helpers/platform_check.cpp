// The platform functions of the Windows backend, in-process under Wine: the random source,
// the manifest worker's stack reservation and failure text, and the event loop's refusal of
// any thread but the main one. Prints one line per check; exits with 1 when any fails.

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/check.h"
#include "platform.h"

using korvinel::tests::check;

namespace {

DWORD WINAPI createLoopOffMain(LPVOID result) {
  auto created = korvinel::platform::createEventLoop();
  *static_cast<std::string*>(result) = created.ok() ? "created" : created.error();
  return 0;
}

}  // namespace

int main() {
  std::array<std::uint8_t, 16> first{}, second{};
  const bool filled =
      korvinel::platform::fillRandom(first).ok() && korvinel::platform::fillRandom(second).ok();
  check(filled && first != second && first != std::array<std::uint8_t, 16>{},
        "the random source fills 16 bytes, different each time");

  ULONG_PTR low = 0, high = 0;
  auto ran = korvinel::platform::runOnWorker(8 * 1024 * 1024,
                                             [&] { GetCurrentThreadStackLimits(&low, &high); });
  check(ran.ok() && high - low == 8 * 1024 * 1024,
        "the worker runs on an 8 MiB stack reservation (" + std::to_string(high - low) + ")");

  // More than the address space can reserve: the error is the system's own text.
  auto refused = korvinel::platform::runOnWorker(std::size_t{1} << 62, [] {});
  check(!refused.ok() && refused.error().find("(os error ") != std::string::npos,
        "a worker that cannot start reports the system error: \"" + refused.error() + "\"");

  std::string offMain;
  HANDLE thread = CreateThread(nullptr, 0, createLoopOffMain, &offMain, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  check(offMain == "the event loop must be created on the main thread",
        "the event loop refuses another thread: \"" + offMain + "\"");

  auto onMain = korvinel::platform::createEventLoop();
  check(onMain.ok() && !onMain.value(), "on the main thread without a loader: runtime missing");
  std::fflush(stdout);
  return korvinel::tests::verdict();
}
