// Shared helpers of the image codecs; not part of the public API.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/image.h"

namespace engine::image_detail {

// Logs `message` prefixed by the failing call and stores it in `*error` when given.
void report(std::string* error, std::string_view call, std::string_view message);

// report(), then hand back std::nullopt so a codec can `return fail(...)` for any optional.
inline std::nullopt_t fail(std::string* error, std::string_view call, std::string_view message) {
  report(error, call, message);
  return std::nullopt;
}

// Empty when width x height is a size we are willing to allocate, else the reason.
std::string check_size(long long width, long long height);
// Empty when `img` is a well-formed, encodable image, else the reason.
std::string check_image(const Image& img);

// The declared size of a JPEG or PNG, from its header alone.
bool jpeg_size(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* error);
bool png_size(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* error);

// The pixels a rasterised SVG side of `scaled` CSS pixels takes (both SVG backends agree on it).
int svg_output_side(double scaled);

}  // namespace engine::image_detail
