// Strips: ribbons along a curve, drawn by the off-screen rasteriser as triangles whose pixels
// know how far they lie from the centre line, so the edges are anti-aliased exactly where the
// ribbon ends however it bends, and handed to SDL's geometry renderer with feathered edges
// where SDL draws the frame.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The wider shader is built where the compiler can target AVX2 for one function and the
// processor is asked at run time; the browser build and other processors keep SSE2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define SALON_STRIP_AVX2 1
#include <immintrin.h>
#else
#define SALON_STRIP_AVX2 0
#endif

#include "engine/render/blend16.h"
#include "engine/render/render_internal.h"

namespace engine {

std::uint64_t Strip::next_serial() {
  static std::atomic<std::uint64_t> n{1};
  return n++;
}

Affine strip_frame(const Affine& world) {
  // The object's place and turn without its scale: a strand stretched to its length keeps the
  // widths its strip asks for.
  float len = std::hypot(world.a, world.b);
  float c = len > 1e-9f ? world.a / len : 1, s = len > 1e-9f ? world.b / len : 0;
  return {c, s, -s, c, world.tx, world.ty};
}

void strip_sections(const Strip& strip, const Affine& to_screen, std::vector<StripSection>& out) {
  out.clear();
  const auto& pts = strip.points;
  const std::size_t n = pts.size();
  if (n < 2) return;
  float scale = std::sqrt(std::fabs(to_screen.a * to_screen.d - to_screen.b * to_screen.c));
  const float ramp = std::max(strip.softness, 0.25f);
  out.reserve(n);
  Vec2 last_normal{1, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const StripPoint& p = pts[i];
    Vec2 c = to_screen.apply(p.position);
    Vec2 ahead = to_screen.apply(pts[std::min(i + 1, n - 1)].position);
    Vec2 behind = to_screen.apply(pts[i > 0 ? i - 1 : 0].position);
    Vec2 t = ahead - behind;
    float tl = t.length();
    // Left of the direction of travel on the screen (y down).
    Vec2 normal = tl > 1e-6f ? Vec2{t.y / tl, -t.x / tl} : last_normal;
    last_normal = normal;
    StripSection s;
    s.centre = c;
    s.normal = normal;
    s.half_width = std::max(0.0f, p.half_width * scale);
    // The outline reaches half the ramp beyond the edge, where coverage falls to nothing.
    s.reach = s.half_width + ramp * 0.5f + 0.25f;
    s.color = p.color;
    s.v = p.v;
    out.push_back(s);
  }
}

SDL_Rect strip_bounds(const std::vector<StripSection>& sections, const SDL_Rect& limit) {
  if (sections.empty()) return {0, 0, 0, 0};
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (const StripSection& s : sections) {
    x0 = std::min(x0, s.centre.x - s.reach);
    x1 = std::max(x1, s.centre.x + s.reach);
    y0 = std::min(y0, s.centre.y - s.reach);
    y1 = std::max(y1, s.centre.y + s.reach);
  }
  int ix0 = std::max(limit.x, int(std::floor(x0)) - 1);
  int iy0 = std::max(limit.y, int(std::floor(y0)) - 1);
  int ix1 = std::min(limit.x + limit.w, int(std::ceil(x1)) + 1);
  int iy1 = std::min(limit.y + limit.h, int(std::ceil(y1)) + 1);
  if (ix1 <= ix0 || iy1 <= iy0) return {0, 0, 0, 0};
  return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

namespace {

// A corner of a triangle and what the pixels interpolate from it: d, the signed distance from
// the centre line, and w, the half width there (both in pixels), decide coverage; u, v pick
// the texel; r, g, b, a multiply it.
constexpr int kAttrs = 8;
struct alignas(16) Corner {
  float attr[kAttrs];  // d, w, u, v, r, g, b, a
  float x, y;
};

Corner corner(const StripSection& s, float side) {
  Corner c;
  // Side -1 is the left (where the normal points), u 0.
  c.x = s.centre.x - s.normal.x * s.reach * side;
  c.y = s.centre.y - s.normal.y * s.reach * side;
  float w = std::max(s.half_width, 1e-3f);
  c.attr[0] = s.reach * side;
  c.attr[1] = s.half_width;
  c.attr[2] = 0.5f + 0.5f * side * s.reach / w;
  c.attr[3] = s.v;
  c.attr[4] = s.color.r;
  c.attr[5] = s.color.g;
  c.attr[6] = s.color.b;
  c.attr[7] = s.color.a;
  return c;
}

struct Texels {
  const std::uint8_t* px = nullptr;  // premultiplied RGBA; null: plain white
  int w = 1, h = 1;
};

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct Span {
  std::uint8_t* d;  // the first target pixel
  int count;
  int first;         // pixels of the row's run left of d (cut off by the clip)
  int whole;         // pixels of the row's run, clip or not
  int room;          // pixels from d to the end of the target's row
  float at[kAttrs];  // attributes at the centre of the run's first pixel
  const float* dx;   // their change a pixel to the right
};

#if defined(__SSE2__)
using blend16::mul255;
using blend16::over16;

// The shader's float-to-integer conversions, of small values from 0 up (coverage, texel
// places and fractions). The browser's SSE2 emulates both a lane at a time through lrint;
// wasm SIMD truncates natively, and adding and taking away 2^23 rounds to the nearest integer,
// ties to even, as _mm_cvtps_epi32 does: the same integers, for values below 2^22.
inline __m128i round_small(__m128 x) {
#if defined(__EMSCRIPTEN__)
  const __m128 magic = _mm_set1_ps(8388608.0f);
  return (__m128i)wasm_i32x4_trunc_sat_f32x4((v128_t)_mm_sub_ps(_mm_add_ps(x, magic), magic));
#else
  return _mm_cvtps_epi32(x);
#endif
}

inline __m128i truncate_small(__m128 x) {
#if defined(__EMSCRIPTEN__)
  return (__m128i)wasm_i32x4_trunc_sat_f32x4((v128_t)x);
#else
  return _mm_cvttps_epi32(x);
#endif
}
#endif

// Blends one run of pixels of a triangle over the target.
void shade_span(const Span& s, const Texels& tex, float inv_ramp) {
  const float tw = float(tex.w), th = float(tex.h);
  const int umax = tex.w - 1, vmax = tex.h - 1;
  std::uint8_t* d = s.d;
  int i = 0;
  // Colour and the texture row change along the strip, hardly across it: a run takes them
  // from the middle of the whole run, so a clip that cuts it gives the same pixels.
  const float mid = float(s.whole - 1) * 0.5f;
  float col[4];
  for (int k = 0; k < 4; ++k) col[k] = std::clamp(s.at[4 + k] + s.dx[4 + k] * mid, 0.0f, 1.0f);
  const int row_index = int(std::clamp((s.at[3] + s.dx[3] * mid) * th, 0.0f, float(vmax)));
  const std::uint8_t* row = tex.px ? tex.px + std::ptrdiff_t(row_index) * tex.w * 4 : nullptr;
#if defined(__SSE2__)
  const __m128 lane = _mm_setr_ps(0, 1, 2, 3);
  const __m128 d0 = _mm_set1_ps(s.at[0]), dd = _mm_set1_ps(s.dx[0]);
  const __m128 w0 = _mm_set1_ps(s.at[1]), dw = _mm_set1_ps(s.dx[1]);
  const __m128 u0 = _mm_set1_ps(s.at[2] * tw - 0.5f), du = _mm_set1_ps(s.dx[2] * tw);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f), inv = _mm_set1_ps(inv_ramp);
  const __m128 k255 = _mm_set1_ps(255.0f), k128 = _mm_set1_ps(128.0f);
  const __m128i zi = _mm_setzero_si128();
  const __m128 u_top = _mm_set1_ps(float(umax));
  // The run's colour, premultiplied, for two pixels in 16-bit lanes.
  const float ca = col[3] * 255.0f;
  const short cr = short(col[0] * ca + 0.5f), cg = short(col[1] * ca + 0.5f),
              cb = short(col[2] * ca + 0.5f), cal = short(ca + 0.5f);
  const __m128i colour = _mm_setr_epi16(cr, cg, cb, cal, cr, cg, cb, cal);
  const __m128i white = _mm_set1_epi16(255), k255i = _mm_set1_epi32(255);
  const bool opaque = cal == 255;
  // A texture one texel wide has nothing to filter between.
  const bool nearest = std::fabs(s.dx[2] * tw) >= 1.2f || tex.w < 2;
  for (; i < s.count; i += 4, d += 16) {
    const int n = std::min(4, s.count - i);
    // Each pixel's values from the run's start, never accumulated: a clip that cuts the run
    // elsewhere gives the same pixels.
    __m128 at = _mm_add_ps(_mm_set1_ps(float(s.first + i)), lane);
    __m128 dist = _mm_andnot_ps(sign, _mm_add_ps(d0, _mm_mul_ps(at, dd)));
    __m128 w = _mm_add_ps(w0, _mm_mul_ps(at, dw));
    // Coverage from the distance to the edge.
    __m128 cov = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(w, dist), inv), half);
    cov = _mm_min_ps(_mm_max_ps(cov, zero), one);
    int any = _mm_movemask_ps(_mm_cmpgt_ps(cov, zero));
    if (n < 4) any &= (1 << n) - 1;
    if (!any) continue;
    __m128i mod_lo = colour, mod_hi = colour;
    const bool whole_cover = !_mm_movemask_ps(_mm_cmplt_ps(cov, one));
    if (!whole_cover) {
      // Coverage 0..255, each pixel's in its four channels: the first two pixels in c_lo.
      __m128i c = round_small(_mm_mul_ps(cov, k255));
      c = _mm_packs_epi32(c, c);
      c = _mm_unpacklo_epi16(c, c);
      mod_lo = mul255(colour, _mm_unpacklo_epi32(c, c));
      mod_hi = mul255(colour, _mm_unpackhi_epi32(c, c));
    }
    __m128i tex_lo = white, tex_hi = white;
    bool opaque_tex = true;  // every texel of the group has alpha 255
    if (row && nearest) {
      // The nearest texel where a pixel spans a texel or more: nothing to filter.
      __m128 tu = _mm_min_ps(_mm_max_ps(_mm_add_ps(u0, _mm_mul_ps(at, du)), zero), u_top);
      alignas(16) std::int32_t iu[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(iu), round_small(tu));
      __m128i a0 = _mm_setr_epi32(int(load32(row + iu[0] * 4)), int(load32(row + iu[1] * 4)),
                                  int(load32(row + iu[2] * 4)), int(load32(row + iu[3] * 4)));
      opaque_tex = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(a0, 24), k255i)) == 0xffff;
      tex_lo = _mm_unpacklo_epi8(a0, zi);
      tex_hi = _mm_unpackhi_epi8(a0, zi);
    } else if (row) {
      // Linear across, with a 7-bit fraction.
      __m128 tu = _mm_min_ps(_mm_max_ps(_mm_add_ps(u0, _mm_mul_ps(at, du)), zero), u_top);
      __m128i ti = truncate_small(tu);
      __m128i f = round_small(_mm_mul_ps(_mm_sub_ps(tu, _mm_cvtepi32_ps(ti)), k128));
      // Each pixel's texel and the next in one load: at the last texel, the one before it and
      // the whole of the step to it (a step of 128/128 lands on it exactly).
      const __m128i last = _mm_cmpgt_epi32(ti, _mm_set1_epi32(umax - 1));
      ti = _mm_sub_epi32(ti, _mm_and_si128(last, _mm_set1_epi32(1)));
      f = _mm_or_si128(_mm_andnot_si128(last, f), _mm_and_si128(last, _mm_set1_epi32(128)));
      alignas(16) std::int32_t iu[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(iu), ti);
      auto pair = [&](int k) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + iu[k] * 4));
      };
      __m128i x01 = _mm_unpacklo_epi32(pair(0), pair(1));  // t0 of 0, 1 then t1 of 0, 1
      __m128i x23 = _mm_unpacklo_epi32(pair(2), pair(3));
      __m128i a0 = _mm_unpacklo_epi64(x01, x23), a1 = _mm_unpackhi_epi64(x01, x23);
      opaque_tex = _mm_movemask_epi8(
                       _mm_cmpeq_epi32(_mm_srli_epi32(_mm_and_si128(a0, a1), 24), k255i)) == 0xffff;
      __m128i ff = _mm_packs_epi32(f, f);
      ff = _mm_unpacklo_epi16(ff, ff);
      __m128i f_lo = _mm_unpacklo_epi32(ff, ff), f_hi = _mm_unpackhi_epi32(ff, ff);
      __m128i l0 = _mm_unpacklo_epi8(a0, zi), h0 = _mm_unpackhi_epi8(a0, zi);
      __m128i l1 = _mm_unpacklo_epi8(a1, zi), h1 = _mm_unpackhi_epi8(a1, zi);
      tex_lo = _mm_add_epi16(l0, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(l1, l0), f_lo), 7));
      tex_hi = _mm_add_epi16(h0, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(h1, h0), f_hi), 7));
    }
    if (n == 4 && whole_cover && opaque && opaque_tex) {
      // Opaque all through: source-over leaves nothing of the target, so it is not read.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                       _mm_packus_epi16(mul255(tex_lo, mod_lo), mul255(tex_hi, mod_hi)));
      continue;
    }
    // A short last group still reads and writes four pixels where the row has them, putting
    // back the ones past the run as they were.
    const bool whole = s.room - i >= 4;
    alignas(16) std::uint8_t buf[16];
    if (!whole) std::memcpy(buf, d, std::size_t(n) * 4);
    __m128i dst = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(d))
                        : _mm_load_si128(reinterpret_cast<const __m128i*>(buf));
    __m128i lo = over16(mul255(tex_lo, mod_lo), _mm_unpacklo_epi8(dst, zi));
    __m128i hi = over16(mul255(tex_hi, mod_hi), _mm_unpackhi_epi8(dst, zi));
    __m128i out = _mm_packus_epi16(lo, hi);
    if (n < 4) {
      static const std::int32_t keep[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
      __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 4 - n));
      out = _mm_or_si128(_mm_and_si128(m, out), _mm_andnot_si128(m, dst));
    }
    if (whole) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(buf), out);
      std::memcpy(d, buf, std::size_t(n) * 4);
    }
  }
