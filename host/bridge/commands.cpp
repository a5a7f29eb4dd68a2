// The shell's built-in command groups and its channel service.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge.h"

namespace korvinel::bridge {

namespace {

// Each group's commands, in the order they are registered. The window group brings the
// drag-region script; the others add nothing to the page.
std::vector<CommandGroup> builtinGroups() {
  // clang-format off
  return {
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       {}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"window",
       {"create", "get_all_windows", "scale_factor", "inner_position", "outer_position",
        "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
        "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
        "is_visible", "title", "theme", "center", "request_user_attention", "set_resizable",
        "set_maximizable", "set_minimizable", "set_closable", "set_title", "maximize",
        "unmaximize", "minimize", "unminimize", "show", "hide", "close", "destroy",
        "set_decorations", "set_shadow", "set_always_on_top", "set_always_on_bottom",
        "set_content_protected", "set_size", "set_min_size", "set_max_size", "set_position",
        "set_fullscreen", "set_focus", "set_skip_taskbar", "set_cursor_grab",
        "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
        "set_ignore_cursor_events", "set_icon", "set_progress_bar", "set_theme",
        "start_dragging", "start_resize_dragging", "toggle_maximize",
        "internal_toggle_maximize"},
       "drag_region.js"},
      {"webview",
       {"create_webview", "create_webview_window", "get_all_webviews", "webview_position",
        "webview_size", "webview_close", "set_webview_size", "set_webview_position",
        "set_webview_focus", "set_webview_zoom", "webview_hide", "webview_show", "reparent",
        "clear_all_browsing_data", "print"},
       {}},
      {"app",
       {"version", "name", "identifier", "app_show", "app_hide", "default_window_icon",
        "set_app_theme"},
       {}},
      {"resources", {"close"}, {}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
        "is_enabled", "set_enabled", "set_accelerator", "set_checked", "is_checked",
        "set_icon"},
       {}},
  };
  // clang-format on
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
    if (auto added = registry.addGroup(std::move(group)); !added) return Error{added.error()};
  }
  Command channel{std::string(kChannelFetchCommand), Access::Always, &fetchChannel};
  if (auto added = registry.addCommand(std::move(channel)); !added) return Error{added.error()};
  return registry;
}

}  // namespace korvinel::bridge
