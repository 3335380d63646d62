// The engine's rasteriser on a fixed set of draws (sprites and strips), printed as one line a
// draw: the pixels each draw wrote and a hash of the whole target. Built natively (SSE2, or the
// strip shader's AVX2 twin) and for the browser (the same intrinsics on wasm SIMD), the two
// printouts must be equal (scripts/test-web compares them).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/render/render_internal.h"

namespace {

std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

engine::Image noise(int w, int h, std::uint32_t seed, bool opaque) {
  engine::Image img = engine::make_image(w, h);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    img.rgba[i] = std::uint8_t(seed >> 16);
    // Runs of fully transparent and fully opaque pixels take the rasteriser's shortcuts.
    if (i % 4 == 3 && !opaque && (i / 64) % 3 == 0) img.rgba[i] = (i / 256) % 2 ? 0 : 255;
    if (i % 4 == 3 && opaque) img.rgba[i] = 255;
  }
  return img;
}

}  // namespace

int main() {
  const engine::Affine maps[] = {
      {1, 0, 0, 1, 5, 7},                       // a straight copy
      {1, 0, 0, 1, -9, 30},                     // partly outside the target
      {-1, 0, 0, 1, 60, 2},                     // mirrored
      {1.3f, 0.4f, -0.4f, 1.3f, 20.5f, 3.25f},  // turned and enlarged
      {0.7f, 0, 0, 0.9f, 2.5f, 1.5f},           // shrunk, between pixels
      {0.2f, 1.1f, -1.6f, 0.1f, 70, -4},        // turned by about a right angle, sheared
      {2.5f, 0, 0.8f, 2.5f, -30, -20},          // enlarged past the edges
  };
  const std::uint8_t mods[][4] = {
      {255, 255, 255, 255}, {255, 128, 64, 200}, {0, 255, 255, 255}, {255, 255, 255, 17}};
  int line = 0;
  for (int opaque = 0; opaque < 2; ++opaque) {
    engine::Image src = noise(37, 23, 12345u + opaque, opaque != 0);
    engine::Image pm = engine::make_image(src.width, src.height);
    engine::premultiply_region(src, pm, 0, 0, src.width, src.height);
    engine::RasterSource rs{&src, &pm, opaque != 0};
    for (const auto& mod : mods)
      for (int nearest = 0; nearest < 2; ++nearest)
        for (const engine::Affine& map : maps)
          for (int clip = 0; clip < 2; ++clip) {
            engine::Image dst = noise(96, 64, 777u, false);
            engine::RasterTarget t{dst.rgba.data(), dst.width * 4, 0, 0, dst.width, dst.height};
            if (clip) t = {dst.rgba.data(), dst.width * 4, 11, 9, 70, 50};
            const SDL_Rect part = clip ? SDL_Rect{3, 2, 30, 19} : SDL_Rect{0, 0, 37, 23};
            const long long n = engine::raster_affine(t, rs, part, map, mod, nearest != 0);
            std::printf("%3d %lld %016llx\n", line++, n,
                        static_cast<unsigned long long>(fnv(dst.rgba)));
          }
  }
  // Strips (the hair's locks): textured and plain, opaque and translucent, filtered and not
  // (wide and narrow against their texture), bent, clipped.
  engine::Image texture = noise(32, 64, 4242u, false);
  engine::Image texture_pm = engine::make_image(texture.width, texture.height);
  engine::premultiply_region(texture, texture_pm, 0, 0, texture.width, texture.height);
  const float widths[] = {0.4f, 5, 14, 30};
  for (int textured = 0; textured < 2; ++textured)
    for (float width : widths)
      for (float alpha : {1.0f, 0.55f})
        for (int clip = 0; clip < 2; ++clip) {
          engine::Strip strip;
          for (int i = 0; i <= 14; ++i) {
            float t = float(i) / 14;
            engine::StripPoint p;
            p.position = {20 + 50 * std::sin(t * 2.2f), 4 + 58 * t};
            p.half_width = width * (1 - 0.7f * t);
            p.color = {1, 0.85f - 0.3f * t, 0.5f + 0.4f * t, alpha};
            p.v = t;
            strip.points.push_back(p);
          }
          std::vector<engine::StripSection> sections;
          engine::strip_sections(strip, {1, 0, 0, 1, 0, 0}, sections);
          engine::Image dst = noise(96, 64, 778u, false);
          engine::RasterTarget t{dst.rgba.data(), dst.width * 4, 0, 0, dst.width, dst.height};
          if (clip) t = {dst.rgba.data(), dst.width * 4, 13, 7, 61, 50};
          const long long n =
              engine::raster_strip(t, textured ? &texture_pm : nullptr, sections, 1.1f);
          std::printf("%3d %lld %016llx\n", line++, n,
                      static_cast<unsigned long long>(fnv(dst.rgba)));
        }
  return 0;
}
