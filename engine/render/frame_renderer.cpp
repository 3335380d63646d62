#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

#include "engine/render/render_internal.h"
#include "platform/jobs.h"

namespace engine {

namespace {

// Byte order r, g, b, a in memory, as Image keeps its pixels.
constexpr Uint32 kFormat = SDL_PIXELFORMAT_RGBA32;

// Which frame renderer owns the GPU copies made with a given SDL renderer. Textures look their
// renderer up here when they die, so either may go first; never destroyed, because textures in
// static caches die at exit.
struct Contexts {
  std::mutex mutex;
  std::unordered_map<SDL_Renderer*, FrameRenderer::Impl*> by_renderer;
};
Contexts& contexts() {
  static auto* c = new Contexts;
  return *c;
}

Uint8 to_byte(float v) {
  return Uint8(std::lround(clamp01(v) * 255.0f));
}

bool region_opaque(const Image& img, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    const std::uint8_t* p = img.pixel(x0, y) + 3;
    for (int x = 0; x < w; ++x, p += 4)
      if (*p != 255) return false;
  }
  return true;
}

SDL_Rect to_sdl(Rect r) {
  int x0 = int(std::lround(r.x)), y0 = int(std::lround(r.y));
  int x1 = int(std::lround(r.x + r.w)), y1 = int(std::lround(r.y + r.h));
  return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle holding `a` (w = 0: none) and `b`.
Rect united(Rect a, const SDL_Rect& b) {
  if (a.w <= 0 || a.h <= 0) return {float(b.x), float(b.y), float(b.w), float(b.h)};
  float x0 = std::min(a.x, float(b.x)), y0 = std::min(a.y, float(b.y));
  float x1 = std::max(a.x + a.w, float(b.x + b.w)), y1 = std::max(a.y + a.h, float(b.y + b.h));
  return {x0, y0, x1 - x0, y1 - y0};
}

// Screen bounding box of the source rectangle mapped by `m`, clipped to `limit`.
SDL_Rect mapped_bounds(const Affine& m, int w, int h, const SDL_Rect& limit) {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (Vec2 c : {Vec2{0, 0}, Vec2{float(w), 0}, Vec2{0, float(h)}, Vec2{float(w), float(h)}}) {
    Vec2 p = m.apply(c);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  int ix0 = std::max(limit.x, int(std::floor(x0))), iy0 = std::max(limit.y, int(std::floor(y0)));
  int ix1 = std::min(limit.x + limit.w, int(std::ceil(x1)));
  int iy1 = std::min(limit.y + limit.h, int(std::ceil(y1)));
  if (ix1 <= ix0 || iy1 <= iy0) return {0, 0, 0, 0};
  return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

// The overlays' painter: their draws join the frame's list of draws.
class RecordingPainter : public Painter {
 public:
  explicit RecordingPainter(FrameRenderer::Impl& r) : r_(r) {}
  void draw_texture(Texture& tex, Rect src, const Affine& transform, Color tint, bool flip_x,
                    bool flip_y, bool greyscale) override {
    SDL_Rect s = to_sdl(src);
    if (s.w <= 0 || s.h <= 0) return;
    // Source pixel offsets -> the unit square, mirrored inside it by the flips.
    float fx = 1.0f / float(s.w), fy = 1.0f / float(s.h);
    Affine unit{flip_x ? -fx : fx,   0, 0, flip_y ? -fy : fy, flip_x ? 1.0f : 0.0f,
                flip_y ? 1.0f : 0.0f};
    r_.record_quad(tex, s, transform * unit, tint, greyscale);
  }
  void fill_rect(Rect rect, Color c) override { r_.record_fill(rect, c); }
  void draw_text(const std::string& text, float size_px, Rect box, Color c, int align,
                 bool bold) override {
    r_.record_text(text, size_px, box, c, align, bold);
  }
  void set_clip(Rect rect) override { r_.set_record_clip(rect); }
  int width() const override { return r_.width; }
  int height() const override { return r_.height; }

 private:
  FrameRenderer::Impl& r_;
};

bool same(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool same(const Affine& a, const Affine& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// The part of `r` inside the clip `c` (w < 0: none) and the target.
SDL_Rect clipped(SDL_Rect r, const SDL_Rect& c, int w, int h) {
  int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  int x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
  if (c.w >= 0) {
    x0 = std::max(x0, c.x), y0 = std::max(y0, c.y);
    x1 = std::min(x1, c.x + c.w), y1 = std::min(y1, c.y + c.h);
  }
  if (x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::uint64_t area(const SDL_Rect& r) {
  return r.w > 0 && r.h > 0 ? std::uint64_t(r.w) * std::uint64_t(r.h) : 0;
}

// Frames a draw must stay unchanged before it joins the kept layer: a sprite that moved a
// moment ago is likely to move again.
constexpr std::size_t kSteadyFrames = 3;
// How far ahead the lists of two frames' draws are searched for a draw both have, where they
// part.
constexpr std::size_t kRejoinAhead = 48;
// Rectangles a frame drawn again where it changed is kept to: more would draw the same sprites
// once for each.
constexpr std::size_t kDamageRects = 16;

// Merges overlapping rectangles, then the pairs whose union adds the least area, until at most
// `most` are left.
void merge_rects(std::vector<SDL_Rect>& rects, std::size_t most) {
  auto join = [](const SDL_Rect& a, const SDL_Rect& b) {
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
  };
  auto overlap = [](const SDL_Rect& a, const SDL_Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  auto size = [](const SDL_Rect& r) { return std::int64_t(r.w) * std::int64_t(r.h); };
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects.size() && !merged; ++j)
        if (overlap(rects[i], rects[j])) {
          rects[i] = join(rects[i], rects[j]);
          rects.erase(rects.begin() + std::ptrdiff_t(j));
          merged = true;
        }
  }
  while (rects.size() > most) {
    std::size_t bi = 0, bj = 1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        std::int64_t extra = size(join(rects[i], rects[j])) - size(rects[i]) - size(rects[j]);
        if (extra < best) best = extra, bi = i, bj = j;
      }
    rects[bi] = join(rects[bi], rects[bj]);
    rects.erase(rects.begin() + std::ptrdiff_t(bj));
    // A union may now overlap another.
    merge_rects(rects, rects.size());
  }
}

// Frames a window goes at most without being shown again while its picture stays the same
// (whatever covered it may have left a hole).
constexpr int kPresentEvery = 30;

// The parts of the window the game does not cover.
std::vector<SDL_Rect> bar_rects(const Letterbox& lb) {
  std::vector<SDL_Rect> bars;
  const int right = lb.x + lb.width, bottom = lb.y + lb.height;
  if (lb.y > 0) bars.push_back({0, 0, lb.window_width, lb.y});
  if (bottom < lb.window_height)
    bars.push_back({0, bottom, lb.window_width, lb.window_height - bottom});
  if (lb.x > 0) bars.push_back({0, lb.y, lb.x, lb.height});
  if (right < lb.window_width) bars.push_back({right, lb.y, lb.window_width - right, lb.height});
  return bars;
}

}  // namespace

std::shared_ptr<Sprite> default_particle_sprite() {
  static const std::shared_ptr<Sprite> dot = [] {
    constexpr int n = 16;
    Image img = make_image(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
        float a = clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
        std::uint8_t* p = img.pixel(x, y);
        p[0] = p[1] = p[2] = 255;
        p[3] = to_byte(std::sqrt(a));
      }
    auto s = Sprite::from_texture(Texture::from_image(std::move(img)), {0.5f, 0.5f}, n);
    s->id = "builtin:particle";
    return s;
  }();
  return dot;
}

// ---------------------------------------------------------------------------
// Letterbox

Letterbox Letterbox::fit(int window_width, int window_height) {
  const int ww = std::max(window_width, 1), wh = std::max(window_height, 1);
  // Integer sides, rounded to the nearest pixel, never larger than the window.
  int w = ww, h = wh;
  if (std::int64_t(ww) * 16 > std::int64_t(wh) * 9)
    w = std::clamp(int((std::int64_t(wh) * 9 * 2 + 16) / 32), 1, ww);
  else
    h = std::clamp(int((std::int64_t(ww) * 16 * 2 + 9) / 18), 1, wh);
  return centred(ww, wh, w, h);
}

Letterbox Letterbox::centred(int window_width, int window_height, int game_width, int game_height) {
  Letterbox lb;
  lb.window_width = window_width;
  lb.window_height = window_height;
  lb.width = game_width;
  lb.height = game_height;
  lb.x = (window_width - game_width) / 2;
  lb.y = (window_height - game_height) / 2;
  return lb;
}

bool Letterbox::fills_window() const {
  return x == 0 && y == 0 && width == window_width && height == window_height;
}

bool Letterbox::contains(Vec2 p) const {
  return p.x >= float(x) && p.y >= float(y) && p.x < float(x + width) && p.y < float(y + height);
}

Vec2 Letterbox::to_game(Vec2 p) const {
  return {std::clamp(p.x - float(x), 0.0f, float(std::max(width - 1, 0))),
          std::clamp(p.y - float(y), 0.0f, float(std::max(height - 1, 0)))};
}

Vec2 Letterbox::to_window(Vec2 p) const {
  return {p.x + float(x), p.y + float(y)};
}

Letterbox FrameRenderer::Impl::letterbox() const {
  const int gw = world.screen_width(), gh = world.screen_height();
  if (options.window_width <= 0 || options.window_height <= 0)
    return Letterbox::centred(gw, gh, gw, gh);
  return Letterbox::centred(options.window_width, options.window_height, gw, gh);
}

void FrameRenderer::Impl::set_window_viewport() {
  if (!window || surface || !renderer) return;
  const Letterbox lb = letterbox();
  SDL_Rect vp{lb.x, lb.y, lb.width, lb.height};
  SDL_RenderSetViewport(renderer, lb.fills_window() ? nullptr : &vp);
}

// ---------------------------------------------------------------------------
// GPU copies of textures

void FrameRenderer::Impl::release(Texture& t) {
  if (!t.gpu_renderer_) return;
  std::lock_guard lock(contexts().mutex);
  auto it = contexts().by_renderer.find(static_cast<SDL_Renderer*>(t.gpu_renderer_));
  // A renderer that is gone has already freed its textures.
  if (it != contexts().by_renderer.end()) {
    it->second->gpu_textures.erase(&t);
    if (t.gpu_) SDL_DestroyTexture(static_cast<SDL_Texture*>(t.gpu_));
  }
  t.gpu_ = nullptr;
  t.gpu_renderer_ = nullptr;
}

void FrameRenderer::Impl::upload(Texture& t) {
  Rect d = t.dirty_;
  if (!t.gpu_ || d.w <= 0 || d.h <= 0) return;
  auto* g = static_cast<SDL_Texture*>(t.gpu_);
  int gw = 0, gh = 0;
  SDL_QueryTexture(g, nullptr, nullptr, &gw, &gh);
  if (gw != t.width() || gh != t.height()) {
    // The pixels were replaced by an image of another size: the next draw makes a new copy.
    release(t);
    return;
  }
  SDL_Rect r = to_sdl(d);
  if (SDL_UpdateTexture(g, &r, t.pixels_.pixel(r.x, r.y), t.width() * 4) != 0) {
    spdlog::warn("render: texture upload failed: {}", SDL_GetError());
    return;
  }
  t.uploaded_bytes_ += std::size_t(r.w) * r.h * 4;
  t.dirty_ = {0, 0, 0, 0};
  std::lock_guard lock(contexts().mutex);
  if (auto it = contexts().by_renderer.find(static_cast<SDL_Renderer*>(t.gpu_renderer_));
      it != contexts().by_renderer.end()) {
    it->second->stats.bytes_refreshed += std::uint64_t(r.w) * std::uint64_t(r.h) * 4;
    auto& info = it->second->gpu_textures[&t];
    if (info.opaque) info.opaque = region_opaque(t.pixels_, r.x, r.y, r.w, r.h);
    if (!info.premultiplied.empty()) info.stale = united(info.stale, r);
  }
}

void FrameRenderer::Impl::settle(Texture& t) {
  if (t.gpu_) {
    upload(t);
    return;
  }
  if (t.gpu_renderer_ && t.dirty_.w > 0 && t.dirty_.h > 0) {
    std::lock_guard lock(contexts().mutex);
    if (auto it = contexts().by_renderer.find(static_cast<SDL_Renderer*>(t.gpu_renderer_));
        it != contexts().by_renderer.end())
      it->second->note_changed(t, to_sdl(t.dirty_));
  }
  t.dirty_ = {0, 0, 0, 0};
}

void FrameRenderer::Impl::note_changed(Texture& t, SDL_Rect r) {
  auto it = gpu_textures.find(&t);
  if (it == gpu_textures.end() || it->second.level) return;
  GpuInfo& info = it->second;
  if (info.opaque) info.opaque = region_opaque(t.pixels_, r.x, r.y, r.w, r.h);
  if (!info.premultiplied.empty()) info.stale = united(info.stale, r);
}

FrameRenderer::Impl::GpuInfo* FrameRenderer::Impl::track(Texture& t) {
  if (t.pixels_.empty() ||
      t.pixels_.rgba.size() < std::size_t(t.width()) * std::size_t(t.height()) * 4)
    return nullptr;
  if (t.gpu_renderer_ && t.gpu_renderer_ != renderer) release(t);
  {
    // Art whose pixels were taken to be changed: what this renderer made of its rasterisation
    // is of no use any more.
    std::lock_guard lock(contexts().mutex);
    if (auto it = gpu_textures.find(&t); it != gpu_textures.end() && it->second.level) {
      if (t.gpu_) SDL_DestroyTexture(static_cast<SDL_Texture*>(t.gpu_));
      t.gpu_ = nullptr;
      t.gpu_renderer_ = nullptr;
      gpu_textures.erase(it);
    }
  }
  if (t.gpu_) {
    upload(t);  // keeps the SDL copy and what the premultiplied copy must redo in step
    std::lock_guard lock(contexts().mutex);
    return &gpu_textures[&t];
  }
  std::lock_guard lock(contexts().mutex);
  auto [it, fresh] = gpu_textures.try_emplace(&t);
  if (fresh) {
    it->second.opaque = region_opaque(t.pixels_, 0, 0, t.width(), t.height());
    t.gpu_renderer_ = renderer;
  } else if (t.dirty_.w > 0 && t.dirty_.h > 0) {
    note_changed(t, to_sdl(t.dirty_));
  }
  t.dirty_ = {0, 0, 0, 0};
  return &it->second;
}

FrameRenderer::Impl::GpuInfo* FrameRenderer::Impl::track_art(
    Texture& t, const std::shared_ptr<const ArtLevel>& level) {
  if (level->pixels.empty()) return nullptr;
  if (t.gpu_renderer_ && t.gpu_renderer_ != renderer) release(t);
  std::lock_guard lock(contexts().mutex);
  auto [it, fresh] = gpu_textures.try_emplace(&t);
  GpuInfo& info = it->second;
  if (fresh || info.level != level) {
    // A rasterisation for another density: copies made of the old one go.
    if (t.gpu_) SDL_DestroyTexture(static_cast<SDL_Texture*>(t.gpu_));
    t.gpu_ = nullptr;
    info = GpuInfo{};
    info.level = level;
    info.opaque = level->opaque;
    t.gpu_renderer_ = renderer;
  }
  return &info;
}

SDL_Texture* FrameRenderer::Impl::prepare(Texture& t, const Image& px) {
  if (px.empty()) return nullptr;
  if (t.gpu_renderer_ && t.gpu_renderer_ != renderer) release(t);
  bool art = &px != &t.pixels_;
  if (t.gpu_) {
    if (art) return static_cast<SDL_Texture*>(t.gpu_);
    upload(t);
    if (t.gpu_) return static_cast<SDL_Texture*>(t.gpu_);
  }
  if (!art) track(t);  // what changed before the copy is made still reaches the premultiplied copy
  SDL_Texture* g =
      SDL_CreateTexture(renderer, kFormat, SDL_TEXTUREACCESS_STATIC, px.width, px.height);
  if (!g) {
    spdlog::warn("render: cannot create a {}x{} texture: {}", px.width, px.height, SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(g, SDL_BLENDMODE_BLEND);
  SDL_UpdateTexture(g, nullptr, px.rgba.data(), px.width * 4);
  t.uploaded_bytes_ += std::size_t(px.width) * px.height * 4;
  stats.bytes_refreshed += std::uint64_t(px.width) * std::uint64_t(px.height) * 4;
  t.gpu_ = g;
  t.gpu_renderer_ = renderer;
  if (!art) {
    t.dirty_ = {0, 0, 0, 0};
    std::lock_guard lock(contexts().mutex);
    GpuInfo& info = gpu_textures[&t];
    info.opaque = region_opaque(t.pixels_, 0, 0, t.width(), t.height());
  }
  return g;
}

const Image& FrameRenderer::Impl::premultiplied(Texture& t, const Image& px) {
  std::lock_guard lock(contexts().mutex);
  GpuInfo& info = gpu_textures[&t];
  if (info.premultiplied.width != px.width || info.premultiplied.height != px.height) {
    info.premultiplied = make_image(px.width, px.height);
    premultiply_region(px, info.premultiplied, 0, 0, px.width, px.height);
    stats.bytes_refreshed += std::uint64_t(px.width) * std::uint64_t(px.height) * 4;
  } else if (info.stale.w > 0 && info.stale.h > 0) {
    SDL_Rect r = to_sdl(info.stale);
    premultiply_region(px, info.premultiplied, r.x, r.y, r.w, r.h);
    stats.bytes_refreshed += std::uint64_t(r.w) * std::uint64_t(r.h) * 4;
  }
  info.stale = {0, 0, 0, 0};
  return info.premultiplied;
}

void FrameRenderer::Impl::release_all() {
  std::lock_guard lock(contexts().mutex);
  for (auto& [t, info] : gpu_textures) {
    if (t->gpu_) SDL_DestroyTexture(static_cast<SDL_Texture*>(t->gpu_));
    t->gpu_ = nullptr;
    t->gpu_renderer_ = nullptr;
  }
  gpu_textures.clear();
}

// ---------------------------------------------------------------------------
// Target

FrameRenderer::Impl::Impl(World& w, Options o) : world(w), options(std::move(o)) {
  // A window opens with the renderer; the off-screen surface waits for the first frame.
  if (options.window) ensure_target();
}

FrameRenderer::Impl::~Impl() {
  destroy_target();
  if (stream) SDL_DestroyTexture(stream);
  if (presenter) SDL_DestroyRenderer(presenter);
  if (window) SDL_DestroyWindow(window);
  if (video_initialised) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void FrameRenderer::Impl::destroy_target() {
  release_all();
  if (scratch) SDL_DestroyTexture(scratch);
  if (composite) SDL_DestroyTexture(composite);
  scratch = composite = nullptr;
  if (renderer) {
    {
      std::lock_guard lock(contexts().mutex);
      contexts().by_renderer.erase(renderer);
    }
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (surface) SDL_FreeSurface(surface);
  surface = nullptr;
  has_frame = false;
  last_on_target = false;
  kept.clear();
  kept_pixels.clear();
  last.clear();
  steady.clear();
}

bool FrameRenderer::Impl::ensure_target() {
  int w = world.screen_width(), h = world.screen_height();
  if (renderer && w == width && h == height) return true;
  if (target_failed && w == width && h == height) return false;
  width = w;
  height = h;
  has_frame = false;
  target_failed = true;  // until proven otherwise; logs once per size
  const bool streaming = options.window && options.stream_to_window;
  if (options.window) {
    if (!window) {
      if (!video_initialised) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
          spdlog::error("render: cannot start SDL video: {}", SDL_GetError());
          return false;
        }
        video_initialised = true;
      }
      const Letterbox lb = letterbox();
      window =
          SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           lb.window_width, lb.window_height, SDL_WINDOW_SHOWN);
      if (!window) {
        spdlog::error("render: cannot open a {}x{} window: {}", lb.window_width, lb.window_height,
                      SDL_GetError());
        return false;
      }
    } else {
      // A window the player resized already has its size; one the program resized follows.
      const Letterbox lb = letterbox();
      int cw = 0, ch = 0;
      SDL_GetWindowSize(window, &cw, &ch);
      if (cw != lb.window_width || ch != lb.window_height)
        SDL_SetWindowSize(window, lb.window_width, lb.window_height);
    }
  }
  if (options.window && !streaming) {
    if (scratch) SDL_DestroyTexture(scratch);
    if (composite) SDL_DestroyTexture(composite);
    scratch = composite = nullptr;
    if (!renderer) {
      renderer =
          SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
      if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      if (!renderer) {
        spdlog::error("render: cannot create a renderer for the window: {}", SDL_GetError());
        return false;
      }
      SDL_RendererInfo info;
      if (SDL_GetRendererInfo(renderer, &info) == 0)
        spdlog::info("render: window uses {}", info.name);
    }
  } else {
    destroy_target();
    width = w;
    height = h;
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, kFormat);
    if (!surface) {
      spdlog::error("render: cannot make a {}x{} off-screen surface: {}", w, h, SDL_GetError());
      return false;
    }
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
      spdlog::error("render: cannot create the software renderer: {}", SDL_GetError());
      SDL_FreeSurface(surface);
      surface = nullptr;
      return false;
    }
    if (streaming) {
      if (!presenter) {
        // Showing one finished picture needs no GPU: SDL's own software renderer copies it to the
        // window, unless SDL_RENDER_DRIVER names another. Its window surface is then the display's
        // own shared memory, not an OpenGL texture, which without a GPU would be drawn by a
        // software OpenGL that keeps a thread per core busy.
        const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
        if (!SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION))
          SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        presenter = SDL_CreateRenderer(window, -1, hint && *hint ? 0 : SDL_RENDERER_SOFTWARE);
        if (!presenter) presenter = SDL_CreateRenderer(window, -1, 0);
        if (!presenter) {
          spdlog::error("render: cannot create a renderer for the window: {}", SDL_GetError());
          return false;
        }
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(presenter, &info) == 0)
          spdlog::info("render: window shows the frame through {}", info.name);
      }
      if (stream) SDL_DestroyTexture(stream);
      stream = SDL_CreateTexture(presenter, kFormat, SDL_TEXTUREACCESS_STREAMING, w, h);
      if (!stream) {
        spdlog::error("render: cannot make a {}x{} streaming texture: {}", w, h, SDL_GetError());
        return false;
      }
    }
  }
  {
    std::lock_guard lock(contexts().mutex);
    contexts().by_renderer[renderer] = this;
  }
  target_failed = false;
  return true;
}

void FrameRenderer::Impl::present() {
  if (!window) return;
  const Letterbox lb = letterbox();
  window_resized = false;
  if (!presenter) {
    if (!renderer) return;
    if (!lb.fills_window()) {
      // The frame was drawn inside the game's rectangle; what is around it are the bars.
      SDL_RenderSetViewport(renderer, nullptr);
      SDL_RenderSetClipRect(renderer, nullptr);
      target_clip = {0, 0, -1, -1};
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      for (const SDL_Rect& bar : bar_rects(lb)) SDL_RenderFillRect(renderer, &bar);
      set_window_viewport();
    }
    SDL_RenderPresent(renderer);
    return;
  }
  if (!surface || !stream) return;
  SDL_UpdateTexture(stream, nullptr, surface->pixels, surface->pitch);
  if (lb.fills_window()) {
    SDL_RenderCopy(presenter, stream, nullptr, nullptr);
  } else {
    SDL_SetRenderDrawColor(presenter, 0, 0, 0, 255);
    SDL_RenderClear(presenter);
    SDL_Rect dst{lb.x, lb.y, lb.width, lb.height};
    SDL_RenderCopy(presenter, stream, nullptr, &dst);
  }
  SDL_RenderPresent(presenter);
  stats.bytes_presented += std::uint64_t(surface->w) * std::uint64_t(surface->h) * 4;
  frames_since_present = 0;
}

// ---------------------------------------------------------------------------
// Drawing: a frame's draws are gathered first, then compared with the last frames' and made

bool DrawKey::operator==(const DrawKey& o) const {
  if (kind != o.kind || kind == Kind::Masked) return false;
  return grey == o.grey && same(clip, o.clip) && texture == o.texture && version == o.version &&
         level == o.level && strip == o.strip && strip_version == o.strip_version &&
         same(src, o.src) && same(map, o.map) && color.r == o.color.r && color.g == o.color.g &&
         color.b == o.color.b && color.a == o.color.a;
}

float FrameRenderer::Impl::frame_density() const {
  if (!options.art_at_density) return 1;
  // Content is drawn for 1080x1920 at 100 pixels a world unit; the UI scales with the screen.
  float w = float(world.screen_width()), h = float(world.screen_height());
  float d = w > 0 && h > 0 ? std::exp2(lerp(std::log2(w / 1080), std::log2(h / 1920), 0.5f)) : 1;
  if (Camera* cam = world.main_camera(); cam && cam->units_per_pixel() > 0)
    d = std::max(d, 1 / (cam->units_per_pixel() * 100));
  if (!std::isfinite(d) || d <= 0) return 1;
  // Rounded, so that float noise does not ask for another rasterisation.
  d = std::round(d * 1024) / 1024;
  return std::clamp(d, 1.0f / 64, 1.0f);
}

void FrameRenderer::Impl::set_record_clip(Rect r) {
  if (r.w == 0) {
    record_clip = {0, 0, -1, -1};
    return;
  }
  SDL_Rect c = to_sdl(r);
  c.w = std::max(0, c.w);
  c.h = std::max(0, c.h);
  record_clip = c;
}

bool FrameRenderer::Impl::make_quad(Texture& tex, SDL_Rect src, const Affine& m, Color tint,
                                    bool grey, Draw& d) {
  if (to_byte(tint.a) == 0) return false;
  // Something shrunk to nothing (a page turned away, a closed panel) is not even uploaded.
  if (std::fabs(m.a * m.d - m.b * m.c) < 1e-9f) return false;
  d.key.kind = DrawKey::Kind::Quad;
  d.key.clip = record_clip;
  d.key.grey = grey;
  d.key.src = src;
  d.key.map = m;
  d.key.color = tint;
  d.texture = &tex;
  if (Art* art = TextureAccess::art(tex)) {
    // Screen pixels a texel of the texture covers, along its longer side, against the density.
    float drawn = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    art->note_drawn(drawn / density);
    float ratio = art->ratio_for(density);
    // A window being resized keeps showing the rasterisation it has until the new one is ready;
    // art not rasterised at all yet holds the frame back (see draw_frame).
    if (!waiting) {
      d.level = art->level_if_ready(ratio);
      if (!d.level) {
        frame_lacks_art = true;
        return false;
      }
    }
    if (!d.level) d.level = art->level(ratio);
    if (d.level->pixels.empty()) return false;
    d.key.level = d.level->serial;
  } else if (tex.pixels_.empty()) {
    return false;
  }
  d.key.texture = tex.serial();
  d.key.version = tex.version();
  return true;
}

void FrameRenderer::Impl::record_quad(Texture& tex, SDL_Rect src, const Affine& m, Color tint,
                                      bool grey) {
  Draw d;
  if (!make_quad(tex, src, m, tint, grey, d)) return;
  d.box =
      clipped(mapped_bounds(m, src.w, src.h, {0, 0, width, height}), record_clip, width, height);
  // An overlay may hand over a texture that it lets go of before the frame is drawn.
  if (auto held = tex.weak_from_this().lock()) keep_alive.push_back(std::move(held));
  draws.push_back(std::move(d));
}

void FrameRenderer::Impl::record_fill(Rect rect, Color c) {
  if (c.a <= 0 || rect.w <= 0 || rect.h <= 0) return;
  Draw d;
  d.key.kind = DrawKey::Kind::Fill;
  d.key.clip = record_clip;
  d.key.map = {rect.w, 0, 0, rect.h, rect.x, rect.y};
  d.key.color = c;
  // Rounded outwards: SDL covers the pixels whose centres the rectangle holds.
  SDL_Rect outer{int(std::floor(rect.x)), int(std::floor(rect.y)), 0, 0};
  outer.w = int(std::ceil(rect.x + rect.w)) - outer.x;
  outer.h = int(std::ceil(rect.y + rect.h)) - outer.y;
  d.box = clipped(outer, record_clip, width, height);
  draws.push_back(std::move(d));
}

void FrameRenderer::Impl::record_text(const std::string& text, float size_px, Rect box, Color c,
                                      int align, bool bold) {
  if (text.empty() || c.a <= 0) return;
  TextLayout l = layout_text(text, size_px, box.w, bold);
  if (l.lines.empty()) return;
  int px = std::max(1, int(std::lround(size_px)));
  std::uint32_t rgba = std::uint32_t(to_byte(c.r)) << 24 | std::uint32_t(to_byte(c.g)) << 16 |
                       std::uint32_t(to_byte(c.b)) << 8 | to_byte(c.a);
  float top = box.y + (box.h - float(l.height)) * 0.5f;
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    if (l.lines[i].empty()) continue;
    auto& e = text_cache[TextKey{l.lines[i], px, bold, rgba}];
    if (!e.texture) {
      auto img = render_text_line(l.lines[i], size_px, bold, c);
      if (!img) continue;
      e.texture = Texture::from_image(std::move(*img));
    }
    e.last_used = frame_counter;
    float w = float(e.texture->width());
    float x = align == 0 ? box.x : align == 2 ? box.x + box.w - w : box.x + (box.w - w) * 0.5f;
    float y = top + float(i) * l.line_skip;
    // Whole pixels keep glyph edges crisp.
    Affine m{1, 0, 0, 1, std::round(x), std::round(y)};
    record_quad(*e.texture, {0, 0, e.texture->width(), e.texture->height()}, m, {1, 1, 1, 1},
                false);
  }
}

void FrameRenderer::Impl::record_sprite(const SpriteRenderer& sr, const Affine& to_screen) {
  const Sprite& s = *sr.sprite;
  Affine m =
      to_screen * sr.transform().world_matrix() * sprite_local_matrix(s, sr.flip_x, sr.flip_y);
  record_quad(*s.texture, to_sdl(s.rect), m, sr.color, sr.greyscale);
}

void FrameRenderer::Impl::record_strip(const SpriteRenderer& sr, const Affine& to_screen) {
  const Strip& strip = *sr.strip;
  Draw d;
  d.key.kind = DrawKey::Kind::Strip;
  d.key.clip = record_clip;
  d.key.map = to_screen * strip_frame(sr.transform().world_matrix());
  d.key.strip = strip.serial;
  d.key.strip_version = strip.version;
  if (const Texture* t = strip.texture.get()) {
    // Strips sample their texture's own pixels, never a rasterisation of its art. Read
    // through const: taking the pixels to change raises the texture's version, and every
    // strip sharing the texture would then count as changed in every frame.
    if (t->pixels().empty()) return;
    d.key.texture = t->serial();
    d.key.version = t->version();
  }
  strip_sections(strip, d.key.map, d.sections);
  d.box = clipped(strip_bounds(d.sections, {0, 0, width, height}), record_clip, width, height);
  if (area(d.box) == 0) return;
  d.strip = sr.strip;
  draws.push_back(std::move(d));
}

RasterTarget FrameRenderer::Impl::screen_target() {
  SDL_RenderFlush(renderer);  // what was queued before lands first
  RasterTarget rt;
  rt.pixels = static_cast<std::uint8_t*>(surface->pixels);
  rt.pitch = surface->pitch;
  SDL_Rect limit = target_clip.w >= 0 ? target_clip : SDL_Rect{0, 0, width, height};
  rt.clip_x0 = std::max(0, limit.x);
  rt.clip_y0 = std::max(0, limit.y);
  rt.clip_x1 = std::min(surface->w, limit.x + limit.w);
  rt.clip_y1 = std::min(surface->h, limit.y + limit.h);
  rt.row_pixels = surface->w;
  return rt;
}

namespace {

// Strips in a run below this are drawn one by one: banding them would cost more than it saves.
constexpr std::size_t kBandedRun = 8;
// Rows of a band, about: enough that a band's strips are not mostly set-up.
constexpr int kBandRows = 48;
constexpr int kMostBands = 8;
// A run whose strips cover fewer pixels than this (boxes summed) is drawn on this thread alone:
// waking a worker costs more than it would save (a tutorial hand passing over the hair).
constexpr std::uint64_t kBandedPixels = 150000;
// Workers asked to help with one run, at most: each is woken through the kernel, which costs
// more than the bands a fifth thread would take. A browser wakes its workers far more slowly,
// so there more are asked and the first to come take the bands.
#if defined(__EMSCRIPTEN__)
constexpr int kMostHelpers = 7;
#else
constexpr int kMostHelpers = 3;
#endif

// Bands of a run, taken one at a time by whichever thread asks next: the drawing thread and any
// worker that comes free. Shared, so a worker that starts after the last band was taken (and
// the run has been drawn and forgotten) finds nothing left to do and touches nothing else.
struct Bands {
  std::atomic<int> next{0}, done{0};
  int count = 0;
  std::atomic<std::int64_t> written{0};
  std::function<std::int64_t(int)> draw;  // valid until every band is done

