#pragma once
// What the fuzz targets share: a property check that stops the run with the input kept, and a
// view of the input as text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace korvinel::fuzz {

[[noreturn]] inline void propertyFailed(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
  std::abort();  // libFuzzer reports the crash and writes the input that caused it
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first line and what follows it.
struct Split {
  std::string_view first;
  std::string_view rest;
};

inline Split splitLine(std::string_view text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

}  // namespace korvinel::fuzz

#define FUZZ_PROPERTY(condition) \
  ((condition) ? void() : ::korvinel::fuzz::propertyFailed(#condition, __FILE__, __LINE__))
