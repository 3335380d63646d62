// Scroll views, masks, the greyscale switch and the paged scroll-snap bar.
#include "platform/log.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_internal.h"
#include "platform/bind.h"

namespace engine {

using ui_detail::node_of;

namespace {

// The viewport of a scroll view and its content rectangle, in reference pixels.
struct ScrollGeometry {
  Rect view, content;
};

// False means no content is set, and then g must not be read.
bool scroll_geometry(const ScrollRect& s, ScrollGeometry& g) {
  RectTransform* c = s.content.get();
  if (!c) return false;
  g.view = node_of(s.game_object()).ref;
  g.content = c->reference_rect();
  return true;
}

// Range of the content's minimum corner on one axis; false when the content fits.
bool scroll_range(float view_pos, float view_len, float content_len, float& lo, float& hi) {
  // Content of exactly the view's length counts as fitting, so a true result means lo < hi and
  // callers can divide by hi - lo. A view at 0 of length 100 with content 300 long gives lo -200
  // and hi 0.
  if (content_len <= view_len) return false;
  lo = view_pos + view_len - content_len;
  hi = view_pos;
  return true;
}

}  // namespace

namespace ui_detail {
// Turns the wanted anchored position into a place for the content's minimum corner, clamps that,
// and applies the difference. With a view 0 to 100, content 300 long at corner 0 and anchored x
// 10, a wish of -250 asks for corner -260, is held at -200, and leaves anchored x at -190. An axis
// that is switched off or whose content fits is left alone.
void scroll_content_to(ScrollRect& s, Vec2 want) {
  ScrollGeometry g;
  if (!scroll_geometry(s, g)) return;
  RectTransform& c = *s.content;
  Vec2 now = c.anchored_position;
  // Moving the anchored position moves the rectangle by the same amount.
  float lo, hi;
  if (s.horizontal && scroll_range(g.view.x, g.view.w, g.content.w, lo, hi)) {
    float x = std::clamp(g.content.x + (want.x - now.x), lo, hi);
    c.anchored_position.x = now.x + (x - g.content.x);
  }
  if (s.vertical && scroll_range(g.view.y, g.view.h, g.content.h, lo, hi)) {
    float y = std::clamp(g.content.y + (want.y - now.y), lo, hi);
    c.anchored_position.y = now.y + (y - g.content.y);
  }
}
}  // namespace ui_detail

// 0 means the content's minimum corner meets the view's, 1 that the far edges meet. With lo -200
// and hi 0, a corner at -50 gives 0.25.
Vec2 ScrollRect::normalized_position() const {
  ScrollGeometry g;
  if (!scroll_geometry(*this, g)) return {0, 0};
  Vec2 out;
  float lo, hi;
  if (scroll_range(g.view.x, g.view.w, g.content.w, lo, hi))
    out.x = clamp01((hi - g.content.x) / (hi - lo));
  if (scroll_range(g.view.y, g.view.h, g.content.h, lo, hi))
    out.y = clamp01((hi - g.content.y) / (hi - lo));
  return out;
}

// Inverse of normalized_position: finds the wanted corner and shifts the anchored position by the
// distance to it. It does not look at horizontal or vertical, so code can place an axis the user
// cannot drag.
void ScrollRect::set_normalized_position(Vec2 p) {
  ScrollGeometry g;
  if (!scroll_geometry(*this, g)) return;
  RectTransform& c = *content;
  float lo, hi;
  if (scroll_range(g.view.x, g.view.w, g.content.w, lo, hi))
    c.anchored_position.x += (hi - clamp01(p.x) * (hi - lo)) - g.content.x;
  if (scroll_range(g.view.y, g.view.h, g.content.h, lo, hi))
    c.anchored_position.y += (hi - clamp01(p.y) * (hi - lo)) - g.content.y;
}

void ScrollRect::bind(ClassBuilder<ScrollRect>& b) {
  b.field("content", &ScrollRect::content)
      .field("horizontal", &ScrollRect::horizontal)
      .field("vertical", &ScrollRect::vertical)
      .field("deceleration", &ScrollRect::deceleration)
      .property("normalized_position", [](const ScrollRect& s) {
        return FieldTraits<Vec2>::get(s.normalized_position());
      });
}

void RectMask::bind(ClassBuilder<RectMask>&) {}

// ---------------------------------------------------------------------------

void Grayscale::set_on(bool value) {
  // The value is stored even when there is no graphic to switch, so a later awake can apply it.
  on = value;
  GameObject& o = game_object();
  bool found = false;
  if (auto* img = o.get_component<UiImage>()) img->greyscale = value, found = true;
  if (auto* sr = o.get_component<SpriteRenderer>()) sr->greyscale = value, found = true;
  if (!found) spdlog::debug("Grayscale on {}: no Image or SpriteRenderer to switch", o.path());
}

// Pushes the stored value of the field to the graphics, which hold their own greyscale flag.
void Grayscale::awake() {
  set_on(on);
}

void Grayscale::bind(ClassBuilder<Grayscale>& b) {
  b.field("on", &Grayscale::on).method("SetOn", &Grayscale::set_on);
}

// ---------------------------------------------------------------------------

namespace {

// A page's index is its place among the active children, so hiding one child renumbers those after
// it.
std::vector<GameObject*> snap_pages(const ScrollSnap& s) {
  std::vector<GameObject*> out;
  if (RectTransform* c = s.content.get())
    for (GameObject* ch : c->game_object().children())
      if (ch->active_self() && !ch->destroy_pending()) out.push_back(ch);
  return out;
}

Rect snap_view(const ScrollSnap& s) {
  return node_of(s.game_object()).ref;
}

Rect content_parent_rect(const RectTransform& c) {
  GameObject* p = c.game_object().parent();
  return p ? node_of(*p).ref : Rect{};
}

// Cubic curve, fast at first and slow at the end: t 0.5 gives 1 - 0.125 = 0.875.
float ease_out(float t) {
  t = clamp01(t);
  float u = 1 - t;
  return 1 - u * u * u;
}

}  // namespace

namespace ui_detail {

float snap_layout(ScrollSnap& s) {
  RectTransform* c = s.content.get();
  Rect view = snap_view(s);
  if (!c) return view.w;
  auto pages = snap_pages(s);
  // Pages sit side by side, one viewport wide, from the content's left edge.
  for (std::size_t k = 0; k < pages.size(); ++k) {
    // A child without a RectTransform is not placed but still takes up its slot, because k and the
    // content width count it.
    auto* rt = pages[k]->get_component<RectTransform>();
    if (!rt) continue;
    rt->anchor_min.x = rt->anchor_max.x = 0;
    rt->pivot.x = 0.5f;
    rt->size_delta.x = view.w;
    // The pivot is the page's middle, hence the half: page 2 in a 400 wide view is centred at
    // 1000.
    rt->anchored_position.x = view.w * (float(k) + 0.5f);
  }
  // With left anchors and a left pivot, the anchored x is the distance from the parent's left edge
  // to the content's left edge, which is what snap_page_x computes.
  c->anchor_min.x = c->anchor_max.x = 0;
  c->pivot.x = 0;
  c->size_delta.x = view.w * float(pages.size());
  return view.w;
}

// Falls as the index grows: with the view and the content's parent at the same x and a width of
// 400, page 2 is at -800. Relies on the anchors set by snap_layout.
float snap_page_x(const ScrollSnap& s, int index) {
  RectTransform* c = s.content.get();
  if (!c) return 0;
  Rect view = snap_view(s);
  return view.x - content_parent_rect(*c).x - float(index) * view.w;
}

}  // namespace ui_detail

int ScrollSnap::screen_count() const {
  return int(snap_pages(*this).size());
}

void ScrollSnap::GoToScreen(int index) {
  RectTransform* c = content.get();
  int n = screen_count();
  if (!c || n == 0) {
    spdlog::warn("ScrollSnap on {}: no content pages to show", game_object().path());
    return;
  }
  // Laying out on each call picks up a changed viewport width or page list before the target is
  // worked out.
  ui_detail::snap_layout(*this);
  current_ = std::clamp(index, 0, n - 1);
  from_ = c->anchored_position.x;
  to_ = ui_detail::snap_page_x(*this, current_);
  if (transition_seconds > 0 && from_ != to_) {
    // t_ runs from 0 to 1 while update moves the content from from_ to to_; 1 means at rest.
    t_ = 0;
  } else {
    c->anchored_position.x = to_;
    t_ = 1;
  }
  // The first page hides the previous button and the last page hides the next one; a single page
  // hides both.
  if (GameObject* b = previous_button.get()) b->set_active(current_ > 0);
  if (GameObject* b = next_button.get()) b->set_active(current_ < n - 1);
}

void ScrollSnap::NextScreen() {
  GoToScreen(current_ + 1);
}

void ScrollSnap::PreviousScreen() {
  GoToScreen(current_ - 1);
}

void ScrollSnap::start() {
  // The page buttons work without wiring in the scene; a wired button keeps only its own action.
  auto hook = [this](GameObject* o, const char* method, void (ScrollSnap::*step)()) {
    if (!o) return;
    auto* b = o->get_component<Button>();
    // A button that already calls the method would otherwise step two pages per click.
    if (!b || b->calls(method)) return;
    // The listener lives in the button and can outlast this component, so it holds a handle rather
    // than a bare pointer.
    Handle<ScrollSnap> self(this);
    b->click_listeners.push_back([self, step] {
      if (ScrollSnap* s = self.get()) (s->*step)();
    });
  };
  hook(next_button.get(), "NextScreen", &ScrollSnap::NextScreen);
  hook(previous_button.get(), "PreviousScreen", &ScrollSnap::PreviousScreen);
  // A zero duration makes GoToScreen place the starting page at once instead of sliding to it.
  float saved = transition_seconds;
  transition_seconds = 0;
  GoToScreen(starting_screen);
  transition_seconds = saved;
}

void ScrollSnap::update() {
  RectTransform* c = content.get();
  if (!c) return;
  // Ending the slide here keeps it from fighting the drag; press_end starts a new one through
  // GoToScreen on release.
  if (ui_detail::snap_dragged(*this)) {
    t_ = 1;  // the finger moves the content now
    return;
  }
  if (t_ >= 1) return;
  double dt = game_object().world().time().unscaled_delta;
  // Progress is a fraction of the duration: 0.1 s of a 0.5 s transition adds 0.2. The zero test
  // covers a duration changed in mid-slide.
  t_ = transition_seconds > 0 ? std::min(1.0f, t_ + float(dt / transition_seconds)) : 1.0f;
  // The last step writes to_ itself, so no rounding is left over from the interpolation.
  c->anchored_position.x = t_ >= 1 ? to_ : lerp(from_, to_, ease_out(t_));
}

void ScrollSnap::bind(ClassBuilder<ScrollSnap>& b) {
  b.field("content", &ScrollSnap::content)
      .field("starting_screen", &ScrollSnap::starting_screen)
      .field("transition_seconds", &ScrollSnap::transition_seconds)
      .field("next_button", &ScrollSnap::next_button)
      .field("previous_button", &ScrollSnap::previous_button)
      .property("current_screen",
                [](const ScrollSnap& s) { return Value::of(double(s.current_screen())); })
      .method("NextScreen", &ScrollSnap::NextScreen)
      .method("PreviousScreen", &ScrollSnap::PreviousScreen)
      .method("GoToScreen", &ScrollSnap::GoToScreen);
}

}  // namespace engine
