/*
 * Does the image work that does not depend on a file format: checking sizes and buffers,
 * shrinking, and moving images to and from files. The first bytes of the data, not a file name,
 * decide whether the PNG or the JPEG code gets it. Loading reads the whole file into memory and
 * then decodes it; saving encodes everything before it touches the file. Pixels are four bytes in
 * RGBA order, and failures come back as false or an empty optional together with a message.
 */
#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "platform/log.h"

#include "engine/image/image_internal.h"
#include "platform/image.h"

namespace engine {
namespace image_detail {

// The warning is logged in any case; error may be null when the caller does not want the text.
void report(std::string* error, std::string_view call, std::string_view message) {
  spdlog::warn("{}: {}", call, message);
  if (error) *error = std::string(call) + ": " + std::string(message);
}

// Returns an empty string when the size is acceptable, otherwise the reason.
std::string check_size(long long width, long long height) {
  if (width <= 0 || height <= 0) {
    return "image size " + std::to_string(width) + "x" + std::to_string(height) + " is empty";
  }
  // The sides are tested first, so the product is only computed from values already within the
  // limit.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return "image size " + std::to_string(width) + "x" + std::to_string(height) +
           " exceeds the limit of " + std::to_string(kMaxImageSide) + " per side and " +
           std::to_string(kMaxImagePixels) + " pixels";
  }
  return {};
}

std::string check_image(const Image& img) {
  if (std::string why = check_size(img.width, img.height); !why.empty()) return why;
  // Relies on check_size having refused negative and huge sides, so the conversion and the product
  // are sound.
  const std::size_t expected = static_cast<std::size_t>(img.width) * img.height * 4;
  if (img.rgba.size() != expected) {
    return "pixel buffer holds " + std::to_string(img.rgba.size()) + " bytes, " +
           std::to_string(img.width) + "x" + std::to_string(img.height) + " RGBA needs " +
           std::to_string(expected);
  }
  return {};
}

}  // namespace image_detail

using image_detail::fail;

// A size that is not positive gives an empty image, not an error; otherwise all pixels start as
// transparent black. The upper limits of check_size are not applied here.
Image make_image(int width, int height) {
  Image img;
  if (width <= 0 || height <= 0) return img;
  img.width = width;
  img.height = height;
  // Widened before multiplying: 30000 x 30000 x 4 is 3.6 billion, too much for a 32-bit int.
  img.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return img;
}

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kJpegSignature[3] = {0xff, 0xd8, 0xff};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  // The length is compared first, so data shorter than the signature is simply no match and is not
  // read past its end.
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool is_jpeg(std::span<const std::uint8_t> bytes) {
  return starts_with(bytes, kJpegSignature);
}

bool image_size(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* error) {
  if (starts_with(bytes, kPngSignature)) return image_detail::png_size(bytes, width, height, error);
  if (starts_with(bytes, kJpegSignature))
    return image_detail::jpeg_size(bytes, width, height, error);
  image_detail::report(error, "image_size", "data is neither PNG nor JPEG (unknown signature)");
  return false;
}

// Each output pixel is the average of a factor x factor block. A factor below 2 or an empty image
// returns an unchanged copy.
Image shrink_image(const Image& img, int factor) {
  if (factor < 2 || img.empty()) return img;
  // Rounded up so that no pixels are lost: width 5 with factor 2 gives 3, the last column covering
  // a single source column.
  const int w = (img.width + factor - 1) / factor, h = (img.height + factor - 1) / factor;
  Image out = make_image(w, h);
  // Four channel totals for each pixel of one output row, reused from row to row. A total can hold
  // a block of 16 million pixels at 255.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w) * 4);
  for (int oy = 0; oy < h; ++oy) {
    // Without this reset the previous row's totals would leak into the next.
    std::fill(sums.begin(), sums.end(), 0u);
    const int y0 = oy * factor, y1 = std::min(img.height, y0 + factor);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = img.pixel(0, y);
      for (int x = 0; x < img.width; ++x) {
        std::uint32_t* s = &sums[static_cast<std::size_t>(x / factor) * 4];
        s[0] += row[x * 4], s[1] += row[x * 4 + 1], s[2] += row[x * 4 + 2], s[3] += row[x * 4 + 3];
      }
    }
    for (int ox = 0; ox < w; ++ox) {
      const int x0 = ox * factor, x1 = std::min(img.width, x0 + factor);
      // Blocks at the right and bottom edges may be cut short, so the divisor is the number of
      // pixels really added; dividing by the full block would darken the edges.
      const std::uint32_t n = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
      const std::uint32_t* s = &sums[static_cast<std::size_t>(ox) * 4];
      std::uint8_t* p = out.pixel(ox, oy);
      // Adding half the divisor rounds to nearest: a total of 10 over 4 pixels gives 12 / 4 = 3,
      // where plain division would give 2.
      for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>((s[c] + n / 2) / n);
    }
  }
  return out;
}

std::optional<Image> decode_image(std::span<const std::uint8_t> bytes, std::string* error) {
  if (starts_with(bytes, kPngSignature)) return decode_png(bytes, error);
  if (starts_with(bytes, kJpegSignature)) return decode_jpeg(bytes, 1, error);
  return fail(error, "decode_image", "data is neither PNG nor JPEG (unknown signature)");
}

bool save_png(const Image& img, const std::string& path, std::string* error) {
  // Encoded before the file is opened, because opening truncates it: an image that cannot be
  // encoded leaves an existing file as it was.
  std::optional<std::vector<std::uint8_t>> png = encode_png(img, error);
  if (!png) return false;
  try {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
      image_detail::report(error, "save_png", "cannot open '" + path + "' for writing");
      return false;
    }
    out.write(reinterpret_cast<const char*>(png->data()),
              static_cast<std::streamsize>(png->size()));
    // Closing writes out what is still buffered, so a full disk may only show now; the stream is
    // checked after this.
    out.close();
    if (!out) {
      image_detail::report(error, "save_png", "writing '" + path + "' failed");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    image_detail::report(error, "save_png", e.what());
    return false;
  }
}

std::optional<Image> load_image_file(const std::string& path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "load_image_file", "cannot open '" + path + "'");
    // These iterators deliver the raw bytes; formatted reading would skip white space.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal, so only a real read error counts. An empty file
    // passes here and fails in decode_image for want of a signature.
    if (in.bad()) return fail(error, "load_image_file", "reading '" + path + "' failed");
  } catch (const std::exception& e) {
    return fail(error, "load_image_file", e.what());
  }
  // Collects the decoder's reason separately, so the path can be put in front of it and the reason
  // is there even when error is null.
  std::string why;
  std::optional<Image> img = decode_image(bytes, &why);
  if (!img) return fail(error, "load_image_file", "'" + path + "': " + why);
  return img;
}

}  // namespace engine
