/*
 * Finds a key by binary search in the sorted entries and decompresses the matching stream into a
 * new buffer that the caller owns. A lookup changes nothing in the table. A missing key and a
 * stream that does not decode give the same empty result.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace korvinel {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one complete brotli stream. Anything but exactly one well-formed stream (an error,
// a truncated stream, bytes after its end) gives nothing.
std::optional<std::vector<std::uint8_t>> decodeStream(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  // The decoder writes through a raw pointer, so the bytes must exist, not just be reserved. The
  // stream's length is only a first guess at the output's.
  out.resize(out.capacity());
  std::size_t written = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  for (;;) {
    // Recomputed on each pass because growing the buffer may move it; the input position carries
    // over.
    std::uint8_t* next_out = out.data() + written;
    std::size_t available_out = out.size() - written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // A 300-byte buffer grows to 1024, then 2048.
        out.resize(std::max<std::size_t>(out.size() * 2, 1024));
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input was given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto found = std::lower_bound(
      m_entries.begin(), m_entries.end(), key,
      [](const AssetEntry& entry, std::string_view wanted) { return entry.key < wanted; });
  // The search stops at the first key not below the wanted one, which may be a different key.
  if (found == m_entries.end() || found->key != key) return std::nullopt;
  return decodeStream(found->data);
}

}  // namespace korvinel
