// The built-in groups, their order and the registry's refusal of duplicates.

#include <gtest/gtest.h>

#include <set>

#include "bridge/commands.h"

namespace korvinel::bridge {
namespace {

// The vectors are compared in order, so a group that is added, dropped or moved fails here.
TEST(BuiltinCommands, GroupsInTheirFixedOrderWithoutTray) {
  auto registry = registerBuiltinCommands();
  ASSERT_TRUE(registry) << registry.error();
  std::vector<std::string> names;
  for (const CommandGroup& group : registry.value().groups()) names.push_back(group.name);
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app",
                                             "resources", "image", "menu"}));
}

TEST(BuiltinCommands, ChannelServiceComesLastAndAloneBypassesTheGrant) {
  auto registry = registerBuiltinCommands();
  ASSERT_TRUE(registry) << registry.error();
  const auto& commands = registry.value().commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().name, kChannelFetchCommand);
  // Gathered by access, not by position: a second command with Access::Always would make the set
  // larger and fail the check.
  std::set<std::string> always;
  for (const Command& command : commands) {
    if (command.access == Access::Always) always.insert(command.name);
  }
  EXPECT_EQ(always, std::set<std::string>{"channel:fetch"});
}

// Exactly the commands that our own page scripts call, and the channel's.
TEST(BuiltinCommands, NamesOnlyTheCommandsOurScriptsCall) {
  auto registry = registerBuiltinCommands();
  ASSERT_TRUE(registry) << registry.error();
  std::vector<std::string> names;
  for (const Command& command : registry.value().commands()) names.push_back(command.name);
  // Groups such as "path" and "menu" are registered yet contribute no command to this list.
  EXPECT_EQ(names, (std::vector<std::string>{"event:listen", "event:unlisten", "event:emit",
                                             "event:emit_to", "window:drag",
                                             "window:toggle_maximize", "channel:fetch"}));
}

// A group's commands are registered as "group:command", so "join" in group "path" takes the name
// "path:join".
TEST(CommandRegistry, RefusesDuplicates) {
  CommandRegistry registry;
  ASSERT_TRUE(registry.addGroup({"path", {"join"}, {}}));
  // The command differs from the first group's, so only the repeated group name can cause the
  // refusal.
  auto sameGroup = registry.addGroup({"path", {"other"}, {}});
  ASSERT_FALSE(sameGroup);
  EXPECT_EQ(sameGroup.error(), "command group path is registered twice");
  // Given by its full name, this command still collides with the one that the group brought in, so
  // both ways of registering share one set of names.
  auto sameCommand = registry.addCommand({"path:join", Access::Always, nullptr});
  ASSERT_FALSE(sameCommand);
  EXPECT_EQ(sameCommand.error(), "command path:join is registered twice");
}

}  // namespace
}  // namespace korvinel::bridge
