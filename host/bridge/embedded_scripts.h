#pragma once
// The page scripts under host/scripts/, embedded when the program is built.

#include <optional>
#include <string>
#include <string_view>

namespace korvinel::bridge {

// The text of host/scripts/<fileName>; nothing when no such file was embedded or it does not
// decode.
std::optional<std::string> embeddedScript(std::string_view fileName);

}  // namespace korvinel::bridge