  void take() {
    for (int b; (b = next.fetch_add(1)) < count;) {
      written.fetch_add(draw(b));
      done.fetch_add(1, std::memory_order_release);
    }
  }
};

// The cores this process may run on: the bands of a run are shared out only where another one
// is free to draw them.
int usable_cores() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace

std::size_t FrameRenderer::Impl::execute_from(std::size_t i, std::size_t end,
                                              const SDL_Rect* within) {
  auto inside = [&](const Draw& d) {
    return !within || area(clipped(d.box, *within, width, height)) > 0;
  };
  const Draw& first = draws[i];
  std::size_t j = i + 1;
  if (options.strips_in_bands && first.key.kind == DrawKey::Kind::Strip && surface &&
      SDL_GetRenderTarget(renderer) == nullptr)
    while (j < end && draws[j].key.kind == DrawKey::Kind::Strip &&
           same(draws[j].key.clip, first.key.clip))
      ++j;
  if (j - i < kBandedRun) {
    for (std::size_t k = i; k < j; ++k)
      if (inside(draws[k])) execute(draws[k]);
    return j;
  }
  // A run of strips with nothing drawn between them: each band of rows gets every strip of the
  // run, in order, cut to the band. A strip cut by a clip puts the same pixels inside it as it
  // does drawn whole, so the bands together are the run drawn strip after strip.
  apply_clip(first.key.clip);
  const RasterTarget rt = screen_target();
  struct Item {
    const Draw* draw;
    const Image* texels;
  };
  auto items = std::make_shared<std::vector<Item>>();
  std::uint64_t covered = 0;
  int x0 = rt.clip_x1, y0 = rt.clip_y1, x1 = rt.clip_x0, y1 = rt.clip_y0;
  for (std::size_t k = i; k < j; ++k) {
    const Draw& d = draws[k];
    if (!inside(d)) continue;
    const SDL_Rect b =
        clipped(d.box, {rt.clip_x0, rt.clip_y0, rt.clip_x1 - rt.clip_x0, rt.clip_y1 - rt.clip_y0},
                width, height);
    if (area(b) == 0) continue;
    x0 = std::min(x0, b.x), y0 = std::min(y0, b.y);
    x1 = std::max(x1, b.x + b.w), y1 = std::max(y1, b.y + b.h);
    items->push_back({&d, strip_texels(d)});
    covered += area(b);
    ++stats.draws;
  }
  if (items->empty()) return j;
  static const int cores = usable_cores();
  // A few bands more than there are threads, so one that started late or slowly still finds
  // some left.
  const int most = std::clamp((y1 - y0) / kBandRows, 1, kMostBands);
  const int helpers =
      covered < kBandedPixels
          ? 0
          : std::min({most, cores, kMostHelpers + 1, jobs().worker_count() + 1}) - 1;
  auto bands = std::make_shared<Bands>();
  bands->count = helpers > 0 ? most : 1;
  const int rows = (y1 - y0 + bands->count - 1) / bands->count;
  bands->draw = [items, rt, x0, x1, y0, y1, rows](int b) {
    RasterTarget t = rt;
    t.clip_x0 = x0, t.clip_x1 = x1;
    t.clip_y0 = y0 + b * rows, t.clip_y1 = std::min(y1, t.clip_y0 + rows);
    std::int64_t written = 0;
    for (const Item& it : *items)
      written += raster_strip(t, it.texels, it.draw->sections, it.draw->strip->softness);
    return written;
  };
  if (helpers > 0) stats.strip_runs_banded++;
  for (int h = 0; h < helpers; ++h) jobs().post([bands] { bands->take(); }, JobLane::urgent);
  bands->take();
  while (bands->done.load(std::memory_order_acquire) < bands->count) std::this_thread::yield();
  stats.pixels_composed += std::uint64_t(bands->written.load());
  return j;
}

const Image* FrameRenderer::Impl::strip_texels(const Draw& d) {
  Texture* tex = d.strip->texture.get();
  if (!tex || !track(*tex)) return nullptr;
  return &premultiplied(*tex, tex->pixels_);
}

void FrameRenderer::Impl::draw_strip(const Draw& d) {
  const Strip& strip = *d.strip;
  ++stats.draws;
  if (surface && SDL_GetRenderTarget(renderer) == nullptr) {
    const RasterTarget rt = screen_target();
    stats.pixels_composed +=
        std::uint64_t(raster_strip(rt, strip_texels(d), d.sections, strip.softness));
    return;
  }
  Texture* tex = strip.texture.get();
  if (tex && !track(*tex)) tex = nullptr;
  SDL_Texture* g = tex ? prepare(*tex, tex->pixels_) : nullptr;
  if (g) {
    SDL_SetTextureColorMod(g, 255, 255, 255);
    SDL_SetTextureAlphaMod(g, 255);
    SDL_SetTextureBlendMode(g, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(g, SDL_ScaleModeLinear);
  }
  strip_geometry(d.sections, strip.softness, strip_vertices, strip_indices);
  if (strip_indices.empty()) return;
  SDL_RenderGeometry(renderer, g, strip_vertices.data(), int(strip_vertices.size()),
                     strip_indices.data(), int(strip_indices.size()));
  stats.pixels_composed += area(clipped(d.box, target_clip, width, height));
}

void FrameRenderer::Impl::record_particles(const ParticleSystem& ps, const Affine& to_screen) {
  auto sprite = ps.sprite && ps.sprite->texture ? ps.sprite : default_particle_sprite();
  SDL_Rect src = to_sdl(sprite->rect);
  float side = float(std::max(src.w, src.h));
  if (side <= 0) return;
  for (const Particle& p : ps.particles()) {
    float k = p.size / side;  // world units per sprite pixel
    Affine local{k, 0, 0, -k, p.position.x - src.w * 0.5f * k, p.position.y + src.h * 0.5f * k};
    record_quad(*sprite->texture, src, to_screen * local, ps.color_of(p), false);
  }
}

FrameRenderer::Impl::Role FrameRenderer::Impl::role_of(Component& c) {
  auto [it, added] = roles.try_emplace(&typeid(c), Role::None);
  if (added) {
    // The first component of its class: what the casts say holds for every other one.
    if (dynamic_cast<SpriteRenderer*>(&c))
      it->second = Role::Sprite;
    else if (dynamic_cast<ParticleSystem*>(&c))
      it->second = Role::Particles;
    else if (dynamic_cast<SpriteMask*>(&c))
      it->second = Role::Mask;
  }
  return it->second;
}

void FrameRenderer::Impl::record_world() {
  Camera* cam = world.main_camera();
  Draw clear;
  clear.key.kind = DrawKey::Kind::Clear;
  clear.key.color = {0, 0, 0, 1};
  clear.box = {0, 0, width, height};
  if (!cam) {
    draws.push_back(clear);
    return;
  }
  Rect vp = cam->pixel_rect();
  clear.viewport = to_sdl(vp);
  clear.key.color = cam->background;
  clear.key.map = {float(clear.viewport.w), 0, 0, float(clear.viewport.h), float(clear.viewport.x),
                   float(clear.viewport.y)};
  draws.push_back(clear);
  if (vp.h <= 0 || vp.w <= 0) return;
  set_record_clip(vp);

  float upp = cam->units_per_pixel();
  Vec3 c = cam->transform().position();
  Affine to_screen{
      1 / upp, 0, 0, -1 / upp, vp.x + vp.w * 0.5f - c.x / upp, vp.y + vp.h * 0.5f + c.y / upp};

  items.clear();
  masks.clear();
  const auto& comps = world.components();
  for (std::size_t i = 0; i < comps.size(); ++i) {
    Component* comp = comps[i];
    switch (role_of(*comp)) {
      case Role::Sprite: {
        auto* sr = static_cast<SpriteRenderer*>(comp);
        if (sr->sprite && sr->sprite->texture && sr->is_active_and_enabled())
          items.push_back(
              {sorting_layer_index(sr->sorting_layer), sr->sorting_order, i, sr, nullptr});
        break;
      }
      case Role::Particles: {
        auto* ps = static_cast<ParticleSystem*>(comp);
        if (ps->particle_count() > 0 && ps->is_active_and_enabled())
          items.push_back(
              {sorting_layer_index(ps->sorting_layer), ps->sorting_order, i, nullptr, ps});
        break;
      }
      case Role::Mask: {
        auto* mk = static_cast<SpriteMask*>(comp);
        if (mk->sprite && mk->sprite->texture && mk->is_active_and_enabled()) masks.push_back(mk);
        break;
      }
      case Role::None:
        break;
    }
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::tie(a.layer, a.order, a.index) < std::tie(b.layer, b.order, b.index);
  });
  coverage_ready = false;
  for (const Item& it : items) {
    if (it.particles) {
      record_particles(*it.particles, to_screen);
      continue;
    }
    const SpriteRenderer& sr = *it.sprite;
    if (sr.strip && sr.strip->points.size() >= 2) {
      record_strip(sr, to_screen);
      continue;
    }
    if (sr.mask_interaction == MaskInteraction::None ||
        (masks.empty() && sr.mask_interaction == MaskInteraction::VisibleOutsideMask)) {
      record_sprite(sr, to_screen);
    } else if (!masks.empty()) {
      Draw d;
      d.key.kind = DrawKey::Kind::Masked;
      d.key.clip = record_clip;
      d.masked = &sr;
      d.to_screen = to_screen;
      d.box = {0, 0, width, height};
      draws.push_back(std::move(d));
    }
  }
}

void FrameRenderer::Impl::record_overlays(bool with_native) {
  RecordingPainter painter(*this);
  std::vector<int> ids;
  for (auto& o : overlays)
    if (with_native || !o.native) ids.push_back(o.id);
  for (int id : ids) {
    auto it = std::find_if(overlays.begin(), overlays.end(), [&](auto& o) { return o.id == id; });
    if (it == overlays.end()) continue;  // removed by an earlier overlay
    auto draw = it->draw;                // the overlay may remove itself while it runs
    set_record_clip({0, 0, 0, 0});
    try {
      draw(painter);
    } catch (const std::exception& e) {
      spdlog::error("render: overlay {} failed: {}", id, e.what());
    }
  }
  set_record_clip({0, 0, 0, 0});
}

void FrameRenderer::Impl::apply_clip(const SDL_Rect& clip) {
  SDL_Rect c = clip;
  if (damage_clip.w >= 0) {
    c = c.w < 0 ? damage_clip : clipped(c, damage_clip, width, height);
    c.w = std::max(c.w, 0), c.h = std::max(c.h, 0);
  }
  if (same(c, target_clip)) return;
  target_clip = c;
  if (c.w < 0)
    SDL_RenderSetClipRect(renderer, nullptr);
  else
    SDL_RenderSetClipRect(renderer, &c);
}

void FrameRenderer::Impl::execute(const Draw& d) {
  switch (d.key.kind) {
    case DrawKey::Kind::Clear: {
      apply_clip({0, 0, -1, -1});
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      stats.pixels_composed +=
          damage_clip.w >= 0 ? area(damage_clip) : std::uint64_t(width) * std::uint64_t(height);
      const SDL_Rect& v = d.viewport;
      Color bg = d.key.color;
      if (damage_clip.w >= 0) {
        // Clearing ignores the clip: fill what is being drawn again instead.
        SDL_Rect part = damage_clip;
        SDL_RenderFillRect(renderer, &part);
        if (v.w <= 0 && v.h <= 0 && v.x == 0 && v.y == 0) return;
        SDL_Rect inside = clipped(v, part, width, height);
        SDL_SetRenderDrawColor(renderer, to_byte(bg.r), to_byte(bg.g), to_byte(bg.b),
                               to_byte(bg.a));
        if (area(inside) > 0) SDL_RenderFillRect(renderer, &inside);
        return;
      }
      if (v.w <= 0 && v.h <= 0 && v.x == 0 && v.y == 0) {
        SDL_RenderClear(renderer);
        return;
      }
      bool full = v.x <= 0 && v.y <= 0 && v.x + v.w >= width && v.y + v.h >= height;
      if (!full) SDL_RenderClear(renderer);  // the letterbox bars
      SDL_SetRenderDrawColor(renderer, to_byte(bg.r), to_byte(bg.g), to_byte(bg.b), to_byte(bg.a));
      if (full)
        SDL_RenderClear(renderer);
      else
        SDL_RenderFillRect(renderer, &v);
      return;
    }
    case DrawKey::Kind::Fill: {
      apply_clip(d.key.clip);
      Color c = d.key.color;
      SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer, to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a));
      SDL_FRect f{d.key.map.tx, d.key.map.ty, d.key.map.a, d.key.map.d};
      SDL_RenderFillRectF(renderer, &f);
      stats.pixels_composed +=
          area(clipped(to_sdl({f.x, f.y, f.w, f.h}), target_clip, width, height));
      return;
    }
    case DrawKey::Kind::Quad:
      apply_clip(d.key.clip);
      draw_quad(d);
      return;
    case DrawKey::Kind::Masked:
      apply_clip(d.key.clip);
      draw_masked(*d.masked, d.to_screen);
      return;
    case DrawKey::Kind::Strip:
      apply_clip(d.key.clip);
      draw_strip(d);
      return;
  }
}

