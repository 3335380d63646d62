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

#include "engine/render/blend16.h"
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

// Bilinear sampling of premultiplied texels. A sample point (u, v) is in 16.16 fixed point with
// texel centres at whole numbers; it reads the four texels around it, clamped to the rectangle,
// weighted by 7-bit fractions (the weights are exact products in 1/16384ths and sum to 16384, so
// an opaque neighbourhood stays exactly opaque). Colours are already multiplied by alpha, so
// transparent texels lend no colour to an edge, and no channel of a sample exceeds its alpha.
struct BilinearSource {
  const std::uint8_t* tex;
  int stride;  // pixels a row
  int umax, vmax;
};

inline std::uint32_t bilinear(const BilinearSource& b, std::int32_t u, std::int32_t v) {
  int ui = u >> 16, vi = v >> 16;
  std::uint32_t fu = std::uint32_t(u >> 9) & 0x7f, fv = std::uint32_t(v >> 9) & 0x7f;
  int ua = std::clamp(ui, 0, b.umax), ub = std::clamp(ui + 1, 0, b.umax);
  int va = std::clamp(vi, 0, b.vmax), vb = std::clamp(vi + 1, 0, b.vmax);
  const std::uint8_t* row_a = b.tex + std::ptrdiff_t(va) * b.stride * 4;
  const std::uint8_t* row_b = b.tex + std::ptrdiff_t(vb) * b.stride * 4;
  const std::uint8_t *p00 = row_a + ua * 4, *p10 = row_a + ub * 4;
  const std::uint8_t *p01 = row_b + ua * 4, *p11 = row_b + ub * 4;
  std::uint32_t w00 = (128 - fu) * (128 - fv), w10 = fu * (128 - fv), w01 = (128 - fu) * fv,
                w11 = fu * fv;
  std::uint32_t c[4];
  for (int k = 0; k < 4; ++k)
    c[k] = (p00[k] * w00 + p10[k] * w10 + p01[k] * w01 + p11[k] * w11 + 8192) >> 14;
  return pack(c[0], c[1], c[2], c[3]);
}

// Source-over for a premultiplied source pixel: s + d * (1 - s.a) in every channel.
inline std::uint32_t blend_premultiplied(std::uint32_t src, std::uint32_t dst) {
  std::uint32_t na = 255 - (src >> 24);
  std::uint32_t rb = (dst & 0x00ff00ffu) * na;
  std::uint32_t ag = ((dst >> 8) & 0x00ff00ffu) * na;
  rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  ag = (ag + 0x00010001u + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return src + (rb | ag);  // no carries: each channel of s is at most s.a
}

// The first index i in [lo, hi) with lo_v <= x + i * dx < hi_v, and one past the last: the
// pixels of a row whose sample lies in a range. Exact, as the row steps in integers.
inline void keep_inside(std::int64_t x, std::int64_t dx, std::int64_t lo_v, std::int64_t hi_v,
                        int& lo, int& hi) {
  auto floor_div = [](std::int64_t a, std::int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
  };
  auto ceil_div = [&](std::int64_t a, std::int64_t b) { return -floor_div(-a, b); };
  std::int64_t first, last;  // inclusive
  if (dx == 0) {
    if (x < lo_v || x >= hi_v) hi = lo;
    return;
  }
  if (dx > 0) {
    first = ceil_div(lo_v - x, dx);
    last = floor_div(hi_v - 1 - x, dx);
  } else {
    first = ceil_div(x - (hi_v - 1), -dx);
    last = floor_div(x - lo_v, -dx);
  }
  lo = int(std::clamp<std::int64_t>(first, lo, hi));
  hi = int(std::clamp<std::int64_t>(last + 1, lo, hi));
}

#if defined(__SSE2__)
// The texels of one sample: [p00 p10] in the low half of `top`, [p01 p11] in that of `bottom`.
// Inside the rectangle's interior neighbours are adjacent and need no clamping.
template <bool kClamp>
inline void texel_quad(const BilinearSource& b, std::int32_t u, std::int32_t v, __m128i& top,
                       __m128i& bottom) {
  int ui = u >> 16, vi = v >> 16;
  if constexpr (!kClamp) {
    const std::uint8_t* p = b.tex + (std::ptrdiff_t(vi) * b.stride + ui) * 4;
    top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t(b.stride) * 4));
  } else {
    int ua = std::clamp(ui, 0, b.umax), ub = std::clamp(ui + 1, 0, b.umax);
    int va = std::clamp(vi, 0, b.vmax), vb = std::clamp(vi + 1, 0, b.vmax);
    const std::uint8_t* row_a = b.tex + std::ptrdiff_t(va) * b.stride * 4;
    const std::uint8_t* row_b = b.tex + std::ptrdiff_t(vb) * b.stride * 4;
    top = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(load(row_a + ua * 4))),
                             _mm_cvtsi32_si128(int(load(row_a + ub * 4))));
    bottom = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(load(row_b + ua * 4))),
                                _mm_cvtsi32_si128(int(load(row_b + ub * 4))));
  }
}

