// Shared state of the render module: the frame renderer's internals, GPU copies of textures,
// greyscale copies and text layout.
#pragma once
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/particles.h"
#include "platform/render.h"

namespace engine {

// ---- art: textures drawn from vector pictures at the density of the frame ----

// One rasterisation of a texture's art: `ratio` texels per texel of the texture's own size.
struct ArtLevel {
  float ratio = 1;
  Image pixels;  // empty when the picture could not be rasterised
  bool opaque = false;
  std::uint64_t serial = 0;  // no other level of the run has it
};

// The vector picture behind a texture. Rasterisations are made on the art workers or on the
// thread that needs one first; entries of the cache folder stand in for librsvg when they match.
class Art : public std::enable_shared_from_this<Art> {
 public:
  struct Source {
    std::string text;     // SVG, templates filled in
    std::string file;     // where it came from: messages, and references beside it
    float scale = 1;      // texels of the texture per SVG pixel
    float max_scale = 0;  // never more texels per SVG pixel than this (0: no limit)
    SvgSize size;         // SVG pixels
  };
  explicit Art(Source s);
  // The texture's own size.
  int width() const { return width_; }
  int height() const { return height_; }
  // Texels per texture texel of the art drawn at `density` (screen pixels per reference pixel),
  // finer where it has been drawn magnified (see note_drawn), never finer than its own size.
  float ratio_for(float density) const;
  // Notes that the art was drawn `magnification` times as large as the density shows it (a
  // strand grown long): it is rasterised finer from then on, up to its own size.
  void note_drawn(float magnification);
  // The rasterisation at `ratio`, made now (or waited for) unless it is there already.
  std::shared_ptr<const ArtLevel> level(float ratio);
  // The rasterisation at `ratio` when it is ready, else nullptr; starts making it in the
  // background when nothing is making it.
  std::shared_ptr<const ArtLevel> level_if_ready(float ratio);
  // Starts rasterising at `ratio` on the art workers.
  void prefetch(float ratio);
  // The picture at the texture's own size.
  Image reference();
  // Rasterises the picture at its own size now, for the next reference() to take (a paint layer
  // of a scene being loaded reads it when it starts).
  void prepare_reference();
  const Source& source() const { return src_; }

  struct Job;

 private:
  friend struct ArtWorkers;
  std::shared_ptr<const ArtLevel> rasterise(float ratio);
  void finish(const std::shared_ptr<Job>& job, std::shared_ptr<const ArtLevel> level);
  Source src_;
  int width_ = 0, height_ = 0;
  std::uint64_t text_hash_ = 0;
  bool warned_ = false;
  std::atomic<float> magnified_{1};  // the largest magnification drawn so far, on a coarse scale
  std::mutex mutex_;
  std::condition_variable done_;
  std::shared_ptr<const ArtLevel> ready_;  // the newest finished rasterisation
  std::shared_ptr<Job> pending_;           // the one being made or queued, if any
  std::optional<Image> reference_;         // made ahead by prepare_reference, taken once
};

// The engine's way into a texture's art.
struct TextureAccess {
  static std::shared_ptr<Texture> from_art(std::shared_ptr<Art> art);
  static Art* art(const Texture& t) { return t.art_.get(); }
  // Whether the texture holds its pixels at its own size already.
  static bool has_pixels(const Texture& t) { return t.has_pixels_; }
};

// Counts an SVG file read by the sprite loader (art_stats).
void note_svg_file_read();
// The size of SVG text (see measure_svg): from the cache folder when an earlier run measured the
// same text there, else parsed (and noted there).
std::optional<SvgSize> measure_art(const std::string& text, const std::string& file,
                                   std::string* why);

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
  int row_pixels = 0;  // pixels a row holds (the clip may be narrower); 0: only the clip's
};
// A sprite's pixels as the rasteriser reads them.
struct RasterSource {
  const Image* pixels = nullptr;         // as stored: nearest sampling reads these
  const Image* premultiplied = nullptr;  // colours times alpha: bilinear sampling reads these
  bool opaque = false;                   // every pixel has alpha 255
};
// Draws the `src` rectangle of `source` through `map` (pixel offsets from the rectangle's
// top-left to target pixels), blending source-over with the colour and alpha modulation `mod`;
// nearest sampling when `nearest`, else bilinear. Returns the target pixels it wrote.
std::int64_t raster_affine(const RasterTarget& target, const RasterSource& source, SDL_Rect src,
                           const Affine& map, const std::uint8_t mod[4], bool nearest);