bool FrameRenderer::Impl::same_under_clip(const Draw& d) {
  if (d.key.kind == DrawKey::Kind::Masked) return false;
  if (d.key.kind != DrawKey::Kind::Quad) return true;
  // What draw_quad hands to SDL's stretching blitter: an axis-aligned, scaled, opaque draw.
  const Affine& m = d.key.map;
  float k = d.level ? d.level->ratio : 1;
  if (!(std::fabs(m.b) < 1e-6f && std::fabs(m.c) < 1e-6f && m.a > 0 && m.d > 0)) return true;
  if (std::fabs(m.a / k - 1) < 0.02f && std::fabs(m.d / k - 1) < 0.02f) return true;
  if (to_byte(d.key.color.a) != 255) return true;
  if (d.level) return !d.level->opaque;
  Texture* t = d.key.grey ? &greyscale_copy(*d.texture) : d.texture;
  GpuInfo* info = track(*t);
  return !info || !info->opaque;
}

bool FrameRenderer::Impl::redraw_damage(const std::vector<SDL_Rect>& rects) {
  const std::size_t n = draws.size();
  const std::size_t start = kept.size();  // the kept layer holds the draws before this
  for (const SDL_Rect& r : rects)
    for (std::size_t i = start; i < n; ++i)
      if (area(clipped(draws[i].box, r, width, height)) > 0 && !same_under_clip(draws[i]))
        return false;
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_RenderFlush(renderer);
  const std::size_t row = std::size_t(width) * 4;
  auto* dst = static_cast<std::uint8_t*>(surface->pixels);
  for (const SDL_Rect& r : rects) {
    if (start > 0) {
      // The kept layer stands for its draws here too.
      SDL_RenderFlush(renderer);
      for (int y = r.y; y < r.y + r.h; ++y)
        std::memcpy(dst + std::size_t(y) * surface->pitch + std::size_t(r.x) * 4,
                    kept_pixels.data() + std::size_t(y) * row + std::size_t(r.x) * 4,
                    std::size_t(r.w) * 4);
      stats.pixels_composed += area(r);
      stats.draws_kept += start;
    }
    damage_clip = r;
    target_clip = {0, 0, -2, -2};
    for (std::size_t i = start; i < n;) i = execute_from(i, n, &r);
    damage_clip = {0, 0, -1, -1};
  }
  target_clip = {0, 0, -2, -2};
  apply_clip({0, 0, -1, -1});
  return true;
}

