#pragma once
// Which page may run which command: the local pages, and remote ones the grant names.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "manifest.h"

namespace korvinel::bridge {

// True when url has the local origin's scheme and host, or when its host is one of the private
// scheme words followed by ".localhost" over http or https. Hosts compare without case.
bool isLocalPage(std::string_view url, std::string_view localOrigin,
                 std::span<const std::string> privateSchemes);

enum class Verdict { Allowed, NotAllowed, Unknown };

struct PermissionCheck {
  const CommandRegistry& commands;
  const PermissionGrant& grant;
  std::string localOrigin;
  std::vector<std::string> privateSchemes;

  // Allowed for the channel service's command and for commands that the grant allows (remote
  // pages only where the grant names their origin); Unknown when the grant allows a command
  // that no group registers; NotAllowed otherwise, whether the name is known or not.
  Verdict check(std::string_view command, std::string_view pageUrl) const;
};

// "Command " + name + " not allowed by ACL"
std::string notAllowedText(std::string_view command);

}  // namespace korvinel::bridge