// Blends the `src` rectangle of straight (not premultiplied) `img` over the target with its
// top-left at pixel (x, y), one texel a pixel, with the colour and alpha modulation `mod`.
// Returns the target pixels it wrote.
std::int64_t raster_copy(const RasterTarget& target, const Image& img, SDL_Rect src, int x, int y,
                         const std::uint8_t mod[4]);
// A cross section of a strip on the screen: centre, unit normal (to the left of the direction
// of travel), half width in pixels and how far the outline reaches past the centre line.
struct StripSection {
  Vec2 centre, normal;
  float half_width = 0, reach = 0;
  Color color;
  float v = 0;
};
// The map from a strip's points to the world: the object's place and turn, not its scale.
Affine strip_frame(const Affine& world);
// The screen cross sections of `strip` mapped by `to_screen` (its points to screen pixels).
void strip_sections(const Strip& strip, const Affine& to_screen, std::vector<StripSection>& out);
// The target pixels the sections can touch, inside `limit`.
SDL_Rect strip_bounds(const std::vector<StripSection>& sections, const SDL_Rect& limit);
// Draws a strip through its sections, blending source-over; `premultiplied_texture` may be null
// (plain colour). Returns the target pixels it wrote.
std::int64_t raster_strip(const RasterTarget& target, const Image* premultiplied_texture,
                          const std::vector<StripSection>& sections, float softness);
// Whether strips are shaded eight pixels at a time where the processor can (AVX2), or four (as
// everywhere else); the pixels are the same either way. Returns whether the wide shader is on.
bool use_wide_strip_shader(bool on);
// The triangles SDL's geometry renderer draws for a strip, edges feathered over `softness`.
void strip_geometry(const std::vector<StripSection>& sections, float softness,
                    std::vector<SDL_Vertex>& vertices, std::vector<int>& indices);

// Writes the pixels of a rectangle of `src` into `dst` (of the same size) with their colours
// multiplied by their alpha.
void premultiply_region(const Image& src, Image& dst, int x0, int y0, int w, int h);

// The greyscale copy of what is drawn for `src`: its own pixels (made on first use, refreshed
// where `src` changed), or with `level` that rasterisation of its art.
Texture& greyscale_copy(Texture& src, const ArtLevel* level = nullptr);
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

// One draw of a frame as it is compared with the draws of earlier frames: two equal draws put
// the same pixels in the same place (a draw that cannot be compared never equals another).
struct DrawKey {
  enum class Kind : std::uint8_t { Clear, Fill, Quad, Masked, Strip };
  Kind kind = Kind::Quad;
  bool grey = false;
  SDL_Rect clip{0, 0, -1, -1};  // w < 0: none
  std::uint64_t texture = 0, version = 0, level = 0;
  SDL_Rect src{0, 0, 0, 0};
  Affine
      map;  // Quad; Clear and Fill keep their rectangle in tx, ty, a (w), d (h); Strip: to screen
  Color color;
  std::uint64_t strip = 0, strip_version = 0;  // Strip: which strip, as it was
  bool operator==(const DrawKey& o) const;
};

