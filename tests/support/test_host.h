#pragma once
// Starts the host the way runHost does (bridge key, manifest, event loop, the shell's commands)
// and hands the ready step to a test program that links a backend.

#include <cstdio>
#include <string>

#include "bridge/bridge.h"
#include "bridge_key.h"
#include "manifest.h"
#include "platform.h"
#include "web_view.h"

namespace korvinel::test_support {

[[noreturn]] inline void runTestHost(const char* who, void (*ready)(const HostContext&)) {
  auto fail = [who](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", who, message.c_str());
    platform::exitProcess(2);
  };
  auto key = makeBridgeKey();
  if (!key) fail(key.error());
  auto manifest = buildAppManifest();
  if (!manifest) fail(manifest.error());
  auto loop = platform::createEventLoop();
  if (!loop) fail(loop.error());
  auto commands = bridge::registerBuiltinCommands();
  if (!commands) fail(commands.error());
  const HostContext host{manifest.value(), loop.value(), key.value(), &commands.value()};
  platform::exitProcess(platform::runEventLoop([&host, ready] { ready(host); }));
}

}  // namespace korvinel::test_support
