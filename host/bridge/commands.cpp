// The bridge's built-in command groups and its channel service.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands.h"

namespace korvinel::bridge {

namespace {

// The groups in their fixed order, each with the commands that our own page scripts call: the
// event functions of core.js and the window's drag region. Nothing implements them, and the
// program's empty grant lets no page reach them; they are named so that a page that calls one
// gets the same refusal as for any other name.
std::vector<CommandGroup> builtinGroups() {
  return {
      {"path", {}, {}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"window", {"drag", "toggle_maximize"}, "drag_region.js"},
      {"webview", {}, {}},
      {"app", {}, {}},
      {"resources", {}, {}},
      {"image", {}, {}},
      {"menu", {}, {}},
  };
}

// The channel service hands out data that the native side queued under a numeric id. This
// program never queues any, so every well-formed request names an unknown channel.
CommandOutcome fetchChannel(std::string_view payloadJson) {
  const nlohmann::json payload = nlohmann::json::parse(payloadJson, nullptr, false);
  const nlohmann::json* id = nullptr;
  if (payload.is_object()) {
    auto found = payload.find("id");
    if (found != payload.end() && found->is_number_unsigned()) id = &*found;
  }
  if (!id) return {false, "channel:fetch expects {\"id\": <unsigned integer>}"};
  return {false, "channel " + std::to_string(id->get<std::uint64_t>()) + " is unknown"};
}

}  // namespace

Result<void> CommandRegistry::addGroup(CommandGroup group) {
  auto sameName = [&](const CommandGroup& g) { return g.name == group.name; };
  if (std::ranges::any_of(m_groups, sameName)) {
    return Error{"command group " + group.name + " is registered twice"};
  }
  for (const std::string& command : group.commands) {
    if (auto added = addCommand({group.name + ":" + command, Access::Grant, nullptr}); !added) {
      return added;
    }
  }
  m_groups.push_back(std::move(group));
  return {};
}

Result<void> CommandRegistry::addCommand(Command command) {
  if (find(command.name)) return Error{"command " + command.name + " is registered twice"};
  m_commands.push_back(std::move(command));
  return {};
}

const Command* CommandRegistry::find(std::string_view name) const {
  auto found = std::ranges::find(m_commands, name, &Command::name);
  return found == m_commands.end() ? nullptr : &*found;
}

Result<CommandRegistry> registerBuiltinCommands() {
  CommandRegistry registry;
  for (CommandGroup& group : builtinGroups()) {
    if (auto added = registry.addGroup(std::move(group)); !added) return added.failure();
  }
  Command channel{std::string(kChannelFetchCommand), Access::Always, &fetchChannel};
  if (auto added = registry.addCommand(std::move(channel)); !added) return added.failure();
  return registry;
}

}  // namespace korvinel::bridge
