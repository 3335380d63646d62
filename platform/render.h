// Textures, sprites, sprite renderers and masks, the frame renderer and screen capture.
#pragma once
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

// CPU pixels plus a GPU copy that is refreshed only where pixels changed.
class Texture : public Asset {
 public:
  // A blank (transparent) texture.
  static std::shared_ptr<Texture> create(int width, int height);
  // A texture holding a copy of `img`.
  static std::shared_ptr<Texture> from_image(Image img);
  ~Texture() override;
  int width() const { return pixels_.width; }
  int height() const { return pixels_.height; }
  // The CPU pixels (RGBA, top row first). Call mark_dirty after changing them.
  Image& pixels() { return pixels_; }
  const Image& pixels() const { return pixels_; }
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

 private:
  Image pixels_;
  Rect dirty_{0, 0, 0, 0};
  void* gpu_ = nullptr;
  void* gpu_renderer_ = nullptr;
  std::size_t uploaded_bytes_ = 0;
  friend class FrameRenderer;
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
// "pivot": [0.5, 0], "ppu": 100, "scale": 1}; PNG files too. Results are cached by description.
std::shared_ptr<Sprite> load_sprite(const nlohmann::json& desc, std::string* error = nullptr);
// A sprite from an SVG file under content/ (cached).
std::shared_ptr<Sprite> load_sprite(const std::string& content_path, std::string* error = nullptr);

enum class MaskInteraction { None, VisibleInsideMask, VisibleOutsideMask };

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

// The frame renderer: draws the world through the main camera, then the overlays in order.
class FrameRenderer : public Subsystem {
 public:
  // Window mode draws into the window; otherwise into an off-screen surface of the screen size.
  struct Options {
    bool window = false;
    std::string title = "Salon";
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
  // Whether a window is open.
  bool has_window() const;
  void on_render() override;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  World& world_;
};

// Registers SpriteRenderer, SpriteMask and the sprite/texture asset loaders.
void register_render_classes();

}  // namespace engine
