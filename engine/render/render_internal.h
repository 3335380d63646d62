// Shared state of the render module: the frame renderer's internals, GPU copies of textures,
// greyscale copies and text layout.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/particles.h"
#include "platform/render.h"

namespace engine {

// Lines of a text block as draw_text lays them out.
struct TextLayout {
  std::vector<std::string> lines;
  std::vector<int> widths;
  int line_skip = 0;
  int width = 0;
  int height = 0;
};
// Splits `text` at newlines and, when wrap_width > 0, at spaces (or inside over-long words).
TextLayout layout_text(const std::string& text, float size_px, float wrap_width, bool bold);
// One line rendered in colour `c` (coverage times c.a in alpha); empty when the font is missing.
std::optional<Image> render_text_line(const std::string& line, float size_px, bool bold, Color c);

// RGBA pixels to draw into directly, with the clip as a half-open pixel box.
struct RasterTarget {
  std::uint8_t* pixels = nullptr;
  int pitch = 0;
  int clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;
};
// A sprite's pixels as the rasteriser reads them.
struct RasterSource {
  const Image* pixels = nullptr;         // as stored: nearest sampling reads these
  const Image* premultiplied = nullptr;  // colours times alpha: bilinear sampling reads these
  bool opaque = false;                   // every pixel has alpha 255
};
// Draws the `src` rectangle of `source` through `map` (pixel offsets from the rectangle's
// top-left to target pixels), blending source-over with the colour and alpha modulation `mod`;
// nearest sampling when `nearest`, else bilinear.
void raster_affine(const RasterTarget& target, const RasterSource& source, SDL_Rect src,
                   const Affine& map, const std::uint8_t mod[4], bool nearest);
// Writes the pixels of a rectangle of `src` into `dst` (of the same size) with their colours
// multiplied by their alpha.
void premultiply_region(const Image& src, Image& dst, int x0, int y0, int w, int h);

// The greyscale copy of `src` (made on first use, refreshed where `src` changed).
Texture& greyscale_copy(Texture& src);
// Drops the greyscale copy of a texture that is going away.
void forget_greyscale_copy(const Texture* src);

// Registers the asset loaders of Sprite and Texture.
void register_sprite_loaders();

// A built-in sprite: a soft white dot (the default particle).
std::shared_ptr<Sprite> default_particle_sprite();

// Maps pixel offsets inside a sprite's rectangle (y down) to the sprite's local units (y up, the
// pivot at the origin), mirrored about the pivot by the flips.
inline Affine sprite_local_matrix(const Sprite& s, bool flip_x, bool flip_y) {
  float k = 1.0f / (s.pixels_per_unit > 0 ? s.pixels_per_unit : 100.0f);
  float fx = flip_x ? -1.0f : 1.0f, fy = flip_y ? -1.0f : 1.0f;
  return {
      fx * k, 0, 0, -fy * k, -fx * s.pivot.x * s.rect.w * k, fy * (1 - s.pivot.y) * s.rect.h * k};
}

struct FrameRenderer::Impl {
  Impl(World& w, Options o);
  ~Impl();

  // Frees the GPU copy of a texture (wherever it lives) and forgets it.
  static void release(Texture& t);
  // Uploads the dirty rectangle of `t` to its GPU copy.
  static void upload(Texture& t);
  // Uploads `t` when it has a GPU copy, else just forgets its dirty rectangle (the first upload
  // copies everything anyway).
  static void settle(Texture& t);

  bool ensure_target();
  void destroy_target();
  void release_all();
  // The GPU copy of `t` for this renderer, created or refreshed as needed.
  SDL_Texture* prepare(Texture& t);
  struct GpuInfo;
  // This renderer's record of `t` (made on first use, brought up to date with what changed),
  // without making a GPU copy; nullptr for a texture without pixels.
  GpuInfo* track(Texture& t);
  // Records that rectangle `r` of `t` changed (the caller holds the contexts' lock).
  void note_changed(Texture& t, SDL_Rect r);
  // The premultiplied copy of `t` (which has a GPU copy here), refreshed where `t` changed.
  const Image& premultiplied(Texture& t);
  // Draws `src` of `tex` through `m` (source pixel offsets -> target pixels).
  void draw_quad(Texture& tex, SDL_Rect src, const Affine& m, Color tint, bool grey);
  void draw_frame(bool with_native = true);
  void draw_world();
  void draw_sprite(const SpriteRenderer& sr, const Affine& world_to_screen);
  void draw_masked(const SpriteRenderer& sr, const Affine& world_to_screen);
  void draw_particles(const ParticleSystem& ps, const Affine& world_to_screen);
  // Fills `coverage` from the masks in `which`.
  void build_mask_coverage(const Affine& world_to_screen, const std::vector<SpriteMask*>& which);
  void draw_overlays(bool with_native);
  void set_clip(Rect r);
  void draw_text(const std::string& text, float size_px, Rect box, Color c, int align, bool bold);
  Image read_pixels();

  World& world;
  Options options;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;  // the off-screen target
  bool video_initialised = false;
  int width = 0, height = 0;
  bool has_frame = false;
  bool target_failed = false;
  std::int64_t frame_counter = 0;

  struct GpuInfo {
    bool opaque = false;  // every pixel has alpha 255: copy without blending
    // The premultiplied copy the rasteriser samples bilinearly, made on first use; `stale` is
    // what changed in the texture since (w = 0 when none).
    Image premultiplied;
    Rect stale{0, 0, 0, 0};
  };
  std::unordered_map<Texture*, GpuInfo> gpu_textures;

  // What the world pass draws, gathered from the world's components each frame.
  struct Item {
    int layer;
    int order;
    std::size_t index;  // creation order breaks ties
    const SpriteRenderer* sprite;
    const ParticleSystem* particles;
  };
  std::vector<Item> items;
  std::vector<SpriteMask*> masks;

  // Masked sprites are drawn into `scratch`, cut by `coverage`, and put back through `composite`.
  SDL_Texture* scratch = nullptr;
  SDL_Texture* composite = nullptr;
  std::vector<std::uint8_t> coverage;  // 1 where an active mask is opaque, per target pixel
  bool coverage_ready = false;
  std::vector<SpriteMask*> coverage_masks;  // the masks `coverage` was built from
  std::vector<SpriteMask*> applicable;      // scratch list of the masks acting on one sprite
  std::vector<std::uint8_t> readback;

  struct Overlay {
    int id;
    int order;
    std::function<void(Painter&)> draw;
    bool native = false;
  };
  bool frame_has_native = true;  // the drawn frame includes the native overlays
  std::vector<Overlay> overlays;
  int next_overlay = 1;

  // The colour is baked into the string's pixels: the software renderer blits modulated
  // textures an order of magnitude slower than plain ones.
  struct TextKey {
    std::string text;
    int px;
    bool bold;
    std::uint32_t rgba;
    bool operator<(const TextKey& o) const {
      return std::tie(px, bold, rgba, text) < std::tie(o.px, o.bold, o.rgba, o.text);
    }
  };
  struct TextEntry {
    std::shared_ptr<Texture> texture;
    std::int64_t last_used = 0;
  };
  std::map<TextKey, TextEntry> text_cache;
  Rect clip{0, 0, 0, 0};
};

}  // namespace engine