// One sample as four 32-bit channels; w0 holds (w00, w01) and w1 (w10, w11) in each 32-bit lane,
// the lane of this sample picked by kLane.
template <bool kClamp, int kLane>
inline __m128i sample(const BilinearSource& b, std::int32_t u, std::int32_t v, __m128i w0,
                      __m128i w1) {
  const __m128i zero = _mm_setzero_si128();
  __m128i top, bottom;
  texel_quad<kClamp>(b, u, v, top, bottom);
  // Channels of p00 and p01 side by side, then those of p10 and p11, in 16-bit lanes.
  __m128i x = _mm_unpacklo_epi8(top, bottom);
  __m128i left = _mm_unpacklo_epi8(x, zero), right = _mm_unpackhi_epi8(x, zero);
  constexpr int kSplat = kLane * 0x55;
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(left, _mm_shuffle_epi32(w0, kSplat)),
                              _mm_madd_epi16(right, _mm_shuffle_epi32(w1, kSplat)));
  return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
}

// Four consecutive samples from (u, v) stepping by (du, dv), as 16-bit channels: the first two
// pixels in `lo`, the other two in `hi` (the same values as bilinear()).
template <bool kClamp>
inline void bilinear4(const BilinearSource& b, std::int32_t u, std::int32_t v, std::int32_t du,
                      std::int32_t dv, __m128i& lo, __m128i& hi) {
  const __m128i frac = _mm_set1_epi32(0x7f), c128 = _mm_set1_epi32(128);
  __m128i u4 = _mm_setr_epi32(u, u + du, u + 2 * du, u + 3 * du);
  __m128i v4 = _mm_setr_epi32(v, v + dv, v + 2 * dv, v + 3 * dv);
  __m128i fu = _mm_and_si128(_mm_srli_epi32(u4, 9), frac);
  __m128i fv = _mm_and_si128(_mm_srli_epi32(v4, 9), frac);
  __m128i gu = _mm_sub_epi32(c128, fu), gv = _mm_sub_epi32(c128, fv);
  // Products of 7-bit fractions fit 16-bit lanes: (gu*gv, gu*fv) and (fu*gv, fu*fv).
  __m128i y = _mm_or_si128(gv, _mm_slli_epi32(fv, 16));
  __m128i w0 = _mm_mullo_epi16(_mm_or_si128(gu, _mm_slli_epi32(gu, 16)), y);
  __m128i w1 = _mm_mullo_epi16(_mm_or_si128(fu, _mm_slli_epi32(fu, 16)), y);
  __m128i s0 = sample<kClamp, 0>(b, u, v, w0, w1);
  __m128i s1 = sample<kClamp, 1>(b, u + du, v + dv, w0, w1);
  __m128i s2 = sample<kClamp, 2>(b, u + 2 * du, v + 2 * dv, w0, w1);
  __m128i s3 = sample<kClamp, 3>(b, u + 3 * du, v + 3 * dv, w0, w1);
  lo = _mm_packs_epi32(s0, s1);
  hi = _mm_packs_epi32(s2, s3);
}

