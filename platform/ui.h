// The UI canvas: rect transforms at a 1080x1920 reference, images, raw images, text, buttons,
// scroll views, the pointer-over-UI test, toasts, the greyscale effect and the paged scroll-snap
// bar.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace engine {

// A screen-space canvas: its children are laid out at the reference resolution scaled to the
// screen.
class Canvas : public Component {
 public:
  Vec2 reference_resolution{1080, 1920};
  float match = 0.5f;     // 0 match width, 1 match height (logarithmic blend in between)
  int sorting_order = 0;  // canvases draw in this order, all above the world
  // A world-space canvas is a `reference_resolution`-sized rectangle centred on its object and
  // carried by the object's transform (position, scale, turns), `world_units_per_pixel` world
  // units to a canvas pixel, seen through the main camera. It still draws above the world.
  bool world_space = false;
  float world_units_per_pixel = 0.01f;
  // Screen pixels per reference pixel.
  float scale_factor() const;
  static void bind(ClassBuilder<Canvas>& b);
  ~Canvas() override;
  // A canvas makes itself known to its world's UI when it wakes, and leaves when it goes.
  void awake() override;
  void on_destroy() override;

 private:
  const World* listed_in_ = nullptr;
};

// Placement of a UI element relative to its parent's rectangle. Coordinates in reference pixels,
// origin top-left, y down; anchors and pivot in 0..1 of the parent / own rectangle from the
// top-left.
class RectTransform : public Component {
 public:
  Vec2 anchor_min{0.5f, 0.5f};
  Vec2 anchor_max{0.5f, 0.5f};
  Vec2 anchored_position{0, 0};  // pivot offset from the anchor reference point
  Vec2 size_delta{100, 100};     // size added to the anchors' span
  Vec2 pivot{0.5f, 0.5f};
  // The element's rectangle in screen pixels (before the object's own scale and rotation).
  Rect screen_rect() const;
  // The element's rectangle in the canvas's reference pixels.
  Rect reference_rect() const;
  // Screen-space map of the unit square onto the drawn element (scale and z rotation about the
  // pivot).
  Affine screen_transform() const;
  // Whether a screen point falls on the drawn element.
  bool contains_screen_point(Vec2 p) const;
  // The canvas this element belongs to, or nullptr.
  Canvas* canvas() const;
  static void bind(ClassBuilder<RectTransform>& b);
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

// A sprite (or plain colour) drawn in its rectangle; `fill_amount` crops it by the fill method.
// Registered for scenes as "Image" (engine::Image is the pixel buffer of platform/image.h).
class UiImage : public Component {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color;
  FillMethod fill_method = FillMethod::None;
  int fill_origin = 0;  // Horizontal: 0 left, 1 right; Vertical: 0 bottom, 1 top
  bool preserve_aspect = false;
  bool raycast_target = true;
  bool greyscale = false;
  // The fill fraction, kept within 0..1.
  float fill_amount() const { return fill_amount_; }
  void set_fill_amount(float f) { fill_amount_ = clamp01(f); }
  static void bind(ClassBuilder<UiImage>& b);

