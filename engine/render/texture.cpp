#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "engine/render/render_internal.h"

namespace engine {

std::shared_ptr<Texture> Texture::create(int width, int height) {
  auto t = std::make_shared<Texture>();
  t->pixels_ = make_image(width, height);
  return t;
}

std::shared_ptr<Texture> Texture::from_image(Image img) {
  auto t = std::make_shared<Texture>();
  t->pixels_ = std::move(img);
  return t;
}

Texture::~Texture() {
  forget_greyscale_copy(this);
  FrameRenderer::Impl::release(*this);
}

std::uint64_t Texture::next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

int Texture::width() const {
  return has_pixels_ ? pixels_.width : art_->width();
}

int Texture::height() const {
  return has_pixels_ ? pixels_.height : art_->height();
}

void Texture::materialise() const {
  if (has_pixels_) return;
  pixels_ = art_->reference();
  has_pixels_ = true;
}

const Image& Texture::pixels() const {
  materialise();
  return pixels_;
}

Image& Texture::pixels() {
  materialise();
  // Whoever takes the pixels may change them: from now on they are what is drawn.
  art_.reset();
  ++version_;
  return pixels_;
}

void Texture::mark_dirty(int x, int y, int w, int h) {
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(width(), x + w), y1 = std::min(height(), y + h);
  if (x1 <= x0 || y1 <= y0) return;
  ++version_;
  if (dirty_.w > 0 && dirty_.h > 0) {
    x0 = std::min(x0, int(dirty_.x));
    y0 = std::min(y0, int(dirty_.y));
    x1 = std::max(x1, int(dirty_.x + dirty_.w));
    y1 = std::max(y1, int(dirty_.y + dirty_.h));
  }
  dirty_ = {float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
}

void Texture::mark_all_dirty() {
  mark_dirty(0, 0, width(), height());
}

void Texture::upload() {
  FrameRenderer::Impl::upload(*this);
}

std::shared_ptr<Sprite> Sprite::from_texture(std::shared_ptr<Texture> t, Vec2 pivot, float ppu) {
  auto s = std::make_shared<Sprite>();
  if (t) s->rect = {0, 0, float(t->width()), float(t->height())};
  s->texture = std::move(t);
  s->pivot = pivot;
  s->pixels_per_unit = ppu > 0 ? ppu : 100;
  return s;
}

// ---------------------------------------------------------------------------

namespace {

// Never destroyed: textures held by other static caches die at exit and still look here.
struct GreyCopies {
  struct Copy {
    std::shared_ptr<Texture> texture;
    std::uint64_t level = 0;  // the rasterisation of art it was made from (0: own pixels)
  };
  // Recursive: replacing a copy runs its destructor, which looks the map up again.
  std::recursive_mutex mutex;
  std::unordered_map<const Texture*, Copy> copies;
};
GreyCopies& grey_copies() {
  static auto* g = new GreyCopies;
  return *g;
}

void grey_region(const Image& src, Image& dst, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    const std::uint8_t* s = src.pixel(x0, y);
    std::uint8_t* d = dst.pixel(x0, y);
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      // Rec. 601 luma in fixed point (weights sum to 256).
      auto l = std::uint8_t((77 * s[0] + 150 * s[1] + 29 * s[2]) >> 8);
      d[0] = d[1] = d[2] = l;
      d[3] = s[3];
    }
  }
}

}  // namespace

Texture& greyscale_copy(Texture& src, const ArtLevel* level) {
  auto& g = grey_copies();
  std::lock_guard lock(g.mutex);
  auto& slot = g.copies[&src];
  if (level) {
    // Art does not change; a new rasterisation (another density) makes a new copy.
    if (!slot.texture || slot.level != level->serial) {
      const Image& px = level->pixels;
      slot.texture = Texture::from_image(make_image(px.width, px.height));
      if (!px.empty()) grey_region(px, slot.texture->pixels(), 0, 0, px.width, px.height);
      slot.level = level->serial;
    }
    return *slot.texture;
  }
  const Image& px = std::as_const(src).pixels();
  Texture* copy = slot.texture.get();
  if (!copy || slot.level != 0 || copy->width() != src.width() || copy->height() != src.height()) {
    slot.texture = Texture::from_image(make_image(src.width(), src.height()));
    slot.level = 0;
    copy = slot.texture.get();
    if (!px.empty()) grey_region(px, copy->pixels(), 0, 0, px.width, px.height);
  } else if (Rect d = src.dirty_rect(); d.w > 0 && d.h > 0 && !px.empty()) {
    grey_region(px, copy->pixels(), int(d.x), int(d.y), int(d.w), int(d.h));
    copy->mark_dirty(int(d.x), int(d.y), int(d.w), int(d.h));
  }
  // The copy now reflects every change of the source; settling the source keeps the same change
  // from being converted again on the next greyscale draw.
  FrameRenderer::Impl::settle(src);
  return *copy;
}

void forget_greyscale_copy(const Texture* src) {
  std::shared_ptr<Texture> doomed;  // freed outside the lock: its destructor takes it too
  {
    auto& g = grey_copies();
    std::lock_guard lock(g.mutex);
    auto it = g.copies.find(src);
    if (it == g.copies.end()) return;
    doomed = std::move(it->second.texture);
    g.copies.erase(it);
  }
}

}  // namespace engine
