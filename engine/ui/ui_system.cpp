// The UI facility: hit tests, pointer dispatch to buttons and scroll views, drawing passes
// registered with the frame renderer, and toasts.
#include "platform/log.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_internal.h"
#include "platform/bind.h"

namespace engine {

using namespace ui_detail;

namespace {

// Pointer travel (screen pixels) after which a press over a scroll view becomes a drag.
constexpr float kDragThreshold = 10;
// Canvases draw at 1000 + sorting order; sorting orders are 16-bit, so this is above them all.
constexpr int kToastOrder = 1000 + 32768;
// Seconds. The fade is part of the duration: a short toast is solid for 1.75 s and fades over the
// last 0.25 s.
constexpr double kToastShort = 2.0, kToastLong = 3.5, kToastFade = 0.25;

// Lets free functions find the UI state of a world. The pointers are not owned: the UiSystem
// constructor enters them and its destructor takes them out.
std::unordered_map<const World*, UiSystem::Impl*>& registry() {
  static std::unordered_map<const World*, UiSystem::Impl*> r;
  return r;
}

// Finds the topmost element that takes input under a point.
struct HitVisitor : WalkVisitor {
  Vec2 p;
  GameObject* hit = nullptr;
  void node(GameObject& o, const Node& n, const std::optional<Rect>& clip) override {
    // A point outside the clip cannot hit, even where the element's own rectangle reaches it.
    if (clip && !clip->contains(p)) return;
    if (!takes_input(o)) return;
    // Nodes come in drawing order, so a later match replaces an earlier one and the last one left
    // is the topmost.
    if (quad_contains(n.quad(n.screen()), p)) hit = &o;
  }
};

struct PaintVisitor : WalkVisitor {
  Painter& painter;
  explicit PaintVisitor(Painter& p) : painter(p) {}
  void node(GameObject& o, const Node& n, const std::optional<Rect>&) override {
    paint_node(painter, o, n);
  }
  // An all-zero rectangle stands for no clip, as in paint_canvas.
  void clip_changed(const std::optional<Rect>& clip) override {
    painter.set_clip(clip ? *clip : Rect{0, 0, 0, 0});
  }
};

// Does not test interactable; press_begin does. A button that is not interactable therefore blocks
// a button further up instead of passing the press on.
Button* button_of(GameObject* o) {
  // The first button up the hierarchy takes the press, even when it does not accept it.
  for (GameObject* p = o; p; p = p->parent())
    if (auto* b = p->get_component<Button>(); b && b->is_active_and_enabled()) return b;
  return nullptr;
}

// The nearest drag target wins, and a ScrollRect comes before a ScrollSnap on the same object, so
// at most one of the two handles is set. Targets without content are passed over, which lets
// press_begin read the content's position directly.
void drag_target_of(GameObject* o, PressState& press) {
  for (GameObject* p = o; p; p = p->parent()) {
    if (auto* s = p->get_component<ScrollRect>(); s && s->is_active_and_enabled() && s->content) {
      press.scroll = s;
      return;
    }
    if (auto* s = p->get_component<ScrollSnap>(); s && s->is_active_and_enabled() && s->content) {
      press.snap = s;
      return;
    }
  }
}

PointerEvent pointer_event(World& w, Vec2 screen, Vec2 delta) {
  PointerEvent e;
  e.screen = screen;
  e.delta = delta;
  if (Camera* cam = w.main_camera()) {
    // Distance along z from the camera to the plane z = 0: a camera at z -10 gives 10. Without a
    // main camera e.world keeps its initial value.
    float depth = -cam->transform().position().z;
    Vec3 p = cam->screen_to_world({screen.x, screen.y, depth});
    e.world = {p.x, p.y};
  }
  return e;
}

// Runs a pointer step on every component of `o`; a failing step is logged and the rest still run.
void send(GameObject* o, void (Component::*step)(const PointerEvent&), const PointerEvent& e,
          const char* what) {
  if (!o) return;
  // A step may add or remove components, so the list is taken first as handles and each one is
  // checked again just before its turn.
  std::vector<Handle<Component>> comps;
  for (auto& c : o->components()) comps.emplace_back(c.get());
  for (auto& h : comps) {
    Component* c = h.get();
    if (!c || !c->is_active_and_enabled()) continue;
    try {
      (c->*step)(e);
    } catch (const std::exception& ex) {
      spdlog::error("{} of {} on {} failed: {}", what, c->class_name(), o->path(), ex.what());
    }
  }
}

// Screen pixels per reference pixel; 1 without a canvas, so callers can divide by it.
float canvas_scale(const GameObject& o) {
  Canvas* c = root_canvas(o);
  return c ? c->scale_factor() : 1.0f;
}

// Safe to repeat: it adds just what is not registered yet. The constructor and each frame step
// call it, so a renderer that joins the world late and canvases shown later still get their
// drawing pass.
void sync_overlays(UiSystem::Impl& s) {
  if (!s.renderer) {
    s.renderer = s.world.subsystem<FrameRenderer>();
    if (!s.renderer) return;
    std::shared_ptr<bool> alive = s.alive;
    UiSystem::Impl* impl = &s;
    // Toasts are the device's own messages, drawn over the game but not part of its picture.
    s.renderer->add_overlay(
        kToastOrder,
        [alive, impl](Painter& p) {
          if (*alive) paint_toast(*impl, p);
        },
        /*native=*/true);
  }
  for (Canvas* c : s.canvases.order()) {
    if (!canvas_shown(*c)) continue;
    int order = c->sorting_order;
    // One overlay serves a whole sorting order, since paint_layer draws all shown canvases of that
    // order. Two canvases at order 5 share the overlay at 1005.
    if (s.layer_overlays.count(order)) continue;
    std::shared_ptr<bool> alive = s.alive;
    UiSystem::Impl* impl = &s;
    // The overlays stay with the renderer; the flag silences them once this system is gone.
    s.layer_overlays[order] =
        s.renderer->add_overlay(1000 + order, [alive, impl, order](Painter& p) {
          if (*alive) paint_layer(*impl, p, order);
        });
  }
}

// One visitor goes through all canvases in drawing order, so a hit on a later canvas replaces one
// on an earlier canvas.
GameObject* hit_test(const World& w, Vec2 p) {
  HitVisitor v;
  v.p = p;
  if (UiSystem::Impl* ui = impl_of(w)) {
    for (Canvas* c : ui->canvases.order())
      if (canvas_shown(*c)) walk_canvas(*c, v);
  } else {
    // Without a UI system there is no kept order, so it is worked out for this call; that list
    // already leaves out inactive and disabled canvases.
    for (Canvas* c : canvases_in_order(w)) walk_canvas(*c, v);
  }
  return v.hit;
}

void paint_canvas(UiSystem::Impl& s, Painter& p, Canvas& c) {
  const GameObject* pressed = nullptr;
  float scale = 1;
  // The pressed look ends once the press becomes a drag, matching press_end, which then does not
  // click.
  if (s.press.active && !s.press.dragging)
    if (Button* b = s.press.button.get()) pressed = &b->game_object(), scale = b->pressed_scale;
  PaintVisitor v(p);
  // Cleared before and after the walk, so no clip leaks in from earlier drawing or out to later
  // drawing.
  p.set_clip({0, 0, 0, 0});
  walk_canvas(c, v, pressed, scale);
  p.set_clip({0, 0, 0, 0});
}

void press_begin(UiSystem::Impl& s, Vec2 p) {
  // Starts from a fresh state, so no target or drag flag of an earlier press carries over.
  s.press = {};
  s.press.active = true;
  s.press.start = p;
  s.drag_velocity = {};
  GameObject* hit = hit_test(s.world, p);
  s.press.target = hit;
  if (!hit) return;
  if (Button* b = button_of(hit); b && b->interactable) {
    s.press.button = b;
    // Works on a copy, because an action may change the button's list while it is being run.
    std::vector<UiAction> actions = b->on_pointer_down;
    for (auto& a : actions) a.invoke();
  }
  // Looked up apart from the button, so a press on a button inside a scroll view can still turn
  // into a drag.
  drag_target_of(hit, s.press);
  if (ScrollRect* sr = s.press.scroll.get()) {
    s.press.content_start = sr->content->anchored_position;
    // A touch catches a gliding view.
    std::erase_if(s.gliding, [sr](auto& g) { return g.first.get() == sr; });
  }
  if (ScrollSnap* sn = s.press.snap.get()) s.press.content_start = sn->content->anchored_position;
  send(hit, &Component::on_pointer_down, pointer_event(s.world, p, {}), "on_pointer_down");
}

void press_move(UiSystem::Impl& s, Vec2 p, Vec2 delta) {
  PressState& press = s.press;
  // Adds up the path length, not the distance from the start: 6 pixels out and 6 back make 12 and
  // pass the threshold of 10.
  press.travelled += delta.length();
  send(press.target.get(), &Component::on_ui_drag, pointer_event(s.world, p, delta), "on_ui_drag");
  ScrollRect* sr = press.scroll.get();
  ScrollSnap* sn = press.snap.get();
  // Without a drag target a press never becomes a drag, so a wobbly press on a plain button still
  // clicks.
  if (!press.dragging && press.travelled > kDragThreshold && (sr || sn)) press.dragging = true;
  if (!press.dragging) return;
  // The content stays under the finger from where it was pressed, within its bounds.
  if (sr && sr->content) {
    // Measured from the press point rather than added up per move, so movement past a bound does
    // not build up an error. 100 screen pixels at scale 2 are 50 reference pixels.
    Vec2 off = (p - press.start) * (1.0f / canvas_scale(sr->game_object()));
    Vec2 before = sr->content->anchored_position;
    scroll_content_to(*sr, press.content_start + off);
    double dt = s.world.time().unscaled_delta;
    // A frame with no elapsed time gives no speed and would divide by zero.
    if (dt > 0) {
      Vec2 v = (sr->content->anchored_position - before) * float(1.0 / dt);
      // Smooths the speed over several moves: a 0.02 s frame blends in a fifth of the new value,
      // and frames of 0.1 s or more replace the old value outright. The speed comes from the
      // clamped movement, so pushing against an end brings it down.
      float k = std::min(1.0f, float(dt) * 10);
      s.drag_velocity = s.drag_velocity + (v - s.drag_velocity) * k;
    }
  }
  if (sn && sn->content && sn->screen_count() > 0) {
    float off = (p.x - press.start.x) / canvas_scale(sn->game_object());
    // Page positions fall with the index, for example 0 for the first and -800 for the last, so
    // the bounds are sorted before std::clamp, which needs low before high.
    float first = snap_page_x(*sn, 0), last = snap_page_x(*sn, sn->screen_count() - 1);
    sn->content->anchored_position.x =
        std::clamp(press.content_start.x + off, std::min(first, last), std::max(first, last));
  }
}

void press_end(UiSystem::Impl& s, Vec2 p) {
  // The state is copied and cleared before callbacks run, so they no longer see an active press
  // and snap_dragged is false by the time GoToScreen starts its slide.
  PressState press = s.press;
  s.press = {};
  send(press.target.get(), &Component::on_pointer_up, pointer_event(s.world, p, {}),
       "on_pointer_up");
  if (Button* b = press.button.get(); b && !press.dragging) {
    // A click needs the release over the button that took the press, so a player can back out of
    // a press by sliding off the button.
    GameObject* hit = hit_test(s.world, p);
    if (hit && button_of(hit) == b) b->click();
  }
  if (ScrollSnap* sn = press.snap.get(); sn && press.dragging && sn->content) {
    float w = snap_layout(*sn);
    float x = sn->content->anchored_position.x;
    // Pages dragged from the first one, rounded to the nearest: with the first page at 0, x -500
    // and width 400 the value is 1.25, so page 1. GoToScreen clamps the result and slides on from
    // the current x.
    int nearest = w > 0 ? int(std::lround((snap_page_x(*sn, 0) - x) / w)) : sn->current_screen();
    sn->GoToScreen(nearest);
  }
  // Speeds of 1 reference pixel per second or less do not start a glide, the same limit at which
  // glide gives up.
  if (ScrollRect* sr = press.scroll.get();
      sr && press.dragging && sr->deceleration > 0 && s.drag_velocity.length() > 1)
    s.gliding.push_back({Handle<ScrollRect>(sr), s.drag_velocity});
}

void glide(UiSystem::Impl& s, double dt) {
  if (dt <= 0) return;
  for (auto& [h, v] : s.gliding) {
    ScrollRect* sr = h.get();
    if (!sr || !sr->is_active_and_enabled() || !sr->content) {
      // Finished entries are just emptied here and erased after the loop, so the vector does not
      // change while it is walked.
      h.reset();
      continue;
    }
    if (!sr->horizontal) v.x = 0;
    if (!sr->vertical) v.y = 0;
    Vec2 step = v * float(dt);
    Vec2 before = sr->content->anchored_position;
    // The clamping in scroll_content_to is what reveals an end: a step of 8 with 3 left moves 3,
    // and the difference stops that axis below. Content that fits does not move at all and stops
    // the same way.
    scroll_content_to(*sr, before + step);
    Vec2 moved = sr->content->anchored_position - before;
    // Hitting an end stops that axis.
    if (std::abs(moved.x - step.x) > 1e-3f) v.x = 0;
    if (std::abs(moved.y - step.y) > 1e-3f) v.y = 0;
    // Deceleration is the share of speed left after one second: 0.25 leaves half after 0.5 s. The
    // power makes the result independent of how time is cut into frames.
    v = v * float(std::pow(double(sr->deceleration), dt));
    if (v.length() < 1) h.reset();
  }
  std::erase_if(s.gliding, [](auto& g) { return !g.first; });
}

}  // namespace

namespace ui_detail {

// When a world has had two UI systems, this gives the one entered last.
UiSystem::Impl* impl_of(const World& w) {
  auto it = registry().find(&w);
  return it == registry().end() ? nullptr : it->second;
}

// True once the press has passed the drag threshold, so merely touching the pages does not stop a
// running slide.
bool snap_dragged(const ScrollSnap& snap) {
  UiSystem::Impl* impl = impl_of(snap.game_object().world());
  return impl && impl->press.active && impl->press.dragging && impl->press.snap == &snap;
}

void paint_layer(UiSystem::Impl& s, Painter& p, int order) {
  for (Canvas* c : s.canvases.with_sorting_order(order))
    if (canvas_shown(*c)) paint_canvas(s, p, *c);
}

void paint_all(UiSystem::Impl& s, Painter& p) {
  for (Canvas* c : s.canvases.order())
    if (canvas_shown(*c)) paint_canvas(s, p, *c);
  paint_toast(s, p);
}

void paint_toast(UiSystem::Impl& s, Painter& p) {
  double now = s.world.time().unscaled_time;
  if (s.toast.empty() || now >= s.toast_until) return;
  // Stays at 1 until kToastFade seconds remain, then falls in a straight line: 0.125 s before the
  // end it is 0.5.
  float alpha = float(std::min(1.0, (s.toast_until - now) / kToastFade));
  float W = float(p.width()), H = float(p.height());
  if (W <= 0 || H <= 0) return;
  // The geometric mean of the width and height ratios to a 1080 by 1920 screen. At 2160 by 1920
  // the ratios are 2 and 1, so k is about 1.41. The early return above keeps the logarithms
  // defined.
  float k = std::exp2(lerp(std::log2(W / 1080), std::log2(H / 1920), 0.5f));
  float font = 40 * k, pad_x = 40 * k, pad_y = 26 * k;
  // Keeps the box, padding included, within 80 percent of the width: at 1080 by 1920 the text gets
  // 864 - 80 = 784. The floor of 1 keeps the limit positive on tiny screens.
  float max_w = std::max(1.0f, W * 0.8f - 2 * pad_x);
  Vec2 m = measure_text(s.toast, font, max_w);
  float bw = std::min(m.x, max_w) + 2 * pad_x, bh = m.y + 2 * pad_y;
  // Centred across, with the bottom edge at 86 percent of the height, so longer text grows
  // upwards.
  float x = (W - bw) * 0.5f, y = H * 0.86f - bh;
  // No more than half of either side, so opposite corners never overlap on a small box.
  float r = std::min({bh * 0.5f, bw * 0.5f, 28 * k});
  Color box{0.12f, 0.12f, 0.12f, 0.85f * alpha};
  p.set_clip({0, 0, 0, 0});
  // Made on the first toast and then reused; being white, it takes the box's colour and fade when
  // drawn.
  if (!s.corner) {
    // A white disc whose quarters are the corners; its edge is smoothed over one pixel.
    const int d = 64;
    s.corner = Texture::create(d, d);
    for (int py = 0; py < d; ++py)
      for (int px = 0; px < d; ++px) {
        float dx = px + 0.5f - d * 0.5f, dy = py + 0.5f - d * 0.5f;
        // Opacity by distance from the centre, with radius 32: 31.5 gives 1, 32 gives 0.5 and 32.5
        // gives 0.
        float a = clamp01(d * 0.5f - std::sqrt(dx * dx + dy * dy) + 0.5f);
        std::uint8_t* q = s.corner->pixels().pixel(px, py);
        q[0] = q[1] = q[2] = 255;
        q[3] = std::uint8_t(std::lround(a * 255));
      }
    s.corner->mark_all_dirty();
  }
  float h = s.corner->width() * 0.5f;
  // Draws one 32 by 32 quarter of the disc, picked by sx and sy, as a square of side r at dx, dy.
  auto corner = [&](float sx, float sy, float dx, float dy) {
    p.draw_texture(*s.corner, {sx, sy, h, h}, Affine{r, 0, 0, r, dx, dy}, box);
  };
  corner(0, 0, x, y);
  corner(h, 0, x + bw - r, y);
  corner(0, h, x, y + bh - r);
  corner(h, h, x + bw - r, y + bh - r);
  // A full-height middle and two side strips between the corners. The pieces meet without
  // overlapping, because the colour is translucent and an overlap would show darker.
  p.fill_rect({x + r, y, bw - 2 * r, bh}, box);
  p.fill_rect({x, y + r, r, bh - 2 * r}, box);
  p.fill_rect({x + bw - r, y + r, r, bh - 2 * r}, box);
  p.draw_text(s.toast, font, {x + pad_x, y + pad_y, bw - 2 * pad_x, m.y}, {1, 1, 1, alpha}, 1);
}

}  // namespace ui_detail

// ---------------------------------------------------------------------------

UiSystem::UiSystem(World& w, bool keep_canvas_order)
    : world_(w), impl_(std::make_unique<Impl>(w, keep_canvas_order)) {
  auto& r = registry();
  if (r.count(&w)) spdlog::warn("a second UI system was added to the world; the newest one rules");
  r[&w] = impl_.get();
  sync_overlays(*impl_);
}

// The flag goes down first: the overlays stay with the renderer and hold a bare pointer to this
// state, which they use while the flag is true.
UiSystem::~UiSystem() {
  *impl_->alive = false;
  auto& r = registry();
  // A newer UI system may have taken over the world's entry, and that one must stay.
  if (auto it = r.find(&world_); it != r.end() && it->second == impl_.get()) r.erase(it);
}

bool UiSystem::pointer_over_ui() const {
  return element_at(world_.input().pointer()) != nullptr;
}

GameObject* UiSystem::element_at(Vec2 screen) const {
  return hit_test(world_, screen);
}

void UiSystem::show_toast(const std::string& text, bool long_duration) {
  Impl& s = *impl_;
  s.toast = text;
  // A new toast replaces the one on screen and starts its own time; toasts_ keeps the text of each
  // one shown.
  s.toast_until = world_.time().unscaled_time + (long_duration ? kToastLong : kToastShort);
  toasts_.push_back(text);
  spdlog::info("toast: {}", text);
}

std::string UiSystem::current_toast() const {
  const Impl& s = *impl_;
  // The time is tested here too, because an expired text stays stored until on_end_frame clears
  // it.
  if (s.toast.empty() || world_.time().unscaled_time >= s.toast_until) return {};
  return s.toast;
}

void UiSystem::on_input() {
  Impl& s = *impl_;
  // Must come before the hit tests below, which use the kept canvas order.
  s.canvases.check();
  sync_overlays(s);
  Input& in = world_.input();
  Vec2 p = in.pointer();
  if (in.pointer_down()) press_begin(s, p);
  Vec2 delta = in.pointer_delta();
  bool moved = delta.x != 0 || delta.y != 0;
  // The frame of the press is left out, since its movement led up to the press and is not part of
  // the hold.
  if (s.press.active && in.pointer_held() && !in.pointer_down() && moved) press_move(s, p, delta);
  if (s.press.active && in.pointer_up()) {
    // The release frame's movement is applied first, so it still counts towards the drag threshold
    // and the final content position.
    if (moved) press_move(s, p, delta);
    press_end(s, p);
  }
  // Runs after the pointer steps, so a touch catches a glide before it moves again and a released
  // view starts gliding in the same frame.
  glide(s, world_.time().unscaled_delta);
}

void UiSystem::on_animate() {
  // A canvas shown during this frame's steps is drawn in this frame's picture, in the order
  // those steps left the canvases in.
  impl_->canvases.check();
  sync_overlays(*impl_);
}

void UiSystem::on_end_frame() {
  Impl& s = *impl_;
  s.canvases.check();
  if (!s.toast.empty() && world_.time().unscaled_time >= s.toast_until) s.toast.clear();
  // Canvases made during the frame get their drawing pass before the next frame renders.
  sync_overlays(s);
}

// False when there is no current world or it has no UI system.
bool pointer_over_ui() {
  World* w = World::current_or_null();
  UiSystem* ui = w ? w->subsystem<UiSystem>() : nullptr;
  return ui && ui->pointer_over_ui();
}

void show_toast(const std::string& text, bool long_duration) {
  World* w = World::current_or_null();
  UiSystem* ui = w ? w->subsystem<UiSystem>() : nullptr;
  if (!ui) {
    spdlog::warn("toast shown without a UI system: {}", text);
    return;
  }
  ui->show_toast(text, long_duration);
}

void register_ui_classes() {
  register_class<Canvas>("Canvas");
  register_class<RectTransform>("RectTransform");
  ClassInfo& image = register_class<UiImage>("Image");
  // fill_amount is kept behind a clamping setter, so copies need their own step.
  for (auto& f : image.fields)
    if (f.name == "fill_amount")
      f.copy = [](Component& d, const Component& s, const RemapFn&) {
        static_cast<UiImage&>(d).set_fill_amount(static_cast<const UiImage&>(s).fill_amount());
      };
  register_class<RawImage>("RawImage");
  register_class<Text>("Text");
  register_class<Button>("Button");
  register_class<ScrollRect>("ScrollRect");
  register_class<RectMask>("RectMask");
  ClassInfo& grey = register_class<Grayscale>("Grayscale");
  // Variants of SetOn that ignore their argument, so a caller can switch the effect without
  // passing a value.
  grey.methods.push_back(
      {"On", 0, [](Component& c, const Value&) { static_cast<Grayscale&>(c).set_on(true); }});
  grey.methods.push_back(
      {"Off", 0, [](Component& c, const Value&) { static_cast<Grayscale&>(c).set_on(false); }});
  register_class<ScrollSnap>("ScrollSnap");
}

}  // namespace engine