void FrameRenderer::Impl::draw_quad(const Draw& d) {
  Texture& tex = *d.texture;
  const Color tint = d.key.color;
  const bool grey = d.key.grey;
  Uint8 alpha = to_byte(tint.a);
  if (alpha == 0) return;
  // What is drawn: the texture's own pixels (or their grey copy), or a rasterisation of its art
  // `k` times the texture's own size (or the grey copy of that).
  Texture* t = &tex;
  const Image* px = nullptr;
  float k = 1;
  GpuInfo* known = nullptr;
  if (d.level) {
    k = d.level->ratio;
    if (grey) {
      t = &greyscale_copy(tex, d.level.get());
      known = track(*t);
      px = &t->pixels_;
    } else {
      known = track_art(tex, d.level);
      px = &d.level->pixels;
    }
  } else {
    t = grey ? &greyscale_copy(tex) : &tex;
    known = track(*t);
    px = &t->pixels_;
  }
  if (!known) return;
  // Keep the source inside the texture, moving the map with a trimmed left or top edge.
  SDL_Rect src = d.key.src;
  int x0 = std::max(src.x, 0), y0 = std::max(src.y, 0);
  int x1 = std::min(src.x + src.w, tex.width()), y1 = std::min(src.y + src.h, tex.height());
  if (x1 <= x0 || y1 <= y0) return;
  Affine map = d.key.map * Affine{1, 0, 0, 1, float(x0 - src.x), float(y0 - src.y)};
  if (k != 1) {
    // The same rectangle of the picture in the rasterisation's texels; a texel only partly in
    // it comes along whole (it is what the picture's anti-aliased edge is made of).
    int lx0 = int(std::floor(x0 * k + 1e-3f)), ly0 = int(std::floor(y0 * k + 1e-3f));
    int lx1 = std::min(px->width, int(std::ceil(x1 * k - 1e-3f)));
    int ly1 = std::min(px->height, int(std::ceil(y1 * k - 1e-3f)));
    if (lx1 <= lx0 || ly1 <= ly0) return;
    map = map * Affine{1 / k, 0, 0, 1 / k, lx0 / k - x0, ly0 / k - y0};
    x0 = lx0, y0 = ly0, x1 = lx1, y1 = ly1;
  }
  src = {x0, y0, x1 - x0, y1 - y0};

  Uint8 r = to_byte(tint.r), gr = to_byte(tint.g), b = to_byte(tint.b);
  // Split the linear part into rotation * scale * (vertical flip); what is left is shear.
  float sx = std::hypot(map.a, map.b);
  if (sx < 1e-6f) return;
  float cs = map.a / sx, sn = map.b / sx;
  float shear = cs * map.c + sn * map.d;
  float q = -sn * map.c + cs * map.d;
  if (std::fabs(q) < 1e-6f) return;
  float sy = std::fabs(q);
  SDL_Rect frame{0, 0, width, height};
  ++stats.draws;

  // Rotated, mirrored, sheared and scaled sprites on the off-screen target are drawn straight
  // from the source pixels. Straight copies, and opaque pixels merely stretched, stay with the
  // renderer's own blitters, which are faster there.
  bool axis_aligned =
      std::fabs(map.b) < 1e-6f && std::fabs(map.c) < 1e-6f && map.a > 0 && map.d > 0;
  bool unscaled = std::fabs(sx - 1) < 0.02f && std::fabs(sy - 1) < 0.02f;
  bool opaque = alpha == 255 && known->opaque;  // every pixel has alpha 255 and is drawn so
  const bool rasterise = surface && SDL_GetRenderTarget(renderer) == nullptr;
  const std::uint8_t mod[4] = {r, gr, b, alpha};
  if (rasterise && !(axis_aligned && (unscaled || opaque))) {
    const RasterTarget rt = screen_target();
    // Near 1:1 nearest sampling loses nothing visible; real scaling filters linearly.
    RasterSource source;
    source.pixels = px;
    if (!unscaled) source.premultiplied = &premultiplied(*t, *px);
    source.opaque = opaque;
    stats.pixels_composed += std::uint64_t(raster_affine(rt, source, src, map, mod, unscaled));
    return;
  }
  if (rasterise && axis_aligned && unscaled && !opaque) {
    // Blended one texel a pixel, where the renderer's own blitter would place it (its corner's
    // coordinates truncated), four pixels at a time.
    const RasterTarget rt = screen_target();
    Vec2 centre = map.apply({src.w * 0.5f, src.h * 0.5f});
    const int x = int(centre.x - float(src.w) * 0.5f), y = int(centre.y - float(src.h) * 0.5f);
    stats.pixels_composed += std::uint64_t(raster_copy(rt, *px, src, x, y, mod));
    return;
  }
  SDL_Texture* g = prepare(*t, *px);
  if (!g) return;
  SDL_Rect bounds = mapped_bounds(map, src.w, src.h, frame);
  stats.pixels_composed += area(clipped(bounds, target_clip, width, height));

  if (std::fabs(shear) > 1e-3f * std::max(sx, sy)) {
    // A sheared map (a rotated child of a non-uniformly scaled parent) needs real triangles.
    SDL_SetTextureColorMod(g, 255, 255, 255);
    SDL_SetTextureAlphaMod(g, 255);
    SDL_SetTextureBlendMode(g, SDL_BLENDMODE_BLEND);
    SDL_Color col{r, gr, b, alpha};
    float tw = float(px->width), th = float(px->height);
    SDL_Vertex v[4];
    Vec2 corner[4] = {{0, 0}, {float(src.w), 0}, {float(src.w), float(src.h)}, {0, float(src.h)}};
    for (int i = 0; i < 4; ++i) {
      Vec2 p = map.apply(corner[i]);
      v[i].position = {p.x, p.y};
      v[i].color = col;
      v[i].tex_coord = {(src.x + corner[i].x) / tw, (src.y + corner[i].y) / th};
    }
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer, g, v, 4, idx, 6);
    return;
  }

  SDL_SetTextureColorMod(g, r, gr, b);
  SDL_SetTextureAlphaMod(g, alpha);
  Vec2 centre = map.apply({src.w * 0.5f, src.h * 0.5f});
  // Near 1:1 the size snaps to the source's: the software renderer then rotates the texture
  // directly instead of first making a scaled copy, and nearest sampling (three times faster
  // when rotating) loses nothing visible. Real scaling filters linearly.
  float dw = unscaled ? float(src.w) : src.w * sx, dh = unscaled ? float(src.h) : src.h * sy;
  SDL_SetTextureScaleMode(g, unscaled ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  SDL_FRect dst{centre.x - dw * 0.5f, centre.y - dh * 0.5f, dw, dh};
  double angle = std::atan2(sn, cs) * double(kRadToDeg);
  auto flip = q < 0 ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
  if (flip == SDL_FLIP_VERTICAL && std::fabs(std::fabs(angle) - 180) < 1e-3) {
    // A half turn of a vertical mirror is a horizontal mirror, which needs no rotation.
    flip = SDL_FLIP_HORIZONTAL;
    angle = 0;
  }
  if (std::fabs(angle) < 1e-3 && flip == SDL_FLIP_NONE) {
    // Opaque pixels that fill their whole rectangle are copied without blending.
    SDL_SetTextureBlendMode(g, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderCopyF(renderer, g, &src, &dst);
  } else {
    SDL_SetTextureBlendMode(g, SDL_BLENDMODE_BLEND);
    SDL_RenderCopyExF(renderer, g, &src, &dst, angle, nullptr, flip);
  }
}

void FrameRenderer::Impl::build_mask_coverage(const Affine& to_screen,
                                              const std::vector<SpriteMask*>& which) {
  coverage.assign(std::size_t(width) * height, 0);
  coverage_ready = true;
  coverage_masks = which;
  SDL_Rect all{0, 0, width, height};
  for (SpriteMask* mask : which) {
    const Sprite& s = *mask->sprite;
    Texture& tex = *s.texture;
    // The mask's own pixels, or its art at this frame's density (`k` texels a texel).
    std::shared_ptr<const ArtLevel> level;
    const Image* px = &tex.pixels_;
    float k = 1;
    if (Art* art = TextureAccess::art(tex)) {
      level = art->level(art->ratio_for(density));
      px = &level->pixels;
      k = level->ratio;
    }
    SDL_Rect src = to_sdl(s.rect);
    if (px->empty() || src.w <= 0 || src.h <= 0) continue;
    Affine m = to_screen * mask->transform().world_matrix() * sprite_local_matrix(s, false, false);
    if (m.a * m.d - m.b * m.c == 0) continue;
    Affine inv = m.inverse();
    SDL_Rect box = mapped_bounds(m, src.w, src.h, all);
    int cutoff = to_byte(mask->alpha_cutoff);
    // Pixel centres map back into the mask sprite; its alpha there decides coverage.
    for (int y = box.y; y < box.y + box.h; ++y)
      for (int x = box.x; x < box.x + box.w; ++x) {
        Vec2 uv = inv.apply({x + 0.5f, y + 0.5f});
        if (uv.x < 0 || uv.y < 0 || uv.x >= src.w || uv.y >= src.h) continue;
        int tx = int((src.x + uv.x) * k), ty = int((src.y + uv.y) * k);
        if (tx < 0 || ty < 0 || tx >= px->width || ty >= px->height) continue;
        if (px->pixel(tx, ty)[3] > cutoff) coverage[std::size_t(y) * width + x] = 1;
      }
  }
}

void FrameRenderer::Impl::draw_masked(const SpriteRenderer& sr, const Affine& to_screen) {
  applicable.clear();
  for (SpriteMask* mk : masks)
    if (!mk->is_custom_range ||
        (sr.sorting_order > mk->back_sorting_order && sr.sorting_order <= mk->front_sorting_order))
      applicable.push_back(mk);
  if (applicable.empty()) {
    // No mask acts on this sprite: it shows whole outside masks and not at all inside them.
    if (sr.mask_interaction == MaskInteraction::VisibleOutsideMask) {
      const Sprite& s = *sr.sprite;
      Affine m =
          to_screen * sr.transform().world_matrix() * sprite_local_matrix(s, sr.flip_x, sr.flip_y);
      Draw d;
      if (make_quad(*s.texture, to_sdl(s.rect), m, sr.color, sr.greyscale, d)) draw_quad(d);
    }
    return;
  }
  const Sprite& s = *sr.sprite;
  Affine m =
      to_screen * sr.transform().world_matrix() * sprite_local_matrix(s, sr.flip_x, sr.flip_y);
  SDL_Rect limit = target_clip.w >= 0 ? target_clip : SDL_Rect{0, 0, width, height};
  SDL_Rect box = mapped_bounds(m, int(s.rect.w), int(s.rect.h), limit);
  if (box.w <= 0 || box.h <= 0) return;
  if (!scratch) {
    scratch = SDL_CreateTexture(renderer, kFormat, SDL_TEXTUREACCESS_TARGET, width, height);
    composite = SDL_CreateTexture(renderer, kFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!scratch || !composite) {
      spdlog::warn("render: masked sprites need render targets: {}", SDL_GetError());
      if (scratch) SDL_DestroyTexture(scratch);
      if (composite) SDL_DestroyTexture(composite);
      scratch = composite = nullptr;
      return;
    }
    SDL_SetTextureBlendMode(composite, SDL_BLENDMODE_BLEND);
  }
  if (!coverage_ready || applicable != coverage_masks) build_mask_coverage(to_screen, applicable);

  Draw d;
  if (!make_quad(*s.texture, to_sdl(s.rect), m, sr.color, sr.greyscale, d)) return;
  // Draw the sprite alone onto transparent pixels of the scratch target.
  SDL_Rect outer = target_clip;
  SDL_SetRenderTarget(renderer, scratch);
  target_clip = box;
  SDL_RenderSetClipRect(renderer, &box);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
  SDL_RenderFillRect(renderer, &box);
  draw_quad(d);
  readback.resize(std::size_t(box.w) * box.h * 4);
  int ok = SDL_RenderReadPixels(renderer, &box, kFormat, readback.data(), box.w * 4);
  SDL_SetRenderTarget(renderer, nullptr);
  // Changing the target resets the clip: set it again.
  target_clip = {0, 0, -2, -2};
  apply_clip(outer);
  if (ok != 0) {
    spdlog::warn("render: cannot read the masked sprite back: {}", SDL_GetError());
    return;
  }
  // Blending onto transparent black leaves colour premultiplied by alpha: divide it back out,
  // and cut away what the masks hide.
  bool inside = sr.mask_interaction == MaskInteraction::VisibleInsideMask;
  for (int y = 0; y < box.h; ++y) {
    std::uint8_t* p = readback.data() + std::size_t(y) * box.w * 4;
    const std::uint8_t* cov = coverage.data() + std::size_t(box.y + y) * width + box.x;
    for (int x = 0; x < box.w; ++x, p += 4) {
      bool keep = inside ? cov[x] != 0 : cov[x] == 0;
      int a = p[3];
      if (!keep || a == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else if (a < 255) {
        for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::min(255, (p[k] * 255 + a / 2) / a));
      }
    }
  }
  SDL_UpdateTexture(composite, &box, readback.data(), box.w * 4);
  SDL_RenderCopy(renderer, composite, &box, &box);
}

void FrameRenderer::Impl::changed_boxes(std::size_t from, std::vector<SDL_Rect>& rects) const {
  auto add = [&](const SDL_Rect& r) {
    if (area(r) > 0) rects.push_back(r);
  };
  // The two lists of draws are walked side by side. Where they part, the nearest draw ahead
  // that both have again joins them: the draws passed over on either side came or went (a
  // particle born or gone, a button shown), and those after it are where they were.
  const std::size_t n = draws.size(), m = last.size();
  std::size_t i = from, j = from;
  while (i < n || j < m) {
    if (i < n && j < m && draws[i].key == last[j]) {
      ++i, ++j;
      continue;
    }
    std::size_t gone = 0, came = 0;
    for (std::size_t k = 1; k <= kRejoinAhead && !gone && !came; ++k) {
      if (i < n && j + k < m && draws[i].key == last[j + k])
        gone = k;
      else if (j < m && i + k < n && draws[i + k].key == last[j])
        came = k;
    }
    if (gone) {
      for (; gone > 0; --gone) add(last_boxes[j++]);
    } else if (came) {
      for (; came > 0; --came) add(draws[i++].box);
    } else {
      // Changed in place, or one list is at its end.
      if (i < n) add(draws[i++].box);
      if (j < m) add(last_boxes[j++]);
    }
  }
}

bool FrameRenderer::Impl::draw_frame(bool with_native, bool wait) {
  if (!ensure_target()) return false;
  set_window_viewport();
  density = frame_density();
  // A frame that would lack art still being rasterised (a scene just loaded) is not drawn: the
  // target keeps the last frame until the art is there, and the frames keep their pace.
  waiting = wait || !has_frame;
  frame_lacks_art = false;
  draws.clear();
  keep_alive.clear();
  set_record_clip({0, 0, 0, 0});
  record_world();
  set_record_clip({0, 0, 0, 0});
  record_overlays(with_native);
  if (frame_lacks_art) {
    draws.clear();
    keep_alive.clear();
    frame_changed = false;
    stats.frames_held++;
    return false;
  }
  frame_has_native = with_native;
  frame_counter++;
  stats.frames++;

  const std::size_t n = draws.size();
  std::size_t shared = 0;  // leading draws this frame has in common with the last
  while (shared < n && shared < last.size() && draws[shared].key == last[shared]) ++shared;
  // A layer is kept only where the frame's pixels can be read and put back.
  const bool keep = options.cache_layers && surface;
  std::size_t start = 0, snapshot_at = n + 1;  // n + 1: no new layer this frame
  auto snapshot = [&](std::size_t count) {
    SDL_RenderFlush(renderer);
    const std::size_t row = std::size_t(width) * 4;
    kept_pixels.resize(row * std::size_t(height));
    const auto* src = static_cast<const std::uint8_t*>(surface->pixels);
    for (int y = 0; y < height; ++y)
      std::memcpy(kept_pixels.data() + y * row, src + std::size_t(y) * surface->pitch, row);
    kept.resize(count);
    for (std::size_t i = 0; i < count; ++i) kept[i] = draws[i].key;
  };
  if (keep) {
    steady.push_back(shared);
    if (steady.size() > kSteadyFrames) steady.erase(steady.begin());
    // Draws that stayed the same over the last frames make the kept layer.
    std::size_t lasting =
        steady.size() == kSteadyFrames ? *std::min_element(steady.begin(), steady.end()) : 0;
    bool kept_holds = !kept.empty() && kept.size() <= n;
    for (std::size_t i = 0; kept_holds && i < kept.size(); ++i)
      kept_holds = draws[i].key == kept[i];
    if (!kept_holds) kept.clear();
    if (shared == n && last.size() == n && last_on_target) {
      // The same frame as the last: the target still shows it.
      stats.frames_unchanged++;
      stats.draws_kept += n;
      frame_changed = false;
      has_frame = true;
      draws.clear();
      keep_alive.clear();
      return true;
    }
    start = kept.size();
    if (lasting > start) snapshot_at = lasting;
    // What changed since the last frame, where it was and where it is: unless that is nearly
    // all of the frame, only that part is drawn again, over the last frame (a breathing client
    // is more than half of it, but the bars and buttons around her need not be drawn again).
    if (last_on_target && last_boxes.size() == last.size() && snapshot_at > n) {
      std::vector<SDL_Rect> rects;
      changed_boxes(shared, rects);
      merge_rects(rects, kDamageRects);
      std::uint64_t changed = 0;
      for (const SDL_Rect& r : rects) changed += area(r);
      if (changed * 10 < std::uint64_t(width) * std::uint64_t(height) * 9 && redraw_damage(rects)) {
        frame_changed = true;
        stats.frames_partial++;
        last.resize(n);
        last_boxes.resize(n);
        for (std::size_t i = 0; i < n; ++i) last[i] = draws[i].key, last_boxes[i] = draws[i].box;
        has_frame = true;
        draws.clear();
        keep_alive.clear();
        return true;
      }
    }
  }
  frame_changed = true;
  SDL_SetRenderTarget(renderer, nullptr);
  target_clip = {0, 0, -2, -2};  // unknown: the first draw sets it
  if (start > 0) {
    // The kept layer stands for its draws.
    SDL_RenderFlush(renderer);
    const std::size_t row = std::size_t(width) * 4;
    auto* dst = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + std::size_t(y) * surface->pitch, kept_pixels.data() + y * row, row);
    stats.pixels_composed += std::uint64_t(width) * std::uint64_t(height);
    stats.draws_kept += start;
  }
  for (std::size_t i = start; i < n;) {
    if (i == snapshot_at) snapshot(i);
    i = execute_from(i, snapshot_at > i && snapshot_at < n ? snapshot_at : n, nullptr);
  }
  if (snapshot_at == n) snapshot(n);
  apply_clip({0, 0, -1, -1});
  last.resize(n);
  last_boxes.resize(n);
  for (std::size_t i = 0; i < n; ++i) last[i] = draws[i].key, last_boxes[i] = draws[i].box;
  last_on_target = surface != nullptr;
  has_frame = true;
  draws.clear();
  keep_alive.clear();
  // Strings not drawn for a while leave the cache once it grows large.
  if (text_cache.size() > 512)
    std::erase_if(text_cache, [&](auto& kv) { return kv.second.last_used < frame_counter - 1; });
  return true;
}