using blend16::mul255;
using blend16::over16;
#endif

// Samples `count` pixels bilinearly from premultiplied `tex` (`stride` pixels a row, clamped to
// umax, vmax) from (u, v) in 16.16 fixed point stepping by (du, dv), multiplies them by the
// premultiplied modulation `mod` when kTinted, and blends them over the target row from `d`
// (or stores them when kOpaque: every sample is then opaque).
template <bool kTinted, bool kOpaque>
void bilinear_row(std::uint8_t* __restrict d, const std::uint8_t* __restrict tex, int stride,
                  int count, std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv,
                  int umax, int vmax, const std::uint32_t* __restrict mod) {
  const BilinearSource b{tex, stride, umax, vmax};
  int i = 0;
#if defined(__SSE2__)
  // Pixels whose four texels all lie inside the rectangle.
  int inner0 = 0, inner1 = count;
  keep_inside(u, du, 0, std::int64_t(umax) << 16, inner0, inner1);
  keep_inside(v, dv, 0, std::int64_t(vmax) << 16, inner0, inner1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i mod16 = _mm_setr_epi16(short(mod[0]), short(mod[1]), short(mod[2]), short(mod[3]),
                                       short(mod[0]), short(mod[1]), short(mod[2]), short(mod[3]));
  for (; i + 4 <= count; i += 4, d += 16, u += 4 * du, v += 4 * dv) {
    __m128i lo, hi;
    if (i >= inner0 && i + 4 <= inner1)
      bilinear4<false>(b, u, v, du, dv, lo, hi);
    else
      bilinear4<true>(b, u, v, du, dv, lo, hi);
    if constexpr (kTinted) {
      lo = mul255(lo, mod16);
      hi = mul255(hi, mod16);
    }
    if constexpr (!kOpaque) {
      __m128i d4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
      lo = over16(lo, _mm_unpacklo_epi8(d4, zero));
      hi = over16(hi, _mm_unpackhi_epi8(d4, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i, d += 4, u += du, v += dv) {
    std::uint32_t px = bilinear(b, u, v);
    if constexpr (kTinted) px = tint(px, mod);
    store(d, kOpaque ? px : blend_premultiplied(px, load(d)));
  }
}

// Blends `count` source pixels, produced in order by `fetch()`, over the target row from `d`,
// each tinted by `mod` when kTinted, or stores them when kOpaque.
template <bool kTinted, bool kOpaque, class Fetch>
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
    if constexpr (!kOpaque) s4 = blend4(s4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), s4);
  }
#endif
  for (; i < count; ++i, d += 4) {
    std::uint32_t px = fetch();
    if constexpr (kTinted) px = tint(px, mod);
    store(d, kOpaque ? px : blend(px, load(d)));
  }
}

// Samples a row from `tex` at the texels the pixel centres fall in (see bilinear_row).
template <bool kTinted, bool kOpaque>
void nearest_row(std::uint8_t* d, const std::uint8_t* __restrict tex, int stride, int count,
                 std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv, int umax,
                 int vmax, const std::uint32_t* mod) {
  auto fetch = [&]() {
    int ui = std::clamp(u >> 16, 0, umax), vi = std::clamp(v >> 16, 0, vmax);
    std::uint32_t px = load(tex + (std::ptrdiff_t(vi) * stride + ui) * 4);
    u += du;
    v += dv;
    return px;
  };
  blend_row<kTinted, kOpaque>(d, count, fetch, mod);
}

// Blends `count` source pixels read in order from `s` over the target row from `d`, each
// tinted by `mod` when kTinted. Four pixels at a time skip what is wholly transparent and copy
// what is wholly opaque and untinted; the rest blend as blend() does.
template <bool kTinted>
void copy_row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, int count,
              const std::uint32_t* __restrict mod) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i mod16 = _mm_setr_epi16(short(mod[0]), short(mod[1]), short(mod[2]), short(mod[3]),
                                       short(mod[0]), short(mod[1]), short(mod[2]), short(mod[3]));
  const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
  for (; i + 4 <= count; i += 4, d += 16, s += 16) {
    __m128i s4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i a4 = _mm_and_si128(s4, alpha);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a4, _mm_setzero_si128())) == 0xffff) continue;
    if constexpr (kTinted) {
      s4 = tint4(s4, mod16);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(a4, alpha)) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), s4);
      continue;
    }
    s4 = blend4(s4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), s4);
  }
