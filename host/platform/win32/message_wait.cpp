#include "message_wait.h"

#include <windows.h>

#include <algorithm>

#include "system.h"

namespace korvinel::win32 {

namespace {

// A thread timer, killed when this goes. It repeats until then: a tick that a modal loop
// dispatches (while the user moves the window, say) only postpones the end of the wait.
class ThreadTimer {
 public:
  explicit ThreadTimer(std::chrono::milliseconds delay)
      : m_id(SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), nullptr)) {}
  ~ThreadTimer() {
    if (m_id) KillTimer(nullptr, m_id);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;
  UINT_PTR id() const { return m_id; }

 private:
  UINT_PTR m_id;
};

// Until `done` is set (true), or `timer` (when not 0) fires (false).
Result<bool> dispatch(const bool& done, UINT_PTR timer) {
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1)
      return Error{"cannot read the thread's messages: " + systemErrorText(GetLastError())};
    if (got == 0) {
      // The window closed, as a rule: the loop's request stays for the loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return Error{"the program was asked to end before the wait was over"};
    }
    if (timer && message.hwnd == nullptr && message.message == WM_TIMER && message.wParam == timer)
      return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// The wait with a timer of `limit`; a limit of zero or less is over at once.
Result<bool> dispatchWithin(const bool& done, std::chrono::milliseconds limit) {
  if (done) return true;
  if (limit <= std::chrono::milliseconds::zero()) return false;
  const ThreadTimer timer(limit);
  if (!timer.id()) return Error{"cannot set a timer: " + systemErrorText(GetLastError())};
  return dispatch(done, timer.id());
}

}  // namespace

Result<void> dispatchUntil(const bool& done) {
  if (auto waited = dispatch(done, 0); !waited) return waited.failure();
  return {};
}

Result<bool> dispatchUntil(const bool& done, std::chrono::milliseconds limit) {
  return dispatchWithin(done, limit);
}

Result<void> dispatchFor(std::chrono::milliseconds delay) {
  const bool never = false;
  if (auto waited = dispatchWithin(never, std::max(delay, std::chrono::milliseconds(1))); !waited)
    return waited.failure();
  return {};
}

}  // namespace korvinel::win32