#else
  for (; i < s.count; ++i, d += 4) {
    float x = float(s.first + i);
    float dist = std::fabs(s.at[0] + s.dx[0] * x), w = s.at[1] + s.dx[1] * x;
    float cov = std::clamp((w - dist) * inv_ramp + 0.5f, 0.0f, 1.0f);
    if (cov <= 0) continue;
    float texel[4] = {255, 255, 255, 255};
    if (row) {
      float tu = std::clamp((s.at[2] + s.dx[2] * x) * tw - 0.5f, 0.0f, float(umax));
      int t0 = int(tu), t1 = std::min(t0 + 1, umax);
      float f = tu - float(t0);
      for (int c = 0; c < 4; ++c)
        texel[c] = row[t0 * 4 + c] + (row[t1 * 4 + c] - row[t0 * 4 + c]) * f;
    }
    float alpha = cov * col[3];
    float mod[4] = {col[0] * alpha, col[1] * alpha, col[2] * alpha, alpha};
    float sa = texel[3] * mod[3] / 255.0f;
    for (int c = 0; c < 4; ++c) {
      float v = texel[c] * mod[c] + d[c] * (1 - sa);
      d[c] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  }
#endif
}

#if SALON_STRIP_AVX2
// shade_span eight pixels at a time, with AVX2 where the processor has it. Every pixel goes
// through the same operations in the same order as in shade_span, so both write the same bytes;
// only how many pixels share an instruction differs. In 16-bit lanes a register holds pixels
// 0, 1, 4, 5 ("lo") or 2, 3, 6, 7 ("hi"): AVX2 unpacks and packs within each half.
namespace wide {

__attribute__((target("avx2"))) inline __m256i mul255(__m256i x, __m256i m) {
  x = _mm256_mullo_epi16(x, m);
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(short(0x8081))), 7);
}