 private:
  float fill_amount_ = 1;
};

// A texture drawn in its rectangle (the photo dialog, album photos).
class RawImage : public Component {
 public:
  std::shared_ptr<Texture> texture;
  Color color;
  Rect uv_rect{0, 0, 1, 1};
  bool raycast_target = true;
  static void bind(ClassBuilder<RawImage>& b);
};

// A text line or paragraph in DejaVu Sans.
class Text : public Component {
 public:
  std::string text;
  float font_size = 48;  // reference pixels
  Color color{0.2f, 0.2f, 0.25f, 1};
  int alignment = 1;  // 0 left, 1 centre, 2 right
  bool bold = false;
  bool raycast_target = false;
  static void bind(ClassBuilder<Text>& b);
};

// A method call configured in a scene: the first component of `target` that binds `method`
// (or the named component) is called with `arg`. A target written "#Class" is found when the
// action runs: the first live, active component of that class (game-wide objects that live in
// another scene, such as the game manager).
struct UiAction {
  Handle<GameObject> target;
  std::string component;
  std::string method;
  std::shared_ptr<const nlohmann::json> arg;  // empty or null: no argument
  std::string target_class;                   // set for "#Class" targets
  // Runs the call; false when nothing binds the method.
  bool invoke() const;
};

template <>
struct FieldTraits<UiAction> {
  static bool set(UiAction& m, const nlohmann::json& j, LoadContext& ctx);
  static Value get(const UiAction& m);
  static void copy(UiAction& d, const UiAction& s, const RemapFn& remap);
};

// A pressable element: pointer-down actions on press, click actions on release over it.
class Button : public Component {
 public:
  bool interactable = true;
  std::vector<UiAction> on_click;
  std::vector<UiAction> on_pointer_down;
  float pressed_scale = 0.95f;  // visual feedback while held
  // Runs the click actions as a tap would.
  void click();
  // Whether an action of this button calls `method` (with `arg` when given).
  bool calls(std::string_view method, const nlohmann::json* arg = nullptr) const;
  // Extra listeners added from code (run after the configured actions).
  std::vector<std::function<void()>> click_listeners;
  static void bind(ClassBuilder<Button>& b);
};

// A draggable view that moves its content inside its own rectangle (children outside are clipped).
class ScrollRect : public Component {
 public:
  Handle<RectTransform> content;
  bool horizontal = false;
  bool vertical = true;
  float deceleration = 0.135f;
  // Content offset in reference pixels (0 = top / left).
  Vec2 normalized_position() const;
  void set_normalized_position(Vec2 p);
  static void bind(ClassBuilder<ScrollRect>& b);
};

// Clips children to the element's rectangle.
class RectMask : public Component {
 public:
  static void bind(ClassBuilder<RectMask>& b);
};

// The switchable greyscale effect for the UiImage or SpriteRenderer on the same object.
class Grayscale : public Component {
 public:
  bool on = false;
  // Switches the effect on or off.
  void set_on(bool value);
  void awake() override;
  static void bind(ClassBuilder<Grayscale>& b);
};

// A paged bar: pages are the children of `content`, one screen at a time, snapping with a slide.
class ScrollSnap : public Component {
 public:
  Handle<RectTransform> content;
  int starting_screen = 0;
  float transition_seconds = 0.25f;
  Handle<GameObject> next_button;
  Handle<GameObject> previous_button;
  int current_screen() const { return current_; }
  int screen_count() const;
  void NextScreen();
  void PreviousScreen();
  void GoToScreen(int index);
  void start() override;
  void update() override;
  static void bind(ClassBuilder<ScrollSnap>& b);

 private:
  int current_ = 0;
  float from_ = 0, to_ = 0, t_ = 1;
};

// The UI facility: layout, drawing, pointer dispatch, toasts.
class UiSystem : public Subsystem {
 public:
  // With `keep_canvas_order` the order canvases draw in is kept and made again only when
  // canvases come or go, change their sorting order or move in the hierarchy; without, it is
  // worked out afresh, from every component of the world, whenever it is needed.
  explicit UiSystem(World& w, bool keep_canvas_order = true);
  ~UiSystem() override;
  // Whether the pointer is over any UI element that takes pointer input.
  bool pointer_over_ui() const;
  // The topmost UI element under a screen point that takes pointer input, or nullptr.
  GameObject* element_at(Vec2 screen) const;
  // Shows a toast near the bottom: 2 s, or 3.5 s when long.
  void show_toast(const std::string& text, bool long_duration);
  // The toast on screen now ("" when none) and every toast shown so far.
  std::string current_toast() const;
  const std::vector<std::string>& toast_history() const { return toasts_; }
  void on_input() override;
  void on_animate() override;
  void on_end_frame() override;
  struct Impl;

 private:
  World& world_;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> toasts_;
};

// Shorthand: the current world's UI pointer test (false without a UI system).
bool pointer_over_ui();
// Shorthand: shows a toast in the current world.
void show_toast(const std::string& text, bool long_duration);

// Registers the UI classes.
void register_ui_classes();

}  // namespace engine