Image FrameRenderer::Impl::read_pixels() {
  if (!renderer) return {};
  int w = width, h = height;
  if (window && !surface) {
    // What is read is the viewport: the game's rectangle of the window.
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer, &vp);
    w = vp.w, h = vp.h;
  }
  Image img = make_image(w, h);
  if (img.empty()) return img;
  if (SDL_RenderReadPixels(renderer, nullptr, kFormat, img.rgba.data(), w * 4) != 0) {
    spdlog::error("render: cannot read the frame: {}", SDL_GetError());
    return {};
  }
  return img;
}

// ---------------------------------------------------------------------------

FrameRenderer::FrameRenderer(World& w, Options o)
    : impl_(std::make_unique<Impl>(w, std::move(o))), world_(w) {
  register_render_classes();
  if (!w.subsystem<ParticleSimulator>()) w.add_subsystem(std::make_unique<ParticleSimulator>(w));
}

FrameRenderer::~FrameRenderer() = default;

int FrameRenderer::add_overlay(int order, std::function<void(Painter&)> draw, bool native) {
  int id = impl_->next_overlay++;
  Impl::Overlay o{id, order, std::move(draw), native};
  auto pos = std::upper_bound(impl_->overlays.begin(), impl_->overlays.end(), order,
                              [](int ord, const Impl::Overlay& x) { return ord < x.order; });
  impl_->overlays.insert(pos, std::move(o));
  return id;
}

