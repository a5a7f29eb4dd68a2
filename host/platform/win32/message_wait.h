#pragma once
// Waits inside the user-interface thread that keep its messages flowing: the window stays
// responsive, the runtime's completions arrive, and closing the window ends the wait. Both use
// the wide message functions, as the main loop does, so text typed meanwhile is not altered.

#include <chrono>

#include "../../result.h"

namespace korvinel::win32 {

// Dispatches this thread's messages until `done` is set (by a handler they run). Fails when the
// loop is asked to end meanwhile (the request is posted again for the loop) or the queue
// cannot be read.
Result<void> dispatchUntil(const bool& done);

// The same, for at most `limit`, timed by a thread timer: true when `done` was set, false when
// the time ran out first.
Result<bool> dispatchUntil(const bool& done, std::chrono::milliseconds limit);

// Dispatches this thread's messages for `delay`, timed by a thread timer; fails as above.
Result<void> dispatchFor(std::chrono::milliseconds delay);

}  // namespace korvinel::win32
