#pragma once
// Text as the tests print it: wide text in UTF-8, and values kept on one line.

#include <string>
#include <string_view>

#include "utf8.h"

namespace korvinel::tests {

// UTF-8 of wide text: UTF-16 on Windows; on Linux each character is taken as one UTF-16 unit,
// which the tests' texts, all in the Basic Multilingual Plane, allow.
inline std::string narrow(std::wstring_view text) {
  return utf8FromUtf16(std::u16string(text.begin(), text.end()));
}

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