#endif
  for (; i < count; ++i, d += 4, s += 4) {
    std::uint32_t px = load(s);
    if constexpr (kTinted) px = tint(px, mod);
    store(d, blend(px, load(d)));
  }
}

using RowFn = void (*)(std::uint8_t*, const std::uint8_t*, int, int, std::int32_t, std::int32_t,
                       std::int32_t, std::int32_t, int, int, const std::uint32_t*);

template <bool kTinted, bool kOpaque>
RowFn row_fn(bool nearest) {
  return nearest ? &nearest_row<kTinted, kOpaque> : &bilinear_row<kTinted, kOpaque>;
}

}  // namespace

void premultiply_region(const Image& src, Image& dst, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    const std::uint8_t* s = src.pixel(x0, y);
    std::uint8_t* d = dst.pixel(x0, y);
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha_lanes = _mm_set1_epi32(int(0xff000000u));
    for (; x + 4 <= w; x += 4, s += 16, d += 16) {
      __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i half[2] = {_mm_unpacklo_epi8(px, zero), _mm_unpackhi_epi8(px, zero)};
      for (__m128i& c : half) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xff), 0xff);
        c = mul255(c, a);
      }
      // Alpha times itself is not alpha: put it back as it was.
      __m128i out = _mm_packus_epi16(half[0], half[1]);
      out = _mm_or_si128(_mm_andnot_si128(alpha_lanes, out), _mm_and_si128(alpha_lanes, px));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    }
#endif
    for (; x < w; ++x, s += 4, d += 4) {
      std::uint32_t a = s[3];
      d[0] = std::uint8_t(div255(s[0] * a));
      d[1] = std::uint8_t(div255(s[1] * a));
      d[2] = std::uint8_t(div255(s[2] * a));
      d[3] = std::uint8_t(a);
    }
  }
}

