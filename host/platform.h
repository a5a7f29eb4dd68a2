#pragma once
// What each platform backend provides to start-up (host/app/). Implemented once in
// host/platform/gtk/ and once in host/platform/win32/; the build picks the files. The core
// never calls these: start-up hands it what it needs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "manifest.h"
#include "result.h"

namespace korvinel::platform {

// Fills the buffer from the operating system's cryptographic source.
Result<void> fillRandom(std::span<std::uint8_t> out);

// Runs work on a new thread with the given stack reservation and waits for it to end. work
// must not throw: the caller catches what it may raise. The error carries the system's own text.
Result<void> runOnWorker(std::size_t stackBytes, const std::function<void()>& work);

// The executable's own icon as the window's default icon; nothing on any failure.
std::optional<WindowIcon> loadDefaultWindowIcon();

// Creates the event loop on the calling thread, which must be the process's main thread.
// Returns whether the web view runtime is present.
Result<bool> createEventLoop();

// Runs the loop; ready runs once on its first pass. Returns the exit code, or the system's
// text when the loop itself fails.
Result<int> runEventLoop(const std::function<void()>& ready);

[[noreturn]] void exitProcess(int code);

}  // namespace korvinel::platform