// A draw of the frame being composed.
struct Draw {
  DrawKey key;
  Texture* texture = nullptr;
  std::shared_ptr<const ArtLevel> level;  // the rasterisation of the texture's art to draw
  const SpriteRenderer* masked = nullptr;
  std::shared_ptr<const Strip> strip;  // Strip: what is drawn
  std::vector<StripSection> sections;  // Strip: on the screen
  Affine to_screen;                    // Masked: the world's map to the screen
  SDL_Rect viewport{};                 // Clear: the camera's viewport (w = 0: none)
  SDL_Rect box{0, 0, 0, 0};            // the target pixels the draw can touch
};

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
  struct GpuInfo;
  // The GPU copy of `t` for this renderer, created or refreshed as needed; `px` are the pixels
  // drawn for it (its own, or a rasterisation of its art).
  SDL_Texture* prepare(Texture& t, const Image& px);
  // This renderer's record of `t` drawn from its own pixels (made on first use, brought up to
  // date with what changed), without making a GPU copy; nullptr for a texture without pixels.
  GpuInfo* track(Texture& t);
  // This renderer's record of `t` drawn from the rasterisation `level` of its art.
  GpuInfo* track_art(Texture& t, const std::shared_ptr<const ArtLevel>& level);
  // Records that rectangle `r` of `t` changed (the caller holds the contexts' lock).
  void note_changed(Texture& t, SDL_Rect r);
  // The premultiplied copy of `px`, the pixels drawn for `t`, refreshed where `t` changed.
  const Image& premultiplied(Texture& t, const Image& px);

  // ---- composing a frame: the draws are gathered first, then made ----
  float frame_density() const;
  // Fills `d` with a draw of `src` of `tex` through `m`; false when it would show nothing.
  bool make_quad(Texture& tex, SDL_Rect src, const Affine& m, Color tint, bool grey, Draw& d);
  void record_quad(Texture& tex, SDL_Rect src, const Affine& m, Color tint, bool grey);
  void record_fill(Rect r, Color c);
  void record_text(const std::string& text, float size_px, Rect box, Color c, int align, bool bold);
  void record_world();
  void record_sprite(const SpriteRenderer& sr, const Affine& world_to_screen);
  void record_strip(const SpriteRenderer& sr, const Affine& world_to_screen);
  // The window's surface as the rasteriser draws on it, inside the clip, once SDL's queue is
  // flushed.
  RasterTarget screen_target();
  // The premultiplied texels a strip draw samples, or null for plain colour.
  const Image* strip_texels(const Draw& d);
  // Makes draws[i] on the target, or, where it starts a run of strips the rasteriser draws
  // (up to `end`), the whole run; only what touches `within` when given. Returns the index of
  // the next draw to make.
  std::size_t execute_from(std::size_t i, std::size_t end, const SDL_Rect* within);
  void draw_strip(const Draw& d);
  void record_particles(const ParticleSystem& ps, const Affine& world_to_screen);
  void record_overlays(bool with_native);
  void set_record_clip(Rect r);
  // Makes one draw on the target.
  void execute(const Draw& d);
  // Whether a draw puts the same pixels inside a clip as it does without one (SDL's stretching
  // blitter starts its sampling from the clipped edge, so it does not).
  bool same_under_clip(const Draw& d);
  // Adds to `rects` where this frame's draws from `from` on differ from the last frame's: the
  // boxes of draws that changed, came or went.
  void changed_boxes(std::size_t from, std::vector<SDL_Rect>& rects) const;
  // Draws the frame again only inside `rects`, over the last frame; false (nothing drawn) when
  // that cannot give the pixels drawing it whole would.
  bool redraw_damage(const std::vector<SDL_Rect>& rects);
  void draw_quad(const Draw& d);
  void draw_masked(const SpriteRenderer& sr, const Affine& world_to_screen);
  // Fills `coverage` from the masks in `which`.
  void build_mask_coverage(const Affine& world_to_screen, const std::vector<SpriteMask*>& which);
  void apply_clip(const SDL_Rect& c);
  // Draws a frame; without `wait`, one that would lack art still being rasterised is not drawn
  // (false) and the target keeps the last frame.
  bool draw_frame(bool with_native = true, bool wait = true);
  // Shows the drawn frame in the window.
  void present();
  Image read_pixels();
  // Where the screen sits in the window (the window's size as set, else the screen's).
  Letterbox letterbox() const;
  // Draws the window's renderer into the game's rectangle of the window (the "sdl" path).
  void set_window_viewport();

  World& world;
  Options options;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;   // draws the frame: into `surface`, or into the window
  SDL_Surface* surface = nullptr;     // the frame the rasteriser draws into
  SDL_Renderer* presenter = nullptr;  // shows `surface` in the window through `stream`
  SDL_Texture* stream = nullptr;
  bool video_initialised = false;
  int width = 0, height = 0;
  bool has_frame = false;
  bool target_failed = false;
  std::int64_t frame_counter = 0;
  float density = 1;  // of the frame being composed
  Stats stats;

  struct GpuInfo {
    bool opaque = false;  // every pixel has alpha 255: copy without blending
    // The premultiplied copy the rasteriser samples bilinearly, made on first use; `stale` is
    // what changed in the texture since (w = 0 when none).
    Image premultiplied;
    Rect stale{0, 0, 0, 0};
    // The rasterisation of art drawn for the texture; null when it is drawn from its own pixels.
    std::shared_ptr<const ArtLevel> level;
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
  // What each class of component is to the frame, found once a class (by its type_info) rather
  // than by three dynamic_casts of every component of the world every frame.
  enum class Role : std::uint8_t { None, Sprite, Particles, Mask };
  std::unordered_map<const void*, Role> roles;
  Role role_of(Component& c);

  // The draws of the frame being composed, with the textures they need kept alive until drawn.
  std::vector<Draw> draws;
  std::vector<std::shared_ptr<Texture>> keep_alive;
  SDL_Rect record_clip{0, 0, -1, -1};
  SDL_Rect target_clip{0, 0, -1, -1};  // the clip set on the renderer

  // The kept layer: the target as it was after the first `kept.size()` draws of an earlier
  // frame, made again only when one of those draws changes.
  std::vector<DrawKey> kept;
  std::vector<std::uint8_t> kept_pixels;
  std::vector<DrawKey> last;         // the draws of the last frame
  std::vector<SDL_Rect> last_boxes;  // and the pixels each could touch
  // While a frame is drawn again only where it changed: the part being drawn (w < 0: all).
  SDL_Rect damage_clip{0, 0, -1, -1};
  bool last_on_target = false;      // the target still shows the last frame
  std::vector<std::size_t> steady;  // for each of the last frames, the draws it shared with the one
                                    // before it

  // Masked sprites are drawn into `scratch`, cut by `coverage`, and put back through `composite`.
  SDL_Texture* scratch = nullptr;
  SDL_Texture* composite = nullptr;
  std::vector<std::uint8_t> coverage;  // 1 where an active mask is opaque, per target pixel
  bool coverage_ready = false;
  std::vector<SpriteMask*> coverage_masks;  // the masks `coverage` was built from
  std::vector<SpriteMask*> applicable;      // scratch list of the masks acting on one sprite
  std::vector<std::uint8_t> readback;
  std::vector<SDL_Vertex> strip_vertices;  // scratch of the strips SDL draws
  std::vector<int> strip_indices;

  struct Overlay {
    int id;
    int order;
    std::function<void(Painter&)> draw;
    bool native = false;
  };
  bool frame_has_native = true;  // the drawn frame includes the native overlays
  std::vector<Overlay> overlays;
  int next_overlay = 1;
  int frames_since_present = 0;
  bool window_resized = false;  // the bars must be drawn again with the next frame
  bool frame_changed = true;    // the last frame drawn differs from the one before it
  bool waiting = true;          // the frame being composed waits for art still being rasterised
  bool frame_lacks_art = false;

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
};

}  // namespace engine
