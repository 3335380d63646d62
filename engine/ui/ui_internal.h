// Shared pieces of the UI module: layout helpers, the canvas walk used by drawing and hit tests,
// and access to the UI system's state from the components.
#pragma once
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/ui.h"

namespace engine::ui_detail {

// Layout of one object during a canvas walk (or computed bottom-up for the public calls).
struct Node {
  Rect ref;    // rectangle in reference pixels (objects without a RectTransform take the parent's)
  Vec2 pivot;  // pivot of that rectangle, 0..1 from the top-left
  Affine chain;  // scale/rotation of this object and its parents about their pivots, screen space
  float scale = 1;  // screen pixels per reference pixel
  Rect screen() const { return {ref.x * scale, ref.y * scale, ref.w * scale, ref.h * scale}; }
  // Map of the unit square onto `r` (screen pixels, before the chain) followed by the chain.
  Affine quad(Rect r) const { return chain * Affine{r.w, 0, 0, r.h, r.x, r.y}; }
};

// The outermost canvas at or above `o`, or nullptr.
Canvas* root_canvas(const GameObject& o);
// The rectangle of `rt` inside its parent's rectangle `parent` (both in reference pixels).
Rect child_rect(const RectTransform& rt, Rect parent);
// The scale/rotation map of `o` about the screen point `pivot`, times `extra` scale.
Affine pivot_map(const GameObject& o, Vec2 pivot, float extra = 1);
// Layout of `o` under its parent's layout.
Node child_node(const GameObject& o, const Node& parent, float extra_scale = 1);
// Layout of `o` computed through its parents.
Node node_of(const GameObject& o);
// Layout of a root canvas: the whole screen.
Node canvas_node(const Canvas& c);
// Axis-aligned bounds of a transformed unit square.
Rect quad_bounds(const Affine& m);
// Intersection of two rectangles (w or h 0 when they do not overlap).
Rect intersect(Rect a, Rect b);
// Whether `p` lies in the transformed unit square.
bool quad_contains(const Affine& m, Vec2 p);

// Root canvases that are active and enabled, in drawing order (sorting order, then hierarchy),
// worked out from every component of the world.
std::vector<Canvas*> canvases_in_order(const World& w);
// Whether `o` carries a canvas and no object above it does.
bool is_root_canvas_object(const GameObject& o);
// Whether a canvas is drawn and takes input now: active, enabled and not going away.
bool canvas_shown(const Canvas& c);

// The canvases of a world that are awake, in no order.
struct CanvasList {
  std::vector<Canvas*> canvases;
  std::uint64_t changes = 0;  // grows whenever one comes or goes
};
CanvasList& canvas_list(const World& w);

// The root canvases of a world in drawing order, kept up to date: made again when canvases come
// or go, and when a check finds one whose sorting order or place in the hierarchy changed.
class CanvasOrder {
 public:
  CanvasOrder(const World& w, bool keep) : world_(w), keep_(keep) {}
  // Root canvases in drawing order, shown or not.
  const std::vector<Canvas*>& order();
  // Those with sorting order `sorting_order`, in drawing order.
  std::span<Canvas* const> with_sorting_order(int sorting_order);
  // Looks for canvases that changed their sorting order or moved (once or twice a frame).
  void check();

 private:
  struct Entry {
    Canvas* canvas;
    int sorting_order;
    // The canvas's object and each object above it, with its index among its siblings.
    std::vector<std::pair<const GameObject*, int>> path;
  };
  void rebuild();
  const World& world_;
  bool keep_;
  std::uint64_t seen_changes_ = ~std::uint64_t{0};
  std::vector<Entry> entries_;
  std::vector<Canvas*> order_;
};

// Visits the active objects of a canvas in drawing order with their layout and clip.
struct WalkVisitor {
  virtual ~WalkVisitor() = default;
  // Called for each active object; `clip` is the screen clip (nullopt: none).
  virtual void node(GameObject& o, const Node& n, const std::optional<Rect>& clip) = 0;
  // Called when the clip changes.
  virtual void clip_changed(const std::optional<Rect>& clip) {}
};
// Walks `canvas` (its object and descendants); `pressed` draws at `pressed_scale`.
void walk_canvas(Canvas& canvas, WalkVisitor& v, const GameObject* pressed = nullptr,
                 float pressed_scale = 1);
// Whether an object clips its children (RectMask, ScrollRect viewport, ScrollSnap).
bool clips_children(const GameObject& o);
// Whether an object takes pointer input (an enabled graphic with raycast_target).
bool takes_input(const GameObject& o);

// Draws the graphics of one object.
void paint_node(Painter& p, GameObject& o, const Node& n);

// ---- state kept by the UI system ----
struct PressState {
  Handle<GameObject> target;  // the element under the pointer at press
  Handle<Button> button;      // the pressed button, if any
  Handle<ScrollRect> scroll;  // the drag target
  Handle<ScrollSnap> snap;
  Vec2 start;             // pointer at press (screen pixels)
  Vec2 content_start;     // content anchored position at press
  float travelled = 0;    // screen pixels moved while held
  bool dragging = false;  // moved past the threshold over a drag target
  bool active = false;
};

}  // namespace engine::ui_detail

namespace engine {

struct UiSystem::Impl {
  Impl(World& w, bool keep_canvas_order) : world(w), canvases(w, keep_canvas_order) {}
  World& world;
  ui_detail::CanvasOrder canvases;
  ui_detail::PressState press;
  // Scroll views still gliding after a release: velocity in reference pixels per second.
  std::vector<std::pair<Handle<ScrollRect>, Vec2>> gliding;
  Vec2 drag_velocity;
  // Overlays registered with the frame renderer, by canvas sorting order.
  FrameRenderer* renderer = nullptr;
  std::unordered_map<int, int> layer_overlays;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // The toast on screen.
  std::string toast;
  double toast_until = -1;
  std::shared_ptr<Texture> corner;  // a white disc for the toast's rounded corners
  std::shared_ptr<Texture> white;   // one white pixel for rotated colour rectangles
};

namespace ui_detail {
// The UI system's state for a world, or nullptr without one.
UiSystem::Impl* impl_of(const World& w);
// Whether `snap` is being dragged by the pointer now.
bool snap_dragged(const ScrollSnap& snap);
// The content x (anchored position) that shows page `index` of `snap`.
float snap_page_x(const ScrollSnap& snap, int index);
// Lays out the pages of `snap` one viewport wide; returns the viewport width in reference pixels.
float snap_layout(ScrollSnap& snap);
// Moves scroll content to `want` (anchored position) within the viewport bounds.
void scroll_content_to(ScrollRect& s, Vec2 want);
// Draws every canvas of the world and the toast (what the overlays draw, in one pass).
void paint_all(UiSystem::Impl& ui, Painter& p);
// Draws the canvases with sorting order `order`.
void paint_layer(UiSystem::Impl& ui, Painter& p, int order);
// Draws the toast.
void paint_toast(UiSystem::Impl& ui, Painter& p);
}  // namespace ui_detail

}  // namespace engine
