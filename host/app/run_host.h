#pragma once
// Start-up: the program's own small layer, which ties the portable core to the backend the
// build chose. The program and the test harnesses start the host through it alike.

#include <functional>

#include "web_view.h"

namespace korvinel {

// Runs once, on the event loop's first pass, with everything start-up made.
using ReadyStep = std::function<void(const HostContext&)>;

// The whole life of the process, from start-up to exit: the bridge key, the manifest on its
// worker, the event loop, the bridge's commands, then the loop with `ready`. Any failure on the
// way is fatal. Never returns.
[[noreturn]] void runHost(const ReadyStep& ready);

// The program's ready step: the window and web view of every window definition that asks to be
// created, in manifest order. A failure is fatal.
void createWindows(const HostContext& host);

}  // namespace korvinel
