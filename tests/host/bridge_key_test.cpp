#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "bridge_key.h"
#include "platform.h"

namespace korvinel::tests {
namespace {

struct Z85Case {
  std::vector<std::uint8_t> bytes;
  std::string_view text;
};

TEST(Z85, EncodesFourByteGroupsMostSignificantFirst) {
  const Z85Case cases[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // RFC 32's vector
      {{}, ""},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{0x00, 0x00, 0x00, 0x54}, "0000#"},
      {{0x00, 0x00, 0x00, 0x55}, "00010"},
      {{0x8E, 0x0B, 0xDD, 0x69, 0x76, 0x28, 0xB9, 0x1D, 0x8F, 0x24, 0x55,
        0x87, 0xEE, 0x95, 0xC5, 0xB0, 0x4D, 0x48, 0x96, 0x3F, 0x79, 0x25,
        0x98, 0x77, 0xB4, 0x9C, 0xD9, 0x06, 0x3A, 0xEA, 0xD3, 0xB7},
       "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6"},  // RFC 32's example key
  };
  for (const Z85Case& c : cases) EXPECT_EQ(z85Encode(c.bytes), c.text) << c.text;
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
  for (std::size_t length : {1, 2, 3, 5, 15, 17}) {
    const std::vector<std::uint8_t> data(length, 0x41);
    EXPECT_EQ(z85Encode(data), "") << length;
  }
}

TEST(BridgeKey, IsTwentyZ85CharactersFreshEachTime) {
  constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 32; ++i) {
    auto key = makeBridgeKey(platform::fillRandom);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key.value().size(), 20u);
    EXPECT_EQ(key.value().find_first_not_of(kAlphabet), std::string::npos) << key.value();
    keys.insert(key.value());
  }
  EXPECT_EQ(keys.size(), 32u);
}

TEST(BridgeKey, FailsWithTheSourceAndNeverFallsBack) {
  const auto broken = [](std::span<std::uint8_t>) -> Result<void> {
    return Error{"getrandom failed: Function not implemented"};
  };
  auto key = makeBridgeKey(broken);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "cannot make the bridge key: getrandom failed: Function not implemented");
}

}  // namespace
}  // namespace korvinel::tests
