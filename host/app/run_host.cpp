#include "run_host.h"

#include <optional>
#include <utility>

#include "bridge/bridge.h"
#include "bridge_key.h"
#include "fatal.h"
#include "manifest.h"
#include "platform.h"
#include "web_view.h"

namespace korvinel {

namespace {

constexpr std::size_t kManifestWorkerStack = 8 * 1024 * 1024;

std::string makeKeyOrDie() {
  auto key = makeBridgeKey();
  if (!key) fatal(key.error());
  return std::move(key).value();
}

// The manifest is built on a short-lived worker with a large stack; nothing else runs
// meanwhile, and the finished record moves to this thread when the worker is joined.
AppManifest buildManifestOnWorker() {
  std::optional<AppManifest> built;
  auto started = platform::runOnWorker(kManifestWorkerStack, [&built] {
    setThreadName("manifest-worker");
    auto manifest = buildAppManifest();
    if (!manifest) fatal(manifest.error());
    built = std::move(manifest).value();
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  return std::move(*built);
}

bool createEventLoopOrDie() {
  auto runtimePresent = platform::createEventLoop();
  if (!runtimePresent) fatal(runtimePresent.error());
  return runtimePresent.value();
}

// The shell's built-in command groups and its channel service; the host adds nothing to them.
bridge::CommandRegistry registerCommandsOrDie() {
  auto commands = bridge::registerBuiltinCommands();
  if (!commands) fatal("error while running the application: " + commands.error());
  return std::move(commands).value();
}

void createWindows(const HostContext& host) {
  for (const WindowDefinition& window : host.manifest.windows) {
    if (!window.create) continue;
    auto created = createWindowAndWebView(host, window);
    if (!created) fatal("Failed to setup app: runtime error: " + created.error());
  }
}

}  // namespace

void runHost() {
  const std::string bridgeKey = makeKeyOrDie();
  const AppManifest manifest = buildManifestOnWorker();
  // The manifest names no fixed runtime folder, so no environment variable is set here.
  const bool runtimePresent = createEventLoopOrDie();
  const bridge::CommandRegistry commands = registerCommandsOrDie();
  const HostContext host{manifest, runtimePresent, bridgeKey, &commands};
  const int code = platform::runEventLoop([&host] { createWindows(host); });
  platform::exitProcess(code);
}

}  // namespace korvinel
