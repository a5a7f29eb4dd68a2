#include "run_host.h"

#include <exception>
#include <optional>
#include <utility>

#include "bridge/commands.h"
#include "bridge_key.h"
#include "fatal.h"
#include "manifest.h"
#include "platform.h"

namespace korvinel {

namespace {

constexpr std::size_t kManifestWorkerStack = 8 * 1024 * 1024;

std::string makeKeyOrDie() {
  auto key = makeBridgeKey(platform::fillRandom);
  if (!key) fatal(key.error());
  return std::move(key).value();
}

// The manifest is built on a short-lived worker with a large stack; nothing else runs
// meanwhile, and the finished record moves to this thread when the worker is joined. An
// exception (out of memory, in practice) becomes the same one-line report as any failure
// there, instead of ending the process without a word.
AppManifest buildManifestOnWorker() {
  std::optional<AppManifest> built;
  auto started = platform::runOnWorker(kManifestWorkerStack, [&built]() noexcept {
    setThreadName("manifest-worker");
    try {
      auto manifest = buildAppManifest(builtinAssets(), platform::loadDefaultWindowIcon());
      if (!manifest) fatal(manifest.error());
      built = std::move(manifest).value();
    } catch (const std::exception& error) {
      fatal(error.what());
    } catch (...) {
      fatal("unknown exception on the worker thread");
    }
  });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error());
  return std::move(*built);
}

bool createEventLoopOrDie() {
  auto runtimePresent = platform::createEventLoop();
  if (!runtimePresent) fatal(runtimePresent.error());
  return runtimePresent.value();
}

// The bridge's built-in command groups and its channel service; the host adds nothing to them.
bridge::CommandRegistry registerCommandsOrDie() {
  auto commands = bridge::registerBuiltinCommands();
  if (!commands) fatal("error while running the application: " + commands.error());
  return std::move(commands).value();
}

}  // namespace

void createWindows(const HostContext& host) {
  for (const WindowDefinition& window : host.manifest.windows) {
    if (!window.create) continue;
    auto created = createWindowAndWebView(host, window);
    if (!created) fatal("Failed to setup app: runtime error: " + created.error());
  }
}

void runHost(const ReadyStep& ready) {
  const std::string bridgeKey = makeKeyOrDie();
  const AppManifest manifest = buildManifestOnWorker();
  const bool runtimePresent = createEventLoopOrDie();
  const bridge::CommandRegistry commands = registerCommandsOrDie();
  const HostContext host{manifest, runtimePresent, bridgeKey, commands, &fatalOnThread};
  auto code = platform::runEventLoop([&host, &ready] { ready(host); });
  if (!code) fatal(code.error());
  platform::exitProcess(code.value());
}

}  // namespace korvinel
