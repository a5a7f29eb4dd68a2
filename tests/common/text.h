#pragma once
// Text as the tests print it: values kept on one line. (Wide text becomes UTF-8 with the
// core's utf8FromWide.)

#include <string>
#include <string_view>

namespace korvinel::tests {

// One line per value: carriage returns, line feeds and backslashes become \r, \n and \\.
inline std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

}  // namespace korvinel::tests