__attribute__((target("avx2"))) inline __m256i over16(__m256i s16, __m256i d16) {
  __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xff), 0xff);
  return _mm256_add_epi16(s16, mul255(d16, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
}

// Eight 32-bit values, one a pixel, each spread over its pixel's four 16-bit channels.
__attribute__((target("avx2"))) inline void spread(__m256i v, __m256i& lo, __m256i& hi) {
  v = _mm256_packs_epi32(v, v);
  v = _mm256_unpacklo_epi16(v, v);
  lo = _mm256_unpacklo_epi32(v, v);
  hi = _mm256_unpackhi_epi32(v, v);
}

__attribute__((target("avx2"))) void shade_span(const Span& s, const Texels& tex, float inv_ramp) {
  const float tw = float(tex.w), th = float(tex.h);
  const int umax = tex.w - 1, vmax = tex.h - 1;
  std::uint8_t* d = s.d;
  const float mid = float(s.whole - 1) * 0.5f;
  float col[4];
  for (int k = 0; k < 4; ++k) col[k] = std::clamp(s.at[4 + k] + s.dx[4 + k] * mid, 0.0f, 1.0f);
  const int row_index = int(std::clamp((s.at[3] + s.dx[3] * mid) * th, 0.0f, float(vmax)));
  const std::uint8_t* row = tex.px ? tex.px + std::ptrdiff_t(row_index) * tex.w * 4 : nullptr;
  const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 d0 = _mm256_set1_ps(s.at[0]), dd = _mm256_set1_ps(s.dx[0]);
  const __m256 w0 = _mm256_set1_ps(s.at[1]), dw = _mm256_set1_ps(s.dx[1]);
  const __m256 u0 = _mm256_set1_ps(s.at[2] * tw - 0.5f), du = _mm256_set1_ps(s.dx[2] * tw);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), half = _mm256_set1_ps(0.5f);
  const __m256 sign = _mm256_set1_ps(-0.0f), inv = _mm256_set1_ps(inv_ramp);
  const __m256 k255 = _mm256_set1_ps(255.0f), k128 = _mm256_set1_ps(128.0f);
  const __m256i zi = _mm256_setzero_si256();
  const __m256 u_top = _mm256_set1_ps(float(umax));
  const float ca = col[3] * 255.0f;
  const short cr = short(col[0] * ca + 0.5f), cg = short(col[1] * ca + 0.5f),
              cb = short(col[2] * ca + 0.5f), cal = short(ca + 0.5f);
  const __m256i colour =
      _mm256_setr_epi16(cr, cg, cb, cal, cr, cg, cb, cal, cr, cg, cb, cal, cr, cg, cb, cal);
  const __m256i white = _mm256_set1_epi16(255), k255i = _mm256_set1_epi32(255);
  const bool opaque = cal == 255;
  const bool nearest = std::fabs(s.dx[2] * tw) >= 1.2f || tex.w < 2;
  const int* texels = reinterpret_cast<const int*>(row);
  for (int i = 0; i < s.count; i += 8, d += 32) {
    const int n = std::min(8, s.count - i);
    __m256 at = _mm256_add_ps(_mm256_set1_ps(float(s.first + i)), lane);
    __m256 dist = _mm256_andnot_ps(sign, _mm256_add_ps(d0, _mm256_mul_ps(at, dd)));
    __m256 w = _mm256_add_ps(w0, _mm256_mul_ps(at, dw));
    __m256 cov = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(w, dist), inv), half);
    cov = _mm256_min_ps(_mm256_max_ps(cov, zero), one);
    int any = _mm256_movemask_ps(_mm256_cmp_ps(cov, zero, _CMP_GT_OQ));
    if (n < 8) any &= (1 << n) - 1;
    if (!any) continue;
    __m256i mod_lo = colour, mod_hi = colour;
    const bool whole_cover = !_mm256_movemask_ps(_mm256_cmp_ps(cov, one, _CMP_LT_OQ));
    if (!whole_cover) {
      __m256i c_lo, c_hi;
      spread(_mm256_cvtps_epi32(_mm256_mul_ps(cov, k255)), c_lo, c_hi);
      mod_lo = mul255(colour, c_lo);
      mod_hi = mul255(colour, c_hi);
    }
    __m256i tex_lo = white, tex_hi = white;
    bool opaque_tex = true;
    if (row && nearest) {
      __m256 tu =
          _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(u0, _mm256_mul_ps(at, du)), zero), u_top);
      alignas(32) std::int32_t iu[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(iu), _mm256_cvtps_epi32(tu));
      // Scalar loads: a gather instruction is slower on many processors.
      __m256i a0 = _mm256_setr_epi32(texels[iu[0]], texels[iu[1]], texels[iu[2]], texels[iu[3]],
                                     texels[iu[4]], texels[iu[5]], texels[iu[6]], texels[iu[7]]);
      opaque_tex = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(a0, 24), k255i)) == -1;
      tex_lo = _mm256_unpacklo_epi8(a0, zi);
      tex_hi = _mm256_unpackhi_epi8(a0, zi);
    } else if (row) {
      __m256 tu =
          _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(u0, _mm256_mul_ps(at, du)), zero), u_top);
      __m256i ti = _mm256_cvttps_epi32(tu);
      __m256i f =
          _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(tu, _mm256_cvtepi32_ps(ti)), k128));
      const __m256i last = _mm256_cmpgt_epi32(ti, _mm256_set1_epi32(umax - 1));
      ti = _mm256_sub_epi32(ti, _mm256_and_si256(last, _mm256_set1_epi32(1)));
      f = _mm256_or_si256(_mm256_andnot_si256(last, f),
                          _mm256_and_si256(last, _mm256_set1_epi32(128)));
      alignas(32) std::int32_t iu[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(iu), ti);
      // Each pixel's texel and the next in one load, as shade_span does, four pixels a half.
      auto pair = [&](int k) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + iu[k]));
      };
      __m128i x01 = _mm_unpacklo_epi32(pair(0), pair(1)),
              x23 = _mm_unpacklo_epi32(pair(2), pair(3));
      __m128i x45 = _mm_unpacklo_epi32(pair(4), pair(5)),
              x67 = _mm_unpacklo_epi32(pair(6), pair(7));
      __m256i a0 = _mm256_set_m128i(_mm_unpacklo_epi64(x45, x67), _mm_unpacklo_epi64(x01, x23));
      __m256i a1 = _mm256_set_m128i(_mm_unpackhi_epi64(x45, x67), _mm_unpackhi_epi64(x01, x23));
      opaque_tex = _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                       _mm256_srli_epi32(_mm256_and_si256(a0, a1), 24), k255i)) == -1;
      __m256i f_lo, f_hi;
      spread(f, f_lo, f_hi);
      __m256i l0 = _mm256_unpacklo_epi8(a0, zi), h0 = _mm256_unpackhi_epi8(a0, zi);
      __m256i l1 = _mm256_unpacklo_epi8(a1, zi), h1 = _mm256_unpackhi_epi8(a1, zi);
      tex_lo = _mm256_add_epi16(
          l0, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(l1, l0), f_lo), 7));
      tex_hi = _mm256_add_epi16(
          h0, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(h1, h0), f_hi), 7));
    }
    if (n == 8 && whole_cover && opaque && opaque_tex) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                          _mm256_packus_epi16(mul255(tex_lo, mod_lo), mul255(tex_hi, mod_hi)));
      continue;
    }
    const bool whole = s.room - i >= 8;
    alignas(32) std::uint8_t buf[32];
    if (!whole) std::memcpy(buf, d, std::size_t(n) * 4);
    __m256i dst = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))
                        : _mm256_load_si256(reinterpret_cast<const __m256i*>(buf));
    __m256i lo = over16(mul255(tex_lo, mod_lo), _mm256_unpacklo_epi8(dst, zi));
    __m256i hi = over16(mul255(tex_hi, mod_hi), _mm256_unpackhi_epi8(dst, zi));
    __m256i out = _mm256_packus_epi16(lo, hi);
    if (n < 8) {
      static const std::int32_t keep[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
      __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 8 - n));
      out = _mm256_blendv_epi8(dst, out, m);
    }
    if (whole) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(buf), out);
      std::memcpy(d, buf, std::size_t(n) * 4);
    }
  }
}

}  // namespace wide
#endif

