// Textures, sprites, sprite renderers and masks, the frame renderer and screen capture.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/math.h"

namespace engine {

class Art;

// CPU pixels plus a GPU copy that is refreshed only where pixels changed. A texture loaded from
// a vector picture (art) has no pixels of its own until they are asked for: it is drawn from the
// picture rasterised at the density of the frame that draws it.
class Texture : public Asset, public std::enable_shared_from_this<Texture> {
 public:
  // A blank (transparent) texture.
  static std::shared_ptr<Texture> create(int width, int height);
  // A texture holding a copy of `img`.
  static std::shared_ptr<Texture> from_image(Image img);
  ~Texture() override;
  // The size of the texture's own pixels (for art: the picture at its loaded scale).
  int width() const;
  int height() const;
  // The CPU pixels (RGBA, top row first) at the texture's own size; art is rasterised at that
  // size when they are first asked for. Taking them to change them makes the texture draw from
  // them from then on. Call mark_dirty after changing them.
  Image& pixels();
  const Image& pixels() const;
  // Whether the texture is drawn from its art at the frame's density (not from its own pixels).
  bool drawn_from_art() const { return art_ != nullptr; }
  // Marks a rectangle of pixels (x, y from the top-left) as changed; the next draw uploads only it.
  void mark_dirty(int x, int y, int w, int h);
  // Marks every pixel as changed.
  void mark_all_dirty();
  // The union of the rectangles changed since the last upload (w = 0 when clean).
  Rect dirty_rect() const { return dirty_; }
  // Uploads the changed pixels to the GPU copy now (drawing does it by itself).
  void upload();
  // Bytes uploaded so far (for measurements).
  std::size_t uploaded_bytes() const { return uploaded_bytes_; }
  void* gpu_handle() const { return gpu_; }  // renderer-owned texture (SDL_Texture*)
  // A number no other texture of the run has, and one that grows whenever the pixels are marked
  // changed or taken to be changed: equal pairs mean the same picture (cached layers rely on it).
  std::uint64_t serial() const { return serial_; }
  std::uint64_t version() const { return version_; }

 private:
  mutable Image pixels_;
  mutable bool has_pixels_ = true;  // false while art has not been rasterised at its own size
  std::shared_ptr<Art> art_;        // set while the texture is drawn from its art
  Rect dirty_{0, 0, 0, 0};
  void* gpu_ = nullptr;
  void* gpu_renderer_ = nullptr;
  std::size_t uploaded_bytes_ = 0;
  std::uint64_t serial_ = next_serial();
  std::uint64_t version_ = 0;
  static std::uint64_t next_serial();
  void materialise() const;
  friend class FrameRenderer;
  friend struct TextureAccess;
};

// Part of a texture drawn as a sprite; `pivot` in 0..1 of the rectangle from its bottom-left.
struct Sprite : Asset {
  std::shared_ptr<Texture> texture;
  Rect rect;  // pixels in the texture (x, y from the top-left)
  Vec2 pivot{0.5f, 0.5f};
  float pixels_per_unit = 100;
  // Size in world units.
  Vec2 world_size() const { return {rect.w / pixels_per_unit, rect.h / pixels_per_unit}; }
  // A sprite covering the whole texture.
  static std::shared_ptr<Sprite> from_texture(std::shared_ptr<Texture> t, Vec2 pivot = {0.5f, 0.5f},
                                              float ppu = 100);
};

// Sprite loading: JSON "art/x.svg" or {"svg": "art/x.svg", "fill": {"{{COLOR}}": "#aa5500"},
// "pivot": [0.5, 0], "ppu": 100, "scale": 1, "max_scale": 0.5}; PNG files too. Results are cached
// by description. "scale" is the texture's texels per SVG pixel as the 1080x1920 reference screen
// shows it; art is drawn from a rasterisation at the density of the screen that draws it, never
// finer than "max_scale" texels per SVG pixel (a full-screen picture not worth the memory). SVG
// art is parsed when it loads and rasterised on a few worker threads meanwhile.
std::shared_ptr<Sprite> load_sprite(const nlohmann::json& desc, std::string* error = nullptr);
// A sprite from an SVG file under content/ (cached).
std::shared_ptr<Sprite> load_sprite(const std::string& content_path, std::string* error = nullptr);

// Rasterised art is kept in `dir` (file content, size and density name each entry) so that later
// runs read it back instead of rasterising again; an empty path keeps none (the default).
void set_art_cache_dir(const std::filesystem::path& dir);
std::filesystem::path art_cache_dir();
// What the art loader did since the program started (for measurements).
struct ArtStats {
  std::uint64_t svg_files_read = 0;       // SVG files read from content
  std::uint64_t svgs_parsed = 0;          // of those, parsed (not known from the cache folder)
  std::uint64_t cache_files_read = 0;     // rasterisations read back from the cache folder
  std::uint64_t cache_files_written = 0;  // rasterisations written to it
  std::uint64_t rasterised = 0;           // rasterisations made by librsvg
  std::uint64_t pixels_rasterised = 0;
  double rasterise_seconds = 0;  // spent in librsvg, summed over threads
};
ArtStats art_stats();
// Waits until no art is being rasterised in the background.
void wait_for_art_workers();

enum class MaskInteraction { None, VisibleInsideMask, VisibleOutsideMask };

// One cross section of a strip: where its centre line passes, how far its edges lie from it,
// its colour and the texture row it shows.
struct StripPoint {
  Vec2 position;         // world units, in the frame of the renderer's object (see Strip)
  float half_width = 0;  // world units
  Color color;           // multiplies the texture; alpha fades the strip
  float v = 0;           // texture row: 0 the top of the texture, 1 its bottom
};

// A ribbon along a curve, bent and tapered as its points say, with edges softened over
// `softness` screen pixels. The texture runs across it (u 0 on the left of the direction of
// travel, 1 on the right) and along it by each point's v, sampled linearly across and by the
// nearest row along; without a texture the strip is its points' colours.
struct Strip {
  std::shared_ptr<Texture> texture;
  std::vector<StripPoint> points;
  float softness = 1;
  // Raised by whoever changes the strip after it was drawn: a frame that finds the same
  // strip at the same version and place keeps what it drew.
  std::uint64_t version = 0;
  // A number no other strip of the run has.
  const std::uint64_t serial = next_serial();

