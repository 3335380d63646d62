// A scanline rasteriser for rotated, mirrored and sheared sprites on the off-screen target.
//
// The software renderer of SDL rotates a sprite by first building a rotated copy of it and then
// blending that copy, every frame, for every sprite. Drawing straight from the source pixels
// through the inverse map touches each target pixel once and allocates nothing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/render/render_internal.h"

namespace engine {

namespace {

inline std::uint32_t div255(std::uint32_t x) {
  return (x + 1 + (x >> 8)) >> 8;
}

// The open range of x where lo <= k * x + base < hi, intersected with [x0, x1).
inline void narrow(float k, float base, float lo, float hi, float& x0, float& x1) {
  constexpr float kFlat = 1e-7f;
  if (std::fabs(k) < kFlat) {
    if (base < lo || base >= hi) x1 = x0;  // the whole row is outside
    return;
  }
  float a = (lo - base) / k, b = (hi - base) / k;
  if (a > b) std::swap(a, b);
  x0 = std::max(x0, a);
  x1 = std::min(x1, b);
}

// Blends a source pixel (R, G, B, A bytes, colours not premultiplied) over the target pixel,
// two channels at a time; alpha comes out as a + d.a * (1 - a). No branches: a transparent
// source leaves the target exactly as it was.
inline std::uint32_t blend(std::uint32_t src, std::uint32_t dst) {
  std::uint32_t a = src >> 24, na = 255 - a;
  std::uint32_t s = src | 0xff000000u;
  std::uint32_t rb = (s & 0x00ff00ffu) * a + (dst & 0x00ff00ffu) * na;
  std::uint32_t ag = ((s >> 8) & 0x00ff00ffu) * a + ((dst >> 8) & 0x00ff00ffu) * na;
  rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  ag = (ag + 0x00010001u + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return rb | ag;
}

inline std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// Pixels are R, G, B, A bytes; on a little-endian machine a 32-bit load puts R lowest.
static_assert(std::endian::native == std::endian::little, "pixel packing assumes little endian");
inline std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void store(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}

#if defined(__SSE2__)
// Blends four source pixels over four target pixels (SSE2, 16 bits a channel).
inline __m128i blend4(__m128i src, __m128i dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
  __m128i opaque = _mm_or_si128(src, _mm_set1_epi32(int(0xff000000u)));
  __m128i out[2];
  for (int h = 0; h < 2; ++h) {
    __m128i s16 = h ? _mm_unpackhi_epi8(src, zero) : _mm_unpacklo_epi8(src, zero);
    __m128i o16 = h ? _mm_unpackhi_epi8(opaque, zero) : _mm_unpacklo_epi8(opaque, zero);
    __m128i d16 = h ? _mm_unpackhi_epi8(dst, zero) : _mm_unpacklo_epi8(dst, zero);
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
    __m128i na = _mm_sub_epi16(c255, a);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(o16, a), _mm_mullo_epi16(d16, na));
    x = _mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8));
    out[h] = _mm_srli_epi16(x, 8);
  }
  return _mm_packus_epi16(out[0], out[1]);
}

// Multiplies each channel of four pixels by mod / 255.
inline __m128i tint4(__m128i src, __m128i mod16) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  __m128i out[2];
  for (int h = 0; h < 2; ++h) {
    __m128i s16 = h ? _mm_unpackhi_epi8(src, zero) : _mm_unpacklo_epi8(src, zero);
    __m128i x = _mm_mullo_epi16(s16, mod16);
    x = _mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8));
    out[h] = _mm_srli_epi16(x, 8);
  }
  return _mm_packus_epi16(out[0], out[1]);
}
#endif

inline std::uint32_t tint(std::uint32_t px, const std::uint32_t* mod) {
  return pack(div255((px & 0xff) * mod[0]), div255(((px >> 8) & 0xff) * mod[1]),
              div255(((px >> 16) & 0xff) * mod[2]), div255((px >> 24) * mod[3]));
}

// The colour at (u, v) (16.16 fixed point, texel centres at whole numbers) from the four texels
// around it, clamped to the rectangle; colours are weighted by alpha so that transparent texels
// lend no colour to an edge.
inline std::uint32_t bilinear(const std::uint8_t* __restrict tex, int stride, std::int32_t u,
                              std::int32_t v, int umax, int vmax) {
  int ui = u >> 16, vi = v >> 16;
  std::uint32_t fu = std::uint32_t(u & 0xffff) >> 8, fv = std::uint32_t(v & 0xffff) >> 8;
  int ua = std::clamp(ui, 0, umax), ub = std::clamp(ui + 1, 0, umax);
  int va = std::clamp(vi, 0, vmax), vb = std::clamp(vi + 1, 0, vmax);
  const std::uint8_t* row_a = tex + std::ptrdiff_t(va) * stride * 4;
  const std::uint8_t* row_b = tex + std::ptrdiff_t(vb) * stride * 4;
  const std::uint8_t* p00 = row_a + ua * 4;
  const std::uint8_t* p10 = row_a + ub * 4;
  const std::uint8_t* p01 = row_b + ua * 4;
  const std::uint8_t* p11 = row_b + ub * 4;
  std::uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv,
                w11 = fu * fv;  // sum 65536
  std::uint32_t a00 = p00[3] * w00, a10 = p10[3] * w10, a01 = p01[3] * w01, a11 = p11[3] * w11;
  std::uint32_t total = a00 + a10 + a01 + a11;
  if (total < 65536) return 0;  // below one step of alpha
  float rw = 1.0f / float(total);
  std::uint32_t c[3];
  for (int k = 0; k < 3; ++k) {
    std::uint32_t sum = p00[k] * a00 + p10[k] * a10 + p01[k] * a01 + p11[k] * a11;
    c[k] = std::min(255u, std::uint32_t(float(sum) * rw + 0.5f));
  }
  return pack(c[0], c[1], c[2], total >> 16);
}

