#include "message_wait.h"

#include <windows.h>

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

// Until `done` is set, or `timer` (when not 0) fires.
Result<void> dispatch(const bool& done, UINT_PTR timer) {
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
      return {};
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

}  // namespace

Result<void> dispatchUntil(const bool& done) { return dispatch(done, 0); }

Result<void> dispatchFor(std::chrono::milliseconds delay) {
  const ThreadTimer timer(delay);
  if (!timer.id()) return Error{"cannot set a timer: " + systemErrorText(GetLastError())};
  const bool never = false;
  return dispatch(never, timer.id());
}

}  // namespace korvinel::win32