 private:
  static std::uint64_t next_serial();
};

// Draws a sprite at its object's transform.
class SpriteRenderer : public Component {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color;
  bool flip_x = false, flip_y = false;
  std::string sorting_layer = "Default";  // layers in order: Background, Default, Foreground, UI
  int sorting_order = 0;
  MaskInteraction mask_interaction = MaskInteraction::None;
  bool greyscale = false;  // the switchable greyscale effect
  // When set with two points or more, the strip is drawn in place of the sprite, placed and
  // turned with the object but not scaled by it (so widths stay true on a stretched object),
  // in its own colours (`color` does not tint it, nor do masks or the greyscale effect act on
  // it). Not copied when the object is cloned.
  std::shared_ptr<Strip> strip;
  // World-space bounds of the drawn sprite.
  Rect bounds() const;
  static void bind(ClassBuilder<SpriteRenderer>& b);
};

// Limits sprites with a mask interaction to (or outside) the opaque pixels of its sprite.
class SpriteMask : public Component {
 public:
  std::shared_ptr<Sprite> sprite;
  float alpha_cutoff = 0.2f;
  // With a custom range the mask only acts on sprites whose sorting order lies in
  // (back_sorting_order, front_sorting_order]; otherwise on every masked sprite.
  bool is_custom_range = false;
  int front_sorting_order = 0, back_sorting_order = 0;
  static void bind(ClassBuilder<SpriteMask>& b);
};

// Order value of a sorting layer name (unknown names sort as Default).
int sorting_layer_index(const std::string& name);

// What overlays (the UI, ad overlays) draw with, in screen pixels.
class Painter {
 public:
  virtual ~Painter() = default;
  // Draws `src` of the texture into the screen quad given by `transform` applied to the unit
  // square (0,0)-(1,1), tinted; greyscale when asked.
  virtual void draw_texture(Texture& tex, Rect src, const Affine& transform, Color tint,
                            bool flip_x = false, bool flip_y = false, bool greyscale = false) = 0;
  // Fills an axis-aligned rectangle.
  virtual void fill_rect(Rect r, Color c) = 0;
  // Draws a line of UTF-8 text (DejaVu Sans) inside `box`; align 0 left, 1 centre, 2 right; wraps.
  virtual void draw_text(const std::string& text, float size_px, Rect box, Color c, int align = 1,
                         bool bold = false) = 0;
  // Limits drawing to a screen rectangle (w = 0: no clip).
  virtual void set_clip(Rect r) = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

// Measures a text as draw_text would lay it out: width and height in pixels.
Vec2 measure_text(const std::string& text, float size_px, float wrap_width = 0, bool bold = false);

// Where the game's picture sits in a window: drawn 1:1, centred, with black bars on the sides
// the game does not fill. The game is portrait, 9:16, whatever the window's shape.
struct Letterbox {
  int window_width = 0, window_height = 0;
  int x = 0, y = 0, width = 0, height = 0;  // the game's pixels in the window
  // The largest 9:16 game that fits a window of this size, centred.
  static Letterbox fit(int window_width, int window_height);
  // A game of `game_width` x `game_height` pixels centred in a window of this size.
  static Letterbox centred(int window_width, int window_height, int game_width, int game_height);
  // Whether the game fills the whole window (no bars).
  bool fills_window() const;
  // Whether a window pixel lies on the game rather than on a bar.
  bool contains(Vec2 window_px) const;
  // A window pixel in the game's pixels, held to the game's edge when it lies on a bar.
  Vec2 to_game(Vec2 window_px) const;
  // A game pixel in the window's pixels.
  Vec2 to_window(Vec2 game_px) const;
  bool operator==(const Letterbox&) const = default;
};

// The frame renderer: draws the world through the main camera, then the overlays in order.
class FrameRenderer : public Subsystem {
 public:
  // Window mode draws into the window; otherwise into an off-screen surface of the screen size.
  struct Options {
    bool window = false;
    std::string title = "Salon";
    // Art is rasterised at the density the frame draws it at, so a sprite drawn 1:1 is a straight
    // copy; off, it is rasterised for the 1080x1920 reference and scaled in every frame.
    bool art_at_density = true;
    // The leading draws of a frame that stayed the same over the last frames are kept as one
    // picture and not drawn again until one of them changes; off, every frame is drawn whole.
    bool cache_layers = true;
    // A window shows the frame drawn by the engine's own rasteriser, through one streaming
    // texture; off, SDL's renderer for the window (accelerated where there is a GPU) draws every
    // sprite into it.
    bool stream_to_window = true;
    // A frame waits for art still being rasterised. Off, art that was rasterised for another
    // density shows that rasterisation, scaled, until the new one is ready (a window being
    // resized), and a frame that would lack art not rasterised at all (a scene just loaded) is
    // not drawn: the last frame stays on screen until the art is ready. Captures always wait.
    bool wait_for_art = true;
    // Art is rasterised on worker threads from the moment it loads, while the scene is built;
    // off, it is rasterised on the loading thread as it loads.
    bool art_in_background = true;
    // A run of strips (the locks of a head) is drawn in bands of rows, shared between this
    // thread and the engine's workers; off, this thread draws every strip itself.
    bool strips_in_bands = true;
    // The window's size when it is not the screen's (the game letterboxed in it); 0: the screen's.
    int window_width = 0, window_height = 0;
  };
  explicit FrameRenderer(World& w, Options o);
  ~FrameRenderer() override;
  // Adds an overlay pass (order: lower first); returns an id for remove_overlay. A native overlay
  // stands for views the device draws over the game (ads, system forms): it shows on screen but
  // is not part of the game's own picture (see capture).
  int add_overlay(int order, std::function<void(Painter&)> draw, bool native = false);
  void remove_overlay(int id);
  // Draws one frame now (also done by the engine's render step).
  void render();
  // The last rendered frame's pixels (renders one first when none is there). Without native
  // overlays it is the game's own picture, as a phone's screen capture of the game sees it.
  Image capture(bool with_native_overlays = true);
  // The window's picture: the last frame (as capture) centred in the window, with the bars.
  Image capture_window();
  // Sets the window's size (the screen is the game's size, letterboxed in it); 0: the screen's.
  void set_window_size(int width, int height);
  // Where the screen sits in the window now.
  Letterbox letterbox() const;
  // Whether a window is open.
  bool has_window() const;
  const Options& options() const;
  // Screen pixels per 1080x1920 reference pixel that art is rasterised for (1 when art is drawn
  // at the reference density): the main camera's pixels per world unit over 100, else the
  // screen's scale against the reference, at most 1.
  float art_density() const;
  // What the frames so far cost (for measurements).
  struct Stats {
    std::uint64_t frames = 0;
    std::uint64_t pixels_composed = 0;   // target pixels written: draws and kept layers put back
    std::uint64_t draws = 0;             // sprites, images, rectangles and text lines drawn
    std::uint64_t draws_kept = 0;        // draws not made because a kept layer held them
    std::uint64_t frames_unchanged = 0;  // frames that were the last frame again
    std::uint64_t frames_held = 0;       // frames not drawn while their art was being made
    std::uint64_t frames_partial = 0;    // frames drawn again only where they changed
    std::uint64_t bytes_presented = 0;   // bytes sent to the window
    // Texture bytes copied into what the renderer draws from: uploads to its GPU copies, and
    // the premultiplied copies the rasteriser samples, where their textures changed.
    std::uint64_t bytes_refreshed = 0;
    std::uint64_t strip_runs_banded = 0;  // runs of strips shared out in bands between threads
  };
  const Stats& stats() const;
  void on_render() override;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  World& world_;
};

// Registers SpriteRenderer, SpriteMask and the sprite/texture asset loaders.
void register_render_classes();

}  // namespace engine
