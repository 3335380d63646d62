// Names of the pictures rasterised before the browser build is linked. A browser has no librsvg,
// so the native tools rasterise every picture the game draws, and the browser reads them back:
// a picture is known by the hash of its SVG text (templates come filled in) and the scale it is
// drawn at.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace web {

// FNV-1a of the SVG text.
inline std::uint64_t baked_text_key(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The bits of a scale, so that a scale is matched exactly rather than by a printed decimal.
inline std::uint32_t baked_scale_bits(float scale) {
  std::uint32_t bits;
  std::memcpy(&bits, &scale, sizeof bits);
  return bits;
}

// The file of a picture of `text` at `scale`: "<text key>-<scale bits>.png".
inline std::string baked_picture_name(std::uint64_t text_key, std::uint32_t scale_bits) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx-%08x.png", static_cast<unsigned long long>(text_key),
                static_cast<unsigned>(scale_bits));
  return name;
}

// The index beside the pictures, one line each:
//   "S <text key> <css width> <css height>"  the size measure_svg reported (%.17g)
//   "P <text key> <scale bits> <width> <height>"  a picture in the folder
inline constexpr const char* kBakedIndex = "index.txt";

}  // namespace web
