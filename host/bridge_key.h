#pragma once
// The per-run key that the bridge's page script carries in every message to the native side.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "result.h"

namespace korvinel {

// Z85 (ZeroMQ RFC 32). The input length must be a multiple of 4; any other length gives an
// empty string.
std::string z85Encode(std::span<const std::uint8_t> bytes);

// Fills the whole buffer from a cryptographic source, or says why it could not.
using RandomSource = std::function<Result<void>(std::span<std::uint8_t>)>;

// 16 bytes from the given source (the operating system's cryptographic one) as 20 Z85
// characters. Fails only when that source fails; never falls back to a weaker one.
Result<std::string> makeBridgeKey(const RandomSource& fillRandom);

}  // namespace korvinel
