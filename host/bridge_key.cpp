/*
 * Turns 16 random bytes into a 20-character text key: makeBridgeKey has the caller's source fill
 * the buffer, and z85Encode writes each 4 bytes, read as one big-endian number, as 5 base-85
 * digits.
 */
#include "bridge_key.h"

namespace korvinel {

namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kZ85Alphabet.size() == 85);

constexpr std::size_t kKeyBytes = 16;

}  // namespace

std::string z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return {};
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                          std::uint32_t{bytes[i + 2]} << 8 | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Division yields the lowest digit first, so the group fills from its end. 85^5 exceeds 2^32,
    // so five digits hold any value.
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    text.append(group, 5);
  }
  return text;
}

Result<std::string> makeBridgeKey(const RandomSource& fillRandom) {
  std::array<std::uint8_t, kKeyBytes> key{};
  if (auto filled = fillRandom(key); !filled) {
    return Error{"cannot make the bridge key: " + filled.error()};
  }
  return z85Encode(key);
}

}  // namespace korvinel