using Shader = void (*)(const Span&, const Texels&, float);

Shader pick_shader(bool wide) {
#if SALON_STRIP_AVX2
  // This runs before main as well, where the processor's features are not read yet.
  __builtin_cpu_init();
  if (wide && __builtin_cpu_supports("avx2")) return wide::shade_span;
#endif
  (void)wide;
  return shade_span;
}

Shader shade = pick_shader(true);

// An edge of a quad, from its upper end down. Both quads that share an edge work its crossings
// and the values there out from the same numbers, so their pixels meet without a gap or an
// overlap and without a step in colour.
struct Edge {
  const Corner* top;
  const Corner* bottom;
  float slope;  // change of x a row down
  float inv_h;  // 1 / height
};

inline Edge edge_of(const Corner& p, const Corner& q) {
  const bool p_first = p.y < q.y || (p.y == q.y && p.x < q.x);
  Edge e;
  e.top = p_first ? &p : &q;
  e.bottom = p_first ? &q : &p;
  float h = e.bottom->y - e.top->y;
  e.slope = h > 0 ? (e.bottom->x - e.top->x) / h : 0;
  e.inv_h = h > 0 ? 1 / h : 0;
  return e;
}

// Draws the quad between two cross sections (left and right corners of each) row by row: each
// row's run goes from where it crosses the outline on the left to where it leaves it on the
// right, its values interpolated along those edges and then across.
std::int64_t raster_quad(const RasterTarget& t, const Texels& tex, float inv_ramp, const Corner& l0,
                         const Corner& r0, const Corner& r1, const Corner& l1) {
  const Edge e[4] = {edge_of(l0, r0), edge_of(r0, r1), edge_of(r1, l1), edge_of(l1, l0)};
  float ymin = std::min({l0.y, r0.y, r1.y, l1.y}), ymax = std::max({l0.y, r0.y, r1.y, l1.y});
  // Rows whose pixel centres lie in [ymin, ymax).
  int y0 = std::max(t.clip_y0, int(std::ceil(ymin - 0.5f)));
  int y1 = std::min(t.clip_y1, int(std::ceil(ymax - 0.5f)));
  std::int64_t written = 0;
  Span s;
  float step[kAttrs];
  s.dx = step;
  for (int y = y0; y < y1; ++y) {
    float yc = float(y) + 0.5f;
    // The leftmost and rightmost crossings (a quad folded by a sharp bend may have four).
    const Edge* lo_e = nullptr;
    const Edge* hi_e = nullptr;
    float lo_x = 0, hi_x = 0;
    for (const Edge& g : e) {
      if (!(yc >= g.top->y && yc < g.bottom->y)) continue;
      float x = g.top->x + (yc - g.top->y) * g.slope;
      if (!lo_e || x < lo_x) lo_e = &g, lo_x = x;
      if (!hi_e || x > hi_x) hi_e = &g, hi_x = x;
    }
    if (!lo_e || lo_e == hi_e) continue;
    // Pixels whose centres lie in [lo_x, hi_x).
    const int run0 = int(std::ceil(lo_x - 0.5f)), run1 = int(std::ceil(hi_x - 0.5f));
    int x0 = std::max(t.clip_x0, run0);
    int x1 = std::min(t.clip_x1, run1);
    if (x0 >= x1) continue;
    float fl = (yc - lo_e->top->y) * lo_e->inv_h, fh = (yc - hi_e->top->y) * hi_e->inv_h;
    float inv_w = hi_x > lo_x ? 1 / (hi_x - lo_x) : 0;
    float off = float(run0) + 0.5f - lo_x;
#if defined(__SSE2__)
    {
      const __m128 vfl = _mm_set1_ps(fl), vfh = _mm_set1_ps(fh), vw = _mm_set1_ps(inv_w);
      const __m128 voff = _mm_set1_ps(off);
      for (int k = 0; k < kAttrs; k += 4) {
        __m128 lt = _mm_load_ps(lo_e->top->attr + k), lb = _mm_load_ps(lo_e->bottom->attr + k);
        __m128 ht = _mm_load_ps(hi_e->top->attr + k), hb = _mm_load_ps(hi_e->bottom->attr + k);
        __m128 a = _mm_add_ps(lt, _mm_mul_ps(_mm_sub_ps(lb, lt), vfl));
        __m128 b = _mm_add_ps(ht, _mm_mul_ps(_mm_sub_ps(hb, ht), vfh));
        __m128 st = _mm_mul_ps(_mm_sub_ps(b, a), vw);
        _mm_storeu_ps(step + k, st);
        _mm_storeu_ps(s.at + k, _mm_add_ps(a, _mm_mul_ps(st, voff)));
      }
    }
#else
    for (int k = 0; k < kAttrs; ++k) {
      float a = lo_e->top->attr[k] + (lo_e->bottom->attr[k] - lo_e->top->attr[k]) * fl;
      float b = hi_e->top->attr[k] + (hi_e->bottom->attr[k] - hi_e->top->attr[k]) * fh;
      step[k] = (b - a) * inv_w;
      s.at[k] = a + step[k] * off;
    }
#endif
    s.d = t.pixels + std::ptrdiff_t(y) * t.pitch + std::ptrdiff_t(x0) * 4;
#if defined(__SSE2__)
    // The rows below are the next to be blended and rarely in the cache: ask for them early.
    if (y + 2 < y1) {
      const char* ahead = reinterpret_cast<const char*>(s.d + 2 * std::ptrdiff_t(t.pitch));
      _mm_prefetch(ahead, _MM_HINT_T0);
      _mm_prefetch(ahead + 64, _MM_HINT_T0);
    }
#endif
    s.count = x1 - x0;
    s.first = x0 - run0;
    s.whole = run1 - run0;
    s.room = (t.row_pixels > 0 ? t.row_pixels : t.clip_x1) - x0;
    shade(s, tex, inv_ramp);
    written += s.count;
  }
  return written;
}

}  // namespace