void FrameRenderer::remove_overlay(int id) {
  std::erase_if(impl_->overlays, [id](const Impl::Overlay& o) { return o.id == id; });
}

void FrameRenderer::render() {
  Impl& r = *impl_;
  r.draw_frame(true, r.options.wait_for_art);
  if (!r.window) return;
  // A picture that did not change is not sent again, except now and then: whatever covered
  // the window may have left a hole in it.
  if (r.frame_changed || r.presenter == nullptr || r.window_resized ||
      ++r.frames_since_present >= kPresentEvery)
    r.present();
}

Image FrameRenderer::capture(bool with_native) {
  Impl& r = *impl_;
  if (r.options.window && !r.surface) {
    // A presented back buffer is undefined, so the frame is drawn again and read before showing.
    r.draw_frame(with_native);
    Image img = r.read_pixels();
    if (!with_native) r.draw_frame(true);  // the screen still shows what covers the game
    r.present();
    return img;
  }
  if (!r.has_frame || r.width != world_.screen_width() || r.height != world_.screen_height() ||
      r.frame_has_native != with_native)
    r.draw_frame(with_native);
  Image img = r.has_frame ? r.read_pixels() : Image{};
  if (r.window && !with_native) {
    r.draw_frame(true);  // the screen still shows what covers the game
    r.present();
  }
  return img;
}