std::int64_t raster_affine(const RasterTarget& target, const RasterSource& source, SDL_Rect src,
                           const Affine& map, const std::uint8_t mod[4], bool nearest) {
  const Image& img = nearest ? *source.pixels : *source.premultiplied;
  if (src.w <= 0 || src.h <= 0 || img.empty()) return 0;
  float det = map.a * map.d - map.b * map.c;
  if (std::fabs(det) < 1e-9f) return 0;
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
  if (cx0 >= cx1 || cy0 >= cy1) return 0;

  const std::uint32_t mr = mod[0], mg = mod[1], mb = mod[2], ma = mod[3];
  const bool plain = mr == 255 && mg == 255 && mb == 255 && ma == 255;
  const bool opaque = source.opaque && ma == 255;
  // Straight pixels take the modulation as it is; premultiplied ones carry alpha in their
  // colours, so the alpha modulation scales those too.
  const std::uint32_t modv[4] = {nearest ? mr : div255(mr * ma), nearest ? mg : div255(mg * ma),
                                 nearest ? mb : div255(mb * ma), ma};
  RowFn row = plain    ? (opaque ? row_fn<false, true>(nearest) : row_fn<false, false>(nearest))
              : opaque ? row_fn<true, true>(nearest)
                       : row_fn<true, false>(nearest);
  const int iw = img.width;
  const std::uint8_t* base = img.rgba.data();
  constexpr float kOne = 65536.0f;
  // Bilinear sampling reads the texel centres around the point; nearest reads the texel it is in.
  const float shift = nearest ? 0.0f : 0.5f;
  const float su = float(src.w), sv = float(src.h);
  const std::uint8_t* tex = base + (std::ptrdiff_t(src.y) * iw + src.x) * 4;
  const std::int32_t du = std::int32_t(inv.a * kOne), dv = std::int32_t(inv.b * kOne);

  std::int64_t written = 0;
  for (int y = cy0; y < cy1; ++y) {
    float py = float(y) + 0.5f;
    // Source coordinates at the centre of pixel x are u0 + inv.a * x, v0 + inv.b * x.
    float u0 = inv.a * 0.5f + inv.c * py + inv.tx;
    float v0 = inv.b * 0.5f + inv.d * py + inv.ty;
    // The row's run across the whole sprite, then the part inside the clip: the samples start
    // from the run's own first pixel, so a clip changes which pixels are written, never what
    // they are (a frame drawn again only where it changed must match one drawn whole).
    float fx0 = std::floor(minx), fx1 = std::ceil(maxx);
    narrow(inv.a, u0, 0, su, fx0, fx1);
    narrow(inv.b, v0, 0, sv, fx0, fx1);
    const int run0 = int(std::ceil(fx0 - 1e-4f));
    int x0 = std::max(cx0, run0);
    int x1 = std::min(cx1, int(std::ceil(fx1 - 1e-4f)));
    if (x0 >= x1) continue;

    std::uint8_t* d = target.pixels + std::ptrdiff_t(y) * target.pitch + std::ptrdiff_t(x0) * 4;
#if defined(__SSE2__)
    // The target rows below are the next to be blended: ask for them early, as each one is a
    // short run far from the last and rarely in the cache.
    if (y + 2 < cy1) {
      const char* ahead = reinterpret_cast<const char*>(d + 2 * std::ptrdiff_t(target.pitch));
      _mm_prefetch(ahead, _MM_HINT_T0);
      _mm_prefetch(ahead + 64, _MM_HINT_T0);
    }
#endif
    // Fixed point 16.16 stepping along the row.
    std::int32_t u = std::int32_t((u0 + inv.a * float(run0) - shift) * kOne);
    std::int32_t v = std::int32_t((v0 + inv.b * float(run0) - shift) * kOne);
    u = std::int32_t(std::int64_t(u) + std::int64_t(x0 - run0) * du);
    v = std::int32_t(std::int64_t(v) + std::int64_t(x0 - run0) * dv);
    row(d, tex, iw, x1 - x0, u, v, du, dv, src.w - 1, src.h - 1, modv);
    written += x1 - x0;
  }
  return written;
}

std::int64_t raster_copy(const RasterTarget& target, const Image& img, SDL_Rect src, int x, int y,
                         const std::uint8_t mod[4]) {
  const int x0 = std::max(target.clip_x0, x), x1 = std::min(target.clip_x1, x + src.w);
  const int y0 = std::max(target.clip_y0, y), y1 = std::min(target.clip_y1, y + src.h);
  if (x0 >= x1 || y0 >= y1 || mod[3] == 0) return 0;
  const bool plain = mod[0] == 255 && mod[1] == 255 && mod[2] == 255 && mod[3] == 255;
  const std::uint32_t modv[4] = {mod[0], mod[1], mod[2], mod[3]};
  for (int row = y0; row < y1; ++row) {
    std::uint8_t* d = target.pixels + std::ptrdiff_t(row) * target.pitch + std::ptrdiff_t(x0) * 4;
    const std::uint8_t* s = img.pixel(src.x + x0 - x, src.y + row - y);
    if (plain)
      copy_row<false>(d, s, x1 - x0, modv);
    else
      copy_row<true>(d, s, x1 - x0, modv);
  }
  return std::int64_t(x1 - x0) * (y1 - y0);
}

}  // namespace engine
