/*
 * Turns a square RGBA pixel buffer into PNG bytes held in memory, leaving the format itself to
 * libpng. encodePng checks the buffer size, then has libpng write the header, the rows and the end
 * chunk in that order. Output and errors come back through callbacks that share one WriteState:
 * appendBytes grows the result, while an error leaves its text there and jumps back into
 * encodePng, which returns it as an Error.
 */
#include "png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

namespace korvinel::iconmaker {
namespace {

struct WriteState {
  std::vector<std::uint8_t>* out;
  char message[256];
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// libpng reports failures by jumping back to setjmp; the message is kept for the caller.
[[noreturn]] void keepErrorAndJump(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  // Text that does not fit is cut to 255 characters plus the terminator.
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

}  // namespace

Result<std::vector<std::uint8_t>> encodePng(const IconImage& image) {
  // The row loop relies on this exact size to stay inside the buffer: side 16 needs 16 * 16 * 4 =
  // 1024 bytes.
  if (image.side == 0 || image.rgba.size() != std::size_t{image.side} * image.side * 4) {
    return Error{"cannot encode PNG: pixel buffer does not match a " + std::to_string(image.side) +
                 "-pixel square"};
  }
  std::vector<std::uint8_t> out;
  WriteState state{&out, {}};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, keepErrorAndJump, ignoreWarning);
  if (png == nullptr) return Error{"cannot encode PNG: libpng could not start"};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Error{"cannot encode PNG: libpng could not start"};
  }
  // Nothing with a destructor is created between here and the end of the writing, so the jump
  // back on failure skips no cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Error{std::string("cannot encode PNG: ") + state.message};
  }
  png_set_write_fn(png, &state, appendBytes, flushNothing);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  png_set_compression_strategy(png, 0);  // Z_DEFAULT_STRATEGY
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, image.side, image.side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // Chunk settings have to be in place before png_write_info, which writes them out ahead of the
  // pixel data.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.side} * 4;
  for (unsigned y = 0; y < image.side; ++y) {
    // For side 32 the stride is 128, so the last row starts at byte 3968 of 4096.
    png_write_row(png, image.rgba.data() + y * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace korvinel::iconmaker
