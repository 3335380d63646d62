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
struct Corner {
  float x, y;
  float attr[kAttrs];  // d, w, u, v, r, g, b, a
};

Corner corner(const StripSection& s, float side) {
  Corner c;
  c.x = s.centre.x + s.normal.x * s.reach * side;
  c.y = s.centre.y + s.normal.y * s.reach * side;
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
  float at[kAttrs];  // attributes at the centre of the first pixel
  const float* dx;   // their change a pixel to the right
};

// Blends one run of pixels of a triangle over the target.
void shade_span(const Span& s, const Texels& tex, float inv_ramp) {
  const float tw = float(tex.w), th = float(tex.h);
  const int umax = tex.w - 1, vmax = tex.h - 1;
  std::uint8_t* d = s.d;
  int i = 0;
#if defined(__SSE2__)
  const __m128 lane = _mm_setr_ps(0, 1, 2, 3);
  __m128 a[kAttrs], step[kAttrs];
  for (int k = 0; k < kAttrs; ++k) {
    a[k] = _mm_add_ps(_mm_set1_ps(s.at[k]), _mm_mul_ps(lane, _mm_set1_ps(s.dx[k])));
    step[k] = _mm_set1_ps(4 * s.dx[k]);
  }
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f), inv = _mm_set1_ps(inv_ramp);
  const __m128 k255 = _mm_set1_ps(1.0f / 255.0f);
  const __m128i zi = _mm_setzero_si128();
  for (; i < s.count; i += 4, d += 16) {
    const int n = std::min(4, s.count - i);
    // Coverage from the distance to the edge, times the colour's alpha.
    __m128 dist = _mm_andnot_ps(sign, a[0]);
    __m128 cov = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(a[1], dist), inv), half);
    cov = _mm_min_ps(_mm_max_ps(cov, zero), one);
    __m128 alpha = _mm_mul_ps(cov, _mm_min_ps(_mm_max_ps(a[7], zero), one));
    int any = _mm_movemask_ps(_mm_cmpgt_ps(alpha, zero));
    if (n < 4) any &= (1 << n) - 1;
    if (any) {
      // The modulation of each pixel, channels in a row: (r a, g a, b a, a).
      __m128 mr = _mm_mul_ps(_mm_min_ps(_mm_max_ps(a[4], zero), one), alpha);
      __m128 mg = _mm_mul_ps(_mm_min_ps(_mm_max_ps(a[5], zero), one), alpha);
      __m128 mb = _mm_mul_ps(_mm_min_ps(_mm_max_ps(a[6], zero), one), alpha);
      __m128 ma = alpha;
      _MM_TRANSPOSE4_PS(mr, mg, mb, ma);
      __m128 mod[4] = {mr, mg, mb, ma};
      // Texel coordinates: linear across, nearest along.
      alignas(16) float fu[4];
      alignas(16) std::int32_t iu[4], iv[4];
      if (tex.px) {
        __m128 tu = _mm_sub_ps(_mm_mul_ps(a[2], _mm_set1_ps(tw)), half);
        tu = _mm_min_ps(_mm_max_ps(tu, zero), _mm_set1_ps(float(umax)));
        __m128i ti = _mm_cvttps_epi32(tu);
        _mm_store_ps(fu, _mm_sub_ps(tu, _mm_cvtepi32_ps(ti)));
        _mm_store_si128(reinterpret_cast<__m128i*>(iu), ti);
        __m128 tv = _mm_mul_ps(a[3], _mm_set1_ps(th));
        tv = _mm_min_ps(_mm_max_ps(tv, zero), _mm_set1_ps(float(vmax)));
        _mm_store_si128(reinterpret_cast<__m128i*>(iv), _mm_cvttps_epi32(tv));
      }
      alignas(16) std::uint8_t buf[16];
      std::memcpy(buf, d, std::size_t(n) * 4);
      __m128i dst = _mm_load_si128(reinterpret_cast<const __m128i*>(buf));
      __m128i d16[2] = {_mm_unpacklo_epi8(dst, zi), _mm_unpackhi_epi8(dst, zi)};
      __m128 out[4];
      for (int k = 0; k < 4; ++k) {
        __m128 texel;
        if (tex.px) {
          const std::uint8_t* row = tex.px + std::ptrdiff_t(iv[k]) * tex.w * 4;
          int u0 = iu[k], u1 = std::min(u0 + 1, umax);
          __m128 t0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(
              _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(row + u0 * 4))), zi), zi));
          __m128 t1 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(
              _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(load32(row + u1 * 4))), zi), zi));
          texel = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), _mm_set1_ps(fu[k])));
        } else {
          texel = _mm_set1_ps(255);
        }
        __m128 src = _mm_mul_ps(texel, mod[k]);
        __m128 sa = _mm_shuffle_ps(src, src, 0xff);
        __m128i dk =
            k & 1 ? _mm_unpackhi_epi16(d16[k >> 1], zi) : _mm_unpacklo_epi16(d16[k >> 1], zi);
        __m128 df = _mm_cvtepi32_ps(dk);
        out[k] = _mm_add_ps(src, _mm_mul_ps(df, _mm_sub_ps(one, _mm_mul_ps(sa, k255))));
      }
      __m128i lo = _mm_packs_epi32(_mm_cvtps_epi32(out[0]), _mm_cvtps_epi32(out[1]));
      __m128i hi = _mm_packs_epi32(_mm_cvtps_epi32(out[2]), _mm_cvtps_epi32(out[3]));
      _mm_store_si128(reinterpret_cast<__m128i*>(buf), _mm_packus_epi16(lo, hi));
      std::memcpy(d, buf, std::size_t(n) * 4);
    }
    for (int k = 0; k < kAttrs; ++k) a[k] = _mm_add_ps(a[k], step[k]);
  }
