// Pixel buffers and their codecs: Base64, JPEG (libjpeg-turbo), PNG (libpng), SVG (librsvg).
// Every call is reentrant and keeps no shared state, so worker threads may decode concurrently.
// Failures return an empty optional (or false), fill `*error` when given, and log a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// RGBA8 pixels, row-major, top row first, 4 bytes per pixel, no padding, straight alpha.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  // True when the image has no pixels.
  bool empty() const { return width <= 0 || height <= 0 || rgba.empty(); }
  // Pointer to the 4 bytes (r, g, b, a) of pixel (x, y); the caller keeps x and y in range.
  std::uint8_t* pixel(int x, int y) {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  // Read-only pointer to the 4 bytes (r, g, b, a) of pixel (x, y).
  const std::uint8_t* pixel(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// Largest image any decoder or rasteriser here will allocate, in pixels (256 MiB of RGBA).
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 26;
// Largest width or height accepted, in pixels.
inline constexpr int kMaxImageSide = 32768;

// Returns a width x height image of transparent black pixels (empty if a side is not positive).
Image make_image(int width, int height);

// Encodes bytes with the standard Base64 alphabet and '=' padding, without line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Decodes strict Base64: rejects bad length, foreign characters, misplaced padding, set pad bits.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       std::string* error = nullptr);

// Compresses an image to baseline JPEG, 4:2:0 chroma, quality 1..100; alpha is dropped.
std::optional<std::vector<std::uint8_t>> encode_jpeg(const Image& img, int quality = 75,
                                                     std::string* error = nullptr);
// Decodes a JPEG, shrunk by scale_denom (1, 2, 4 or 8) during the DCT; alpha comes out 255.
// Any libjpeg warning (for example a truncated file) counts as an error.
std::optional<Image> decode_jpeg(std::span<const std::uint8_t> bytes, int scale_denom = 1,
                                 std::string* error = nullptr);

// Compresses an image to an RGBA PNG, keeping every pixel exactly.
std::optional<std::vector<std::uint8_t>> encode_png(const Image& img, std::string* error = nullptr);
// Decodes any PNG (palette, grey, 16-bit, ...) to 8-bit straight RGBA.
std::optional<Image> decode_png(std::span<const std::uint8_t> bytes, std::string* error = nullptr);
// Decodes a JPEG or PNG, chosen by the file signature.
std::optional<Image> decode_image(std::span<const std::uint8_t> bytes,
                                  std::string* error = nullptr);
// Reads the declared width and height of a JPEG or PNG from its header, decoding nothing.
bool image_size(std::span<const std::uint8_t> bytes, int* width, int* height,
                std::string* error = nullptr);
// Tells whether the bytes start like a JPEG file.
bool is_jpeg(std::span<const std::uint8_t> bytes);
// Shrinks an image `factor` times in each direction (rounding up), each pixel the average of the
// block it covers; a factor below 2 returns a copy.
Image shrink_image(const Image& img, int factor);

// Writes an image to `path` as PNG, replacing any existing file.
bool save_png(const Image& img, const std::string& path, std::string* error = nullptr);
// Reads a PNG or JPEG file, chosen by its signature rather than its extension.
std::optional<Image> load_image_file(const std::string& path, std::string* error = nullptr);

// Rasterises SVG text at `scale` (1.0 = the SVG's own pixel size) to ceil(size * scale) pixels,
// ignoring float noise under 1/1000 px. Without width/height the viewBox size is used.
// External files are never loaded (data: URIs are).
std::optional<Image> rasterize_svg(std::string_view svg_text, float scale = 1.0f,
                                   std::string* error = nullptr);
// Rasterises an SVG file like rasterize_svg; relative references resolve beside the file.
std::optional<Image> rasterize_svg_file(const std::string& path, float scale = 1.0f,
                                        std::string* error = nullptr);
// Rasterises SVG text read from `base_file`: relative references resolve beside that file, as
// rasterize_svg_file would resolve them (the text may differ from the file, e.g. a filled
// template).
std::optional<Image> rasterize_svg_from(std::string_view svg_text, const std::string& base_file,
                                        float scale = 1.0f, std::string* error = nullptr);

// The size of an SVG document in CSS pixels (its absolute width/height, else its viewBox).
struct SvgSize {
  double width = 0, height = 0;
};
// Parses SVG text as the rasterisers do and reports its size, so that a document that cannot
// be drawn is found before any pixels are made; `base_file` as for rasterize_svg_from.
std::optional<SvgSize> measure_svg(std::string_view svg_text, const std::string& base_file = {},
                                   std::string* error = nullptr);
// Pixels the rasterisers make of a side of `css` CSS pixels at `scale`.
int svg_pixels(double css, float scale);
// librsvg filters run on a pool of its own; it is kept at this many threads (unless the
// RAYON_NUM_THREADS environment variable says otherwise) rather than one per core.
inline constexpr int kSvgFilterThreads = 2;
// Replaces every occurrence of `placeholder` (e.g. "{{COLOR}}") by `value`, left to right.
// An empty placeholder leaves the text unchanged.
std::string fill_svg_template(std::string_view svg_text, std::string_view placeholder,
                              std::string_view value);

}  // namespace engine
