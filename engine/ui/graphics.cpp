// Images, raw images and text: their fields and how they are drawn through the Painter.
#include "platform/log.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_internal.h"
#include "platform/bind.h"

namespace engine {

void UiImage::bind(ClassBuilder<UiImage>& b) {
  b.field("sprite", &UiImage::sprite)
      .field("color", &UiImage::color)
      .field("fill_method", &UiImage::fill_method)
      .field("fill_origin", &UiImage::fill_origin)
      .field("preserve_aspect", &UiImage::preserve_aspect)
      .field("raycast_target", &UiImage::raycast_target)
      .field("greyscale", &UiImage::greyscale)
      .custom(
          "fill_amount", [](const UiImage& i) { return Value::of(double(i.fill_amount())); },
          [](UiImage& i, const nlohmann::json& j, LoadContext& ctx) {
            double v;
            if (!detail::json_number(j, v)) return ctx.fail("expected a number");
            i.set_fill_amount(float(v));
          });
}

void RawImage::bind(ClassBuilder<RawImage>& b) {
  b.field("texture", &RawImage::texture)
      .field("color", &RawImage::color)
      .field("uv_rect", &RawImage::uv_rect)
      .field("raycast_target", &RawImage::raycast_target);
}

void Text::bind(ClassBuilder<Text>& b) {
  b.field("text", &Text::text)
      .field("font_size", &Text::font_size)
      .field("color", &Text::color)
      .field("alignment", &Text::alignment)
      .field("bold", &Text::bold)
      .field("raycast_target", &Text::raycast_target);
}

namespace ui_detail {
namespace {

Color grey_of(Color c) {
  float l = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  return {l, l, l, c.a};
}

bool axis_aligned(const Affine& m) {
  return m.b == 0 && m.c == 0 && m.a >= 0 && m.d >= 0;
}

Texture& white_pixel(const World& w) {
  static std::shared_ptr<Texture> fallback;
  UiSystem::Impl* impl = impl_of(w);
  std::shared_ptr<Texture>& t = impl ? impl->white : fallback;
  if (!t) {
    t = Texture::create(1, 1);
    std::fill(t->pixels().rgba.begin(), t->pixels().rgba.end(), std::uint8_t(255));
    t->mark_all_dirty();
  }
  return *t;
}

// One quad of an image: part `src` of the texture (or a plain colour) into `dst` (screen pixels
// before the chain).
struct Quad {
  Rect src, dst;
};

void emit(Painter& p, const World& w, Texture* tex, const Node& n, const Quad& q, Color tint,
          bool grey, bool flip_x = false) {
  if (q.dst.w <= 0 || q.dst.h <= 0) return;
  Affine m = n.quad(q.dst);
  if (!tex) {
    Color c = grey ? grey_of(tint) : tint;
    if (c.a <= 0) return;
    if (axis_aligned(m))
      p.fill_rect(quad_bounds(m), c);
    else
      p.draw_texture(white_pixel(w), {0, 0, 1, 1}, m, c);
    return;
  }
  if (tint.a <= 0 || q.src.w <= 0 || q.src.h <= 0) return;
  p.draw_texture(*tex, q.src, m, tint, flip_x, false, grey);
}

// Radial fill: the destination is cut into vertical strips and each strip keeps the spans of
// its centre line that the swept wedge covers. Exact at 0 and 1, close in between.
void radial_quads(Rect src, Rect dst, float amount, int origin, std::vector<Quad>& out) {
  if (amount >= 1) {
    out.push_back({src, dst});
    return;
  }
  if (amount <= 0) return;
  constexpr float kTwoPi = 6.28318530718f;
  // Start direction (y down): bottom, right, top, left; the wedge sweeps clockwise on screen.
  static const float kStart[4] = {kTwoPi / 4, 0, -kTwoPi / 4, kTwoPi / 2};
  float start = kStart[std::clamp(origin, 0, 3)];
  float sweep = amount * kTwoPi;
  auto inside = [&](float u, float v) {
    float a = std::atan2(v - 0.5f, u - 0.5f) - start;
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a <= sweep;
  };
  const int strips = 48;
  for (int k = 0; k < strips; ++k) {
    float u0 = float(k) / strips, u1 = float(k + 1) / strips, uc = (u0 + u1) * 0.5f;
    // Where the two edge rays of the wedge cross this strip's centre line.
    std::vector<float> cuts{0, 1};
    for (float ang : {start, start + sweep}) {
      float dx = std::cos(ang), dy = std::sin(ang);
      if (std::abs(dx) < 1e-6f) continue;
      float t = (uc - 0.5f) / dx;
      if (t <= 0) continue;
      float v = 0.5f + t * dy;
      if (v > 0 && v < 1) cuts.push_back(v);
    }
    std::sort(cuts.begin(), cuts.end());
    float run_start = -1;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      float v0 = cuts[i], v1 = cuts[i + 1];
      bool in = v1 > v0 && inside(uc, (v0 + v1) * 0.5f);
      if (in && run_start < 0) run_start = v0;
      if ((!in || i + 2 == cuts.size()) && run_start >= 0) {
        float end = in ? v1 : v0;
        Quad q;
        q.src = {src.x + u0 * src.w, src.y + run_start * src.h, (u1 - u0) * src.w,
                 (end - run_start) * src.h};
        q.dst = {dst.x + u0 * dst.w, dst.y + run_start * dst.h, (u1 - u0) * dst.w,
                 (end - run_start) * dst.h};
        out.push_back(q);
        run_start = -1;
      }
    }
  }
}

void paint_image(Painter& p, const UiImage& img, const Node& n) {
  Rect r = n.screen();
  Texture* tex = nullptr;
  Rect src{0, 0, 1, 1};
  if (img.sprite) {
    if (!img.sprite->texture) return;  // a sprite without pixels shows nothing
    tex = img.sprite->texture.get();
    src = img.sprite->rect;
    if (src.w <= 0 || src.h <= 0) src = {0, 0, float(tex->width()), float(tex->height())};
  }
  Rect dst = r;
  if (img.preserve_aspect && tex && src.h > 0 && r.h > 0) {
    float ar = src.w / src.h;
    // Fit inside; the leftover space is shared out like the pivot.
    if (ar > r.w / r.h) {
      dst.h = r.w / ar;
      dst.y = r.y + (r.h - dst.h) * n.pivot.y;
    } else {
      dst.w = r.h * ar;
      dst.x = r.x + (r.w - dst.w) * n.pivot.x;
    }
  }
  float f = img.fill_amount();
  std::vector<Quad> quads;
  switch (img.fill_method) {
    case FillMethod::None:
      quads.push_back({src, dst});
      break;
    case FillMethod::Horizontal:
      if (f <= 0) break;
      if (img.fill_origin == 1) {
        src.x += src.w * (1 - f);
        dst.x += dst.w * (1 - f);
      }
      src.w *= f;
      dst.w *= f;
      quads.push_back({src, dst});
      break;
    case FillMethod::Vertical:
      if (f <= 0) break;
      if (img.fill_origin != 1) {  // from the bottom
        src.y += src.h * (1 - f);
        dst.y += dst.h * (1 - f);
      }
      src.h *= f;
      dst.h *= f;
      quads.push_back({src, dst});
      break;
    case FillMethod::Radial360:
      radial_quads(src, dst, f, img.fill_origin, quads);
      break;
  }
  const World& w = img.game_object().world();
  for (auto& q : quads) emit(p, w, tex, n, q, img.color, img.greyscale);
}

void paint_raw(Painter& p, const RawImage& img, const Node& n) {
  Texture* tex = img.texture.get();
  Rect src{0, 0, 1, 1};
  bool flip = false;
  if (tex) {
    // uv_rect is normalized from the texture's top-left; a negative width mirrors.
    Rect uv = img.uv_rect;
    if (uv.w < 0) {
      uv.x += uv.w;
      uv.w = -uv.w;
      flip = true;
    }
    src = {uv.x * tex->width(), uv.y * tex->height(), uv.w * tex->width(), uv.h * tex->height()};
  }
  emit(p, img.game_object().world(), tex, n, {src, n.screen()}, img.color, false, flip);
}

void paint_text(Painter& p, const Text& t, const Node& n) {
  if (t.text.empty() || t.font_size <= 0 || t.color.a <= 0) return;
  Rect r = n.screen();
  Affine m = n.quad(r);
  // Text cannot turn: it follows the element's scale and fills the bounds of the turned box.
  float det = std::abs(n.chain.a * n.chain.d - n.chain.b * n.chain.c);
  float size = t.font_size * n.scale * std::sqrt(det);
  if (size < 1) return;
  p.draw_text(t.text, size, quad_bounds(m), t.color, std::clamp(t.alignment, 0, 2), t.bold);
}

}  // namespace

void paint_node(Painter& p, GameObject& o, const Node& n) {
  for (auto& c : o.components()) {
    if (!c->enabled()) continue;
    if (auto* i = dynamic_cast<UiImage*>(c.get()))
      paint_image(p, *i, n);
    else if (auto* r = dynamic_cast<RawImage*>(c.get()))
      paint_raw(p, *r, n);
    else if (auto* t = dynamic_cast<Text*>(c.get()))
      paint_text(p, *t, n);
  }
}

}  // namespace ui_detail
}  // namespace engine
