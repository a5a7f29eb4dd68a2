#pragma once

namespace korvinel {

// The whole life of the process, from start-up to exit. Never returns.
[[noreturn]] void runHost();

}  // namespace korvinel
