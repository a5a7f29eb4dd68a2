#pragma once
// The command registry: the shell's built-in command groups (see bridge.h) and its channel
// service.

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace korvinel::bridge {

// How a command is allowed to run: through the grant, or (the channel service only) always.
enum class Access { Grant, Always };

struct CommandOutcome {
  bool ok = false;
  std::string value;  // ok: the answer as JSON text; otherwise the refusal's text
};

// payloadJson is the call's arguments, already checked to be well-formed JSON.
using CommandHandler = CommandOutcome (*)(std::string_view payloadJson);

struct Command {
  std::string name;  // group + ":" + command, e.g. "window:drag"
  Access access = Access::Grant;
  // Null for the built-in commands: no grant of this program can reach them.
  CommandHandler handler = nullptr;
};

struct CommandGroup {
  std::string name;
  std::vector<std::string> commands;
  std::string_view initScript;  // the group's page script, empty when it has none
};

class CommandRegistry {
 public:
  // Adds a group's commands; fails when the group or one of its commands already exists.
  Result<void> addGroup(CommandGroup group);
  // Adds one command of its own (the channel service); fails on a duplicate name.
  Result<void> addCommand(Command command);

  const Command* find(std::string_view name) const;
  const std::vector<CommandGroup>& groups() const { return m_groups; }
  const std::vector<Command>& commands() const { return m_commands; }

 private:
  std::vector<CommandGroup> m_groups;
  std::vector<Command> m_commands;
};

// The channel service's one command: fetches data that the native side queued for a page.
inline constexpr std::string_view kChannelFetchCommand = "channel:fetch";

// Registers the built-in groups in this order (path, event, window, webview, app, resources,
// image, menu) and then the channel service. The error names what clashed.
Result<CommandRegistry> registerBuiltinCommands();

}  // namespace korvinel::bridge