#else
  float at[kAttrs];
  std::memcpy(at, s.at, sizeof at);
  for (; i < s.count; ++i, d += 4) {
    float cov = std::clamp((at[1] - std::fabs(at[0])) * inv_ramp + 0.5f, 0.0f, 1.0f);
    float alpha = cov * std::clamp(at[7], 0.0f, 1.0f);
    if (alpha > 0) {
      float texel[4] = {255, 255, 255, 255};
      if (tex.px) {
        float tu = std::clamp(at[2] * tw - 0.5f, 0.0f, float(umax));
        int u0 = int(tu), u1 = std::min(u0 + 1, umax);
        float f = tu - float(u0);
        int v0 = int(std::clamp(at[3] * th, 0.0f, float(vmax)));
        const std::uint8_t* row = tex.px + std::ptrdiff_t(v0) * tex.w * 4;
        for (int c = 0; c < 4; ++c)
          texel[c] = row[u0 * 4 + c] + (row[u1 * 4 + c] - row[u0 * 4 + c]) * f;
      }
      float mod[4] = {std::clamp(at[4], 0.0f, 1.0f) * alpha, std::clamp(at[5], 0.0f, 1.0f) * alpha,
                      std::clamp(at[6], 0.0f, 1.0f) * alpha, alpha};
      float sa = texel[3] * mod[3] / 255.0f;
      for (int c = 0; c < 4; ++c) {
        float v = texel[c] * mod[c] + d[c] * (1 - sa);
        d[c] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
    }
    for (int k = 0; k < kAttrs; ++k) at[k] += s.dx[k];
  }
#endif
}

// The x where an edge crosses the horizontal line y, worked out the same way for both
// triangles that share the edge, so that their pixels meet without a gap or an overlap.
inline float cross_x(const Corner& p, const Corner& q, float y) {
  const Corner& top = p.y < q.y || (p.y == q.y && p.x < q.x) ? p : q;
  const Corner& bot = &top == &p ? q : p;
  return top.x + (y - top.y) * ((bot.x - top.x) / (bot.y - top.y));
}

std::int64_t raster_triangle(const RasterTarget& t, const Texels& tex, float inv_ramp,
                             const Corner& A, const Corner& B, const Corner& C) {
  float det = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
  if (std::fabs(det) < 1e-6f) return 0;
  float dx[kAttrs], dy[kAttrs];
  for (int k = 0; k < kAttrs; ++k) {
    float f1 = B.attr[k] - A.attr[k], f2 = C.attr[k] - A.attr[k];
    dx[k] = (f1 * (C.y - A.y) - f2 * (B.y - A.y)) / det;
    dy[k] = (f2 * (B.x - A.x) - f1 * (C.x - A.x)) / det;
  }
  float ymin = std::min({A.y, B.y, C.y}), ymax = std::max({A.y, B.y, C.y});
  // Rows whose pixel centres lie in [ymin, ymax).
  int y0 = std::max(t.clip_y0, int(std::ceil(ymin - 0.5f)));
  int y1 = std::min(t.clip_y1, int(std::ceil(ymax - 0.5f)));
  const Corner* e[3][2] = {{&A, &B}, {&B, &C}, {&C, &A}};
  std::int64_t written = 0;
  for (int y = y0; y < y1; ++y) {
    float yc = float(y) + 0.5f;
    float xs[2];
    int found = 0;
    for (auto& edge : e) {
      const Corner &p = *edge[0], &q = *edge[1];
      float lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
      if (!(yc >= lo && yc < hi)) continue;
      if (found < 2) xs[found] = cross_x(p, q, yc);
      ++found;
    }
    if (found != 2) continue;
    if (xs[0] > xs[1]) std::swap(xs[0], xs[1]);
    // Pixels whose centres lie in [xs0, xs1).
    int x0 = std::max(t.clip_x0, int(std::ceil(xs[0] - 0.5f)));
    int x1 = std::min(t.clip_x1, int(std::ceil(xs[1] - 0.5f)));
    if (x0 >= x1) continue;
    Span s;
    s.d = t.pixels + std::ptrdiff_t(y) * t.pitch + std::ptrdiff_t(x0) * 4;
    s.count = x1 - x0;
    float px = float(x0) + 0.5f - A.x, py = yc - A.y;
    for (int k = 0; k < kAttrs; ++k) s.at[k] = A.attr[k] + dx[k] * px + dy[k] * py;
    s.dx = dx;
    shade_span(s, tex, inv_ramp);
    written += s.count;
  }
  return written;
}

}  // namespace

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
    written += raster_triangle(target, tex, inv_ramp, l0, r0, r1);
    written += raster_triangle(target, tex, inv_ramp, l0, r1, l1);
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
      v.position = {s.centre.x + s.normal.x * offs[k], s.centre.y + s.normal.y * offs[k]};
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
