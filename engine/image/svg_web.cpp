// SVG in the browser build: there is no librsvg for wasm, so every picture was rasterised before
// the build by the native game (web/bake_art.cpp) and is read back here from the art folder
// (/art, packed with the page): a picture by the hash of its text and its scale, its size from
// the folder's index. A scale the recording never met is made from the nearest recorded one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/fmt/fmt.h>

#include "engine/image/image_internal.h"
#include "platform/image.h"
#include "engine/image/baked_art.h"

namespace engine {

using image_detail::fail;
using image_detail::svg_output_side;

namespace {

// File names are appended directly, so the trailing slash is required.
constexpr const char* kArtDir = "/art/";

// One recorded rasterisation of a picture. scale_bits is the bit pattern of the float scale, which
// allows an exact comparison; the pixels stay on disk until read_picture loads them.
struct Picture {
  std::uint32_t scale_bits = 0;
  int width = 0, height = 0;
};

// Both maps use the text's hash as key but are filled from separate lines, so a key may be in one
// and not in the other. Lookups must handle each map on its own.
struct BakedIndex {
  std::map<std::uint64_t, SvgSize> sizes;
  std::map<std::uint64_t, std::vector<Picture>> pictures;
};

// The index is parsed once, on the first call, and is never freed, so the returned reference stays
// valid for the whole run. If the file cannot be opened the loop reads nothing, both maps stay
// empty, and each lookup then fails with its own message.
const BakedIndex& baked_index() {
  static const BakedIndex* index = [] {
    auto* idx = new BakedIndex;
    std::ifstream in(std::string(kArtDir) + web::kBakedIndex);
    std::string line;
    while (std::getline(in, line)) {
      char kind = 0;
      unsigned long long key = 0;
      if (line.size() < 2) continue;
      kind = line[0];
      if (kind == 'S') {
        double w = 0, h = 0;
        // Keys are hexadecimal and sizes decimal. A line with fewer fields than expected is
        // skipped, and a repeated key replaces the earlier size.
        if (std::sscanf(line.c_str() + 1, "%llx %lg %lg", &key, &w, &h) == 3)
          idx->sizes[key] = SvgSize{w, h};
      } else if (kind == 'P') {
        unsigned bits = 0;
        int w = 0, h = 0;
        // For example "P 1f 3f800000 64 32" records key 0x1f at scale 1.0 as 64x32 pixels. Several
        // lines may share a key, one for each scale.
        if (std::sscanf(line.c_str() + 1, "%llx %x %d %d", &key, &bits, &w, &h) == 4)
          idx->pictures[key].push_back({bits, w, h});
      }
    }
    return idx;
  }();
  return *index;
}

float scale_of(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The file name is built from both key and scale, so `bits` must be those of a recorded picture,
// not of the scale asked for.
std::optional<Image> read_picture(std::uint64_t key, std::uint32_t bits, std::string* error) {
  const std::string file = kArtDir + web::baked_picture_name(key, bits);
  return load_image_file(file, error);
}

// Bilinear resampling of straight-alpha pixels, weighted by alpha so that transparent
// neighbours do not darken an edge.
Image resample(const Image& src, int w, int h) {
  Image out = make_image(w, h);
  // Leaves before the divisions below when either image has no pixels.
  if (src.empty() || out.empty()) return out;
  const float sx = float(src.width) / float(w), sy = float(src.height) / float(h);
  for (int y = 0; y < h; ++y) {
    // Maps pixel centres, not corners. Shrinking 4 rows to 2 gives sy = 2, so row 0 samples at 0.5
    // * 2 - 0.5 = 0.5, halfway between source rows 0 and 1. The clamp holds samples at the border
    // inside the image.
    const float fy = std::clamp((float(y) + 0.5f) * sy - 0.5f, 0.0f, float(src.height - 1));
    const int y0 = int(fy), y1 = std::min(y0 + 1, src.height - 1);
    const float ty = fy - float(y0);
    for (int x = 0; x < w; ++x) {
      const float fx = std::clamp((float(x) + 0.5f) * sx - 0.5f, 0.0f, float(src.width - 1));
      const int x0 = int(fx), x1 = std::min(x0 + 1, src.width - 1);
      const float tx = fx - float(x0);
      const std::uint8_t* p[4] = {src.pixel(x0, y0), src.pixel(x1, y0), src.pixel(x0, y1),
                                  src.pixel(x1, y1)};
      // The four weights sum to 1 and follow the order of p.
      const float wt[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
      float a = 0, c[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        // Halfway between opaque red and a transparent pixel, a is 127.5 and the red sum 32512.5.
        // Dividing gives 255, so red keeps its full strength and only alpha drops, to 128.
        const float wa = wt[i] * p[i][3];
        a += wa;
        for (int k = 0; k < 3; ++k) c[k] += wa * p[i][k];
      }
      std::uint8_t* o = out.pixel(x, y);
      o[3] = static_cast<std::uint8_t>(std::lround(std::min(a, 255.0f)));
      for (int k = 0; k < 3; ++k)
        o[k] = a > 0 ? static_cast<std::uint8_t>(std::lround(std::min(c[k] / a, 255.0f))) : 0;
    }
  }
  return out;
}

// Finds a recorded picture for this text: an exact scale match is returned as stored, otherwise
// the nearest scale is resized.
std::optional<Image> baked(std::string_view svg_text, float scale, std::string_view call,
                           std::string* error) {
  if (svg_text.empty()) return fail(error, call, "no SVG text");
  if (!std::isfinite(scale) || scale <= 0.0f)
    return fail(error, call, fmt::format("scale {} must be positive and finite", scale));
  const std::uint64_t key = web::baked_text_key(svg_text);
  const std::uint32_t bits = web::baked_scale_bits(scale);
  const BakedIndex& idx = baked_index();
  auto found = idx.pictures.find(key);
  if (found == idx.pictures.end())
    return fail(error, call, "this picture was not rasterised for the browser build");
  // Ends up non-null when no exact match returns first, because a key enters the map only together
  // with a picture.
  const Picture* nearest = nullptr;
  for (const Picture& p : found->second) {
    if (p.scale_bits == bits) return read_picture(key, bits, error);
    // Distance is measured as a ratio, through the logarithm. For scale 2 with 1 and 3.5 recorded,
    // the distances are 0.69 and 0.56, so 3.5 is taken although 1 is closer by subtraction. On a
    // tie the earlier entry stays.
    if (!nearest || std::abs(std::log(scale_of(p.scale_bits) / scale)) <
                        std::abs(std::log(scale_of(nearest->scale_bits) / scale)))
      nearest = &p;
  }
  // Drawn at a size the recording never drew it at: the nearest rasterisation, resampled.
  auto size = idx.sizes.find(key);
  std::optional<Image> img = read_picture(key, nearest->scale_bits, error);
  if (!img) return std::nullopt;
  int w = 0, h = 0;
  // With a known document size the sides round just as in the librsvg build, so callers get the
  // dimensions svg_pixels predicts.
  if (size != idx.sizes.end()) {
    w = svg_output_side(size->second.width * scale);
    h = svg_output_side(size->second.height * scale);
  } else {
    // Without one, the loaded picture's own sides are scaled: 100 pixels recorded at scale 2
    // become 150 at scale 3. At least one pixel is kept per side.
    const float r = scale / scale_of(nearest->scale_bits);
    w = std::max(1, int(std::lround(img->width * r)));
    h = std::max(1, int(std::lround(img->height * r)));
  }
  if (std::string why = image_detail::check_size(w, h); !why.empty()) return fail(error, call, why);
  return resample(*img, w, h);
}

}  // namespace

std::optional<Image> rasterize_svg(std::string_view svg_text, float scale, std::string* error) {
  return baked(svg_text, scale, "rasterize_svg", error);
}

std::optional<Image> rasterize_svg_file(const std::string& path, float scale, std::string* error) {
  // Binary mode and a whole-file read keep the bytes unchanged, which matters because their hash
  // is the lookup key.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "rasterize_svg_file", "'" + path + "': cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return baked(text.str(), scale, "rasterize_svg_file", error);
}

std::optional<Image> rasterize_svg_from(std::string_view svg_text, const std::string& base_file,
                                        float scale, std::string* error) {
  return baked(svg_text, scale, "rasterize_svg_from", error);
}

// Looks only at the recorded sizes, so a text can have a picture and still fail here if the index
// holds no size line for it.
std::optional<SvgSize> measure_svg(std::string_view svg_text, const std::string& base_file,
                                   std::string* error) {
  constexpr std::string_view kCall = "measure_svg";
  if (svg_text.empty()) return fail(error, kCall, "no SVG text");
  const BakedIndex& idx = baked_index();
  auto found = idx.sizes.find(web::baked_text_key(svg_text));
  if (found == idx.sizes.end())
    return fail(error, kCall, "this picture was not measured for the browser build");
  return found->second;
}

}  // namespace engine
