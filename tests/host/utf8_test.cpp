// Lenient UTF-8 reading and the UTF-16 conversions: tables of well-formed text, of each kind of
// ill-formed sequence with the replacements a browser makes, and of unpaired surrogates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8.h"

namespace korvinel {
namespace {

struct LossyCase {
  const char* why;
  std::string input;
  std::string expected;
};

#define FFFD "\xEF\xBF\xBD"

const LossyCase kLossy[] = {
    {"ASCII", "plain text", "plain text"},
    {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC"},
    {"longer than one eight-byte step", "0123456789abcdef\xC3\xA9xyz",
     "0123456789abcdef\xC3\xA9xyz"},
    {"lone continuation byte", "a\x80z", "a" FFFD "z"},
    {"lead bytes that never occur", "\xC0\xC1\xF5\xFF", FFFD FFFD FFFD FFFD},
    {"overlong two-byte form", "\xC0\xAF", FFFD FFFD},
    {"overlong three-byte form", "\xE0\x80\xAF", FFFD FFFD FFFD},
    {"surrogate encoded in UTF-8", "\xED\xA0\x80", FFFD FFFD FFFD},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
    {"truncated sequence is one maximal subpart", "\xE2\x82z", FFFD "z"},
    {"truncated at the end", "ok\xF0\x9F\x8E", "ok" FFFD},
    {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  for (const LossyCase& c : kLossy) {
    EXPECT_EQ(utf8Lossy(c.input), c.expected) << c.why;
    const std::vector<std::uint8_t> bytes(c.input.begin(), c.input.end());
    const std::vector<std::uint8_t> expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(utf8Lossy(bytes), expected) << c.why;
  }
}

TEST(Utf16, ConvertsWellFormedTextBothWays) {
  const struct {
    const char* why;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII", "C:\\Users\\ana", u"C:\\Users\\ana"},
      {"two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
      {"last code point before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"first after the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"a surrogate pair", "\xF0\x9F\x8E\xAC", u"\U0001F3AC"},
      {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16) << c.why;
    EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8) << c.why;
  }
}

TEST(Utf16, ReadsIllFormedUtf8AsTheLenientReadingDoes) {
  for (const LossyCase& c : kLossy) {
    EXPECT_EQ(utf8FromUtf16(utf16FromUtf8(c.input)), c.expected) << c.why;
  }
}

TEST(Utf16, ReplacesUnpairedSurrogates) {
  const struct {
    const char* why;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"high surrogate at the end", u"a\xD83C", "a" FFFD},
      {"low surrogate alone", u"\xDFAC x", FFFD " x"},
      {"two high surrogates, then a pair", u"\xD83C\xD83C\xDFAC", FFFD "\xF0\x9F\x8E\xAC"},
      {"pair in the wrong order", u"\xDFAC\xD83C", FFFD FFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8) << c.why;
    EXPECT_FALSE(isWellFormedUtf16(c.utf16)) << c.why;
  }
}

TEST(Utf16, IsWellFormedWhenEverySurrogateIsPaired) {
  const struct {
    const char* why;
    std::u16string utf16;
    bool wellFormed;
  } cases[] = {
      {"empty", u"", true},
      {"ASCII", u"http://nas.example/", true},
      {"a pair", u"x\xD83C\xDFAC", true},
      {"two pairs in a row", u"\xD83C\xDFAC\xD83C\xDFAC", true},
      {"the last code unit before the surrogates", u"\xD7FF", true},
      {"the first after them", u"\xE000", true},
      {"NUL inside", std::u16string(u"a\0b", 3), true},
      {"high surrogate then a letter", u"\xD83Cx", false},
      {"high surrogate alone in a path", u"http://nas.example/\xDBFF", false},
      {"low surrogate first", u"\xDC00\xD800", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWellFormedUtf16(c.utf16), c.wellFormed) << c.why;
}

#undef FFFD

}  // namespace
}  // namespace korvinel