Image FrameRenderer::capture_window() {
  Image frame = capture(true);
  const Letterbox lb = impl_->letterbox();
  if (frame.empty() || lb.fills_window()) return frame;
  Image out = make_image(lb.window_width, lb.window_height);
  if (out.empty()) return out;
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;  // black bars
  const int x0 = std::max(0, lb.x), x1 = std::min(lb.window_width, lb.x + frame.width);
  for (int y = std::max(0, lb.y); y < std::min(lb.window_height, lb.y + frame.height); ++y)
    if (x1 > x0)
      std::memcpy(out.pixel(x0, y), frame.pixel(x0 - lb.x, y - lb.y), std::size_t(x1 - x0) * 4);
  return out;
}

void FrameRenderer::set_window_size(int width, int height) {
  Impl& r = *impl_;
  if (width == r.options.window_width && height == r.options.window_height) return;
  r.options.window_width = width;
  r.options.window_height = height;
  r.window_resized = true;
  if (!r.window) return;
  const Letterbox lb = r.letterbox();
  int cw = 0, ch = 0;
  SDL_GetWindowSize(r.window, &cw, &ch);
  if (cw != lb.window_width || ch != lb.window_height)
    SDL_SetWindowSize(r.window, lb.window_width, lb.window_height);
}

Letterbox FrameRenderer::letterbox() const {
  return impl_->letterbox();
}

bool FrameRenderer::has_window() const {
  return impl_->window != nullptr;
}

const FrameRenderer::Options& FrameRenderer::options() const {
  return impl_->options;
}

float FrameRenderer::art_density() const {
  return impl_->frame_density();
}

const FrameRenderer::Stats& FrameRenderer::stats() const {
  return impl_->stats;
}

void FrameRenderer::on_render() {
  render();
}

}  // namespace engine