// Blends `count` source pixels, produced in order by `fetch()`, over the target row from `d`,
// each tinted by `mod` when kTinted.
template <bool kTinted, class Fetch>
void blend_row(std::uint8_t* __restrict d, int count, Fetch fetch,
               const std::uint32_t* __restrict mod) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i mod16 = _mm_setr_epi16(short(mod[0]), short(mod[1]), short(mod[2]), short(mod[3]),
                                       short(mod[0]), short(mod[1]), short(mod[2]), short(mod[3]));
  for (; i + 4 <= count; i += 4, d += 16) {
    std::uint32_t p0 = fetch(), p1 = fetch(), p2 = fetch(), p3 = fetch();
    __m128i s4 = _mm_setr_epi32(int(p0), int(p1), int(p2), int(p3));
    if constexpr (kTinted) s4 = tint4(s4, mod16);
    __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), blend4(s4, d4));
  }
#endif
  for (; i < count; ++i, d += 4) {
    std::uint32_t px = fetch();
    if constexpr (kTinted) px = tint(px, mod);
    store(d, blend(px, load(d)));
  }
}

// Samples a row from `tex` (`stride` pixels a row, clamped to umax, vmax) starting at (u, v) in
// 16.16 fixed point, stepping by (du, dv), and blends it over `count` pixels from `d`.
template <bool kNearest>
void sample_row(std::uint8_t* d, const std::uint8_t* __restrict tex, int stride, int count,
                std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv, int umax,
                int vmax, const std::uint32_t* mod, bool tinted) {
  auto fetch = [&]() {
    std::uint32_t px;
    if constexpr (kNearest) {
      int ui = std::clamp(u >> 16, 0, umax), vi = std::clamp(v >> 16, 0, vmax);
      px = load(tex + (std::ptrdiff_t(vi) * stride + ui) * 4);
    } else {
      px = bilinear(tex, stride, u, v, umax, vmax);
    }
    u += du;
    v += dv;
    return px;
  };
  if (tinted)
    blend_row<true>(d, count, fetch, mod);
  else
    blend_row<false>(d, count, fetch, mod);
}

}  // namespace

void raster_affine(const RasterTarget& target, const Image& img, SDL_Rect src, const Affine& map,
                   const std::uint8_t mod[4], bool nearest) {
  if (src.w <= 0 || src.h <= 0 || img.empty()) return;
  float det = map.a * map.d - map.b * map.c;
  if (std::fabs(det) < 1e-9f) return;
  Affine inv = map.inverse();

  // Rows and columns the mapped rectangle can touch, inside the clip.
  Vec2 corner[4] = {map.apply({0, 0}), map.apply({float(src.w), 0}),
                    map.apply({float(src.w), float(src.h)}), map.apply({0, float(src.h)})};
  float minx = corner[0].x, maxx = corner[0].x, miny = corner[0].y, maxy = corner[0].y;
  for (const Vec2& p : corner) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  int cx0 = std::max(target.clip_x0, int(std::floor(minx)));
  int cx1 = std::min(target.clip_x1, int(std::ceil(maxx)));
  int cy0 = std::max(target.clip_y0, int(std::floor(miny)));
  int cy1 = std::min(target.clip_y1, int(std::ceil(maxy)));
  if (cx0 >= cx1 || cy0 >= cy1) return;

  const std::uint32_t mr = mod[0], mg = mod[1], mb = mod[2], ma = mod[3];
  const bool plain = mr == 255 && mg == 255 && mb == 255 && ma == 255;
  const std::uint32_t modv[4] = {mr, mg, mb, ma};
  const int iw = img.width;
  const std::uint8_t* base = img.rgba.data();
  constexpr float kOne = 65536.0f;
  // Bilinear sampling reads the texel centres around the point; nearest reads the texel it is in.
  const float shift = nearest ? 0.0f : 0.5f;
  const float su = float(src.w), sv = float(src.h);

  for (int y = cy0; y < cy1; ++y) {
    float py = float(y) + 0.5f;
    // Source coordinates at the centre of pixel x are u0 + inv.a * x, v0 + inv.b * x.
    float u0 = inv.a * 0.5f + inv.c * py + inv.tx;
    float v0 = inv.b * 0.5f + inv.d * py + inv.ty;
    float fx0 = float(cx0), fx1 = float(cx1);
    narrow(inv.a, u0, 0, su, fx0, fx1);
    narrow(inv.b, v0, 0, sv, fx0, fx1);
    int x0 = std::max(cx0, int(std::ceil(fx0 - 1e-4f)));
    int x1 = std::min(cx1, int(std::ceil(fx1 - 1e-4f)));
    if (x0 >= x1) continue;

    std::uint8_t* d = target.pixels + std::ptrdiff_t(y) * target.pitch + std::ptrdiff_t(x0) * 4;
    // Fixed point 16.16 stepping along the row.
    std::int32_t u = std::int32_t((u0 + inv.a * float(x0) - shift) * kOne);
    std::int32_t v = std::int32_t((v0 + inv.b * float(x0) - shift) * kOne);
    const std::int32_t du = std::int32_t(inv.a * kOne), dv = std::int32_t(inv.b * kOne);

    const std::uint8_t* tex = base + (std::ptrdiff_t(src.y) * iw + src.x) * 4;
    if (nearest)
      sample_row<true>(d, tex, iw, x1 - x0, u, v, du, dv, src.w - 1, src.h - 1, modv, !plain);
    else
      sample_row<false>(d, tex, iw, x1 - x0, u, v, du, dv, src.w - 1, src.h - 1, modv, !plain);
  }
}

}  // namespace engine