bool use_wide_strip_shader(bool on) {
  shade = pick_shader(on);
  return shade != pick_shader(false);
}

std::int64_t raster_strip(const RasterTarget& target, const Image* premultiplied_texture,
                          const std::vector<StripSection>& sections, float softness) {
  if (sections.size() < 2) return 0;
  Texels tex;
  if (premultiplied_texture && !premultiplied_texture->empty()) {
    tex.px = premultiplied_texture->rgba.data();
    tex.w = premultiplied_texture->width;
    tex.h = premultiplied_texture->height;
  }
  const float inv_ramp = 1.0f / std::max(softness, 0.25f);
  std::int64_t written = 0;
  Corner l0 = corner(sections[0], -1), r0 = corner(sections[0], 1);
  for (std::size_t i = 1; i < sections.size(); ++i) {
    Corner l1 = corner(sections[i], -1), r1 = corner(sections[i], 1);
    written += raster_quad(target, tex, inv_ramp, l0, r0, r1, l1);
    l0 = l1;
    r0 = r1;
  }
  return written;
}

void strip_geometry(const std::vector<StripSection>& sections, float softness,
                    std::vector<SDL_Vertex>& vertices, std::vector<int>& indices) {
  vertices.clear();
  indices.clear();
  if (sections.size() < 2) return;
  const float ramp = std::max(softness, 0.25f);
  auto byte = [](float f) { return Uint8(std::lround(clamp01(f) * 255.0f)); };
  // Four vertices a section: the outer edges, where the ramp has faded to nothing, and the
  // inner ones, where it is whole.
  for (const StripSection& s : sections) {
    float outer = s.half_width + ramp * 0.5f;
    float inner = std::max(0.0f, s.half_width - ramp * 0.5f);
    SDL_Color solid{byte(s.color.r), byte(s.color.g), byte(s.color.b), byte(s.color.a)};
    // Narrower than the ramp, the strip never reaches full coverage.
    if (s.half_width < ramp * 0.5f) solid.a = byte(s.color.a * (s.half_width / ramp + 0.5f));
    SDL_Color clear = solid;
    clear.a = 0;
    const float offs[4] = {-outer, -inner, inner, outer};
    for (int k = 0; k < 4; ++k) {
      SDL_Vertex v;
      v.position = {s.centre.x - s.normal.x * offs[k], s.centre.y - s.normal.y * offs[k]};
      v.color = k == 0 || k == 3 ? clear : solid;
      float w = std::max(outer, 1e-3f);
      v.tex_coord = {0.5f + 0.5f * offs[k] / w, clamp01(s.v)};
      vertices.push_back(v);
    }
  }
  for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
    int a = int(i * 4), b = int((i + 1) * 4);
    for (int k = 0; k < 3; ++k) {
      int q[4] = {a + k, a + k + 1, b + k + 1, b + k};
      indices.insert(indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    }
  }
}

}  // namespace engine
