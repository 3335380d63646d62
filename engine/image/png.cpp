#include <cstdio>
#include <exception>

#include <png.h>

#include "engine/image/image_internal.h"
#include "platform/image.h"

namespace engine {

using image_detail::fail;

// Decoding uses libpng's simplified API: each png_image owns all its state, reports errors
// through image.message instead of longjmp'ing into our frames, expands every PNG kind to RGBA
// and yields straight (non-premultiplied) alpha for 8-bit output.

namespace {

// Frees what libpng allocated for `image`, on every path; freeing twice is harmless.
struct PngImageGuard {
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }
};

std::string png_message(const png_image& image) {
  return image.message[0] ? std::string(image.message) : "unknown libpng error";
}

// Deflate never packs more than 1032 bytes into one, and every pixel takes at least a bit, so a
// picture of the declared size needs at least this much data: a small file declaring a vast
// picture is refused before the buffer for it is made.
std::string implausible_size(const png_image& image, std::size_t data_size) {
  const std::uint64_t row_bytes = (std::uint64_t{image.width} + 7) / 8 + 1;  // and a filter byte
  const std::uint64_t least = row_bytes * image.height / 1032;
  if (data_size >= least) return {};
  return "declares " + std::to_string(image.width) + "x" + std::to_string(image.height) +
         " pixels, more than its " + std::to_string(data_size) + " bytes can hold";
}

// Encoding goes through the full libpng API, whose errors arrive by longjmp: the state the
// callbacks touch is plain data, and C++ exceptions never cross a libpng frame.
struct PngWriteState {
  std::vector<std::uint8_t>* out;
  char message[256];
};

void png_write_bytes(png_structp png, png_bytep data, std::size_t size) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    state->out->insert(state->out->end(), data, data + size);
  } catch (...) {
    grown = false;
  }
  if (!grown) png_error(png, "out of memory for the PNG buffer");
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// Holds setjmp and every call that may longjmp back to it; it owns no object with a destructor,
// so the jump skips no cleanup. Level 1 with the Up filter encodes a 1080x1920 frame about seven
// times faster than libpng's defaults (level 6, adaptive filters) for files ~6% larger.
bool write_png(png_structp png, png_infop info, const Image& img, PngWriteState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &state, png_write_bytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height),
               8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(img.pixel(0, y)));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(const Image& img, std::string* error) {
  constexpr std::string_view kCall = "encode_png";
  if (std::string why = image_detail::check_image(img); !why.empty()) {
    return fail(error, kCall, why);
  }
  try {
    std::vector<std::uint8_t> out;
    out.reserve(img.rgba.size() / 4);
    PngWriteState state{&out, "unknown libpng error"};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_on_error, png_on_warning);
    if (!png) return fail(error, kCall, "png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    const bool ok = info && write_png(png, info, img, state);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return fail(error, kCall, info ? state.message : "png_create_info_struct failed");
    return out;
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

std::optional<Image> decode_png(std::span<const std::uint8_t> bytes, std::string* error) {
  constexpr std::string_view kCall = "decode_png";
  if (bytes.empty()) return fail(error, kCall, "no data");
  try {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{&image};
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
      return fail(error, kCall, "not a readable PNG: " + png_message(image));
    }
    if (std::string why = image_detail::check_size(image.width, image.height); !why.empty()) {
      return fail(error, kCall, why);
    }
    if (std::string why = implausible_size(image, bytes.size()); !why.empty()) {
      return fail(error, kCall, why);
    }
    image.format = PNG_FORMAT_RGBA;
    Image img;
    img.width = static_cast<int>(image.width);
    img.height = static_cast<int>(image.height);
    img.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, img.rgba.data(), 0, nullptr)) {
      return fail(error, kCall, png_message(image));
    }
    return img;
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

namespace image_detail {

bool png_size(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    report(error, "png_size", "not a readable PNG: " + png_message(image));
    return false;
  }
  if (image.width > static_cast<png_uint_32>(kMaxImageSide) ||
      image.height > static_cast<png_uint_32>(kMaxImageSide)) {
    report(error, "png_size",
           "image size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               " exceeds the limit of " + std::to_string(kMaxImageSide) + " per side");
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

}  // namespace image_detail

}  // namespace engine
