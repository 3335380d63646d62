// Canvas scaling, rect transform layout and the canvas walk shared by drawing and hit tests.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/ui/ui_internal.h"
#include "platform/bind.h"

namespace engine {

using ui_detail::Node;

// Returns screen pixels per reference unit.
float Canvas::scale_factor() const {
  // A nested canvas lays out inside the outer one, so the outer one decides the scale.
  const Canvas* root = ui_detail::root_canvas(game_object());
  if (!root) root = this;
  const World& w = game_object().world();
  float sw = float(w.screen_width()), sh = float(w.screen_height());
  Vec2 ref = root->reference_resolution;
  // Guards the divisions and logarithms below. Returning 1 also keeps the result usable as a
  // divisor in canvas_node.
  if (ref.x <= 0 || ref.y <= 0 || sw <= 0 || sh <= 0) return 1;
  float m = clamp01(root->match);
  // Blending the logarithms makes opposite ratios cancel evenly: a width ratio of 2 and a height
  // ratio of 0.5 with match 0.5 give 2^0 = 1, where a plain average would give 1.25.
  return std::exp2(lerp(std::log2(sw / ref.x), std::log2(sh / ref.y), m));
}

// Registers the canvas once, however often this runs. Raising `changes` tells each CanvasOrder
// that its kept order is stale.
void Canvas::awake() {
  if (listed_in_) return;
  listed_in_ = &game_object().world();
  auto& list = ui_detail::canvas_list(*listed_in_);
  list.canvases.push_back(this);
  list.changes++;
}

// Uses the world remembered in awake, and clears it so that a second call does nothing.
void Canvas::on_destroy() {
  if (!listed_in_) return;
  auto& list = ui_detail::canvas_list(*listed_in_);
  std::erase(list.canvases, this);
  list.changes++;
  listed_in_ = nullptr;
}

// Covers a canvas destroyed without an on_destroy call, which would otherwise leave a dangling
// pointer in the world's list.
Canvas::~Canvas() {
  on_destroy();
}

void Canvas::bind(ClassBuilder<Canvas>& b) {
  b.field("reference_resolution", &Canvas::reference_resolution)
      .field("match", &Canvas::match)
      .field("sorting_order", &Canvas::sorting_order)
      .field("world_space", &Canvas::world_space)
      .field("world_units_per_pixel", &Canvas::world_units_per_pixel)
      .property("scale_factor",
                [](const Canvas& c) { return Value::of(double(c.scale_factor())); });
}

Rect RectTransform::reference_rect() const {
  return ui_detail::node_of(game_object()).ref;
}

// This is the box before the chain of rotations and scales is applied; screen_transform gives the
// shape as it appears.
Rect RectTransform::screen_rect() const {
  return ui_detail::node_of(game_object()).screen();
}

// Maps the unit square onto the element, so (0,0) and (1,1) land on opposite corners of the
// possibly turned box.
Affine RectTransform::screen_transform() const {
  Node n = ui_detail::node_of(game_object());
  return n.quad(n.screen());
}

bool RectTransform::contains_screen_point(Vec2 p) const {
  return ui_detail::quad_contains(screen_transform(), p);
}

Canvas* RectTransform::canvas() const {
  return ui_detail::root_canvas(game_object());
}

void RectTransform::bind(ClassBuilder<RectTransform>& b) {
  b.field("anchor_min", &RectTransform::anchor_min)
      .field("anchor_max", &RectTransform::anchor_max)
      .field("anchored_position", &RectTransform::anchored_position)
      .field("size_delta", &RectTransform::size_delta)
      .field("pivot", &RectTransform::pivot);
}

namespace ui_detail {

// The walk goes on to the top and overwrites `found`, so the outermost canvas wins, `o` itself
// included. Null when there is none.
Canvas* root_canvas(const GameObject& o) {
  Canvas* found = nullptr;
  for (const GameObject* p = &o; p; p = p->parent())
    if (auto* c = p->get_component<Canvas>()) found = c;
  return found;
}

bool is_root_canvas_object(const GameObject& o) {
  if (!o.get_component<Canvas>()) return false;
  for (const GameObject* p = o.parent(); p; p = p->parent())
    if (p->get_component<Canvas>()) return false;
  return true;
}

// Example: in a 200x100 parent at the origin, anchors 0 to 1, size_delta (-20,-10), a centred
// pivot and no offset give size 180x90 around (100,50), so the rect is {10, 5, 180, 90}.
Rect child_rect(const RectTransform& rt, Rect parent) {
  Vec2 lo{parent.x + rt.anchor_min.x * parent.w, parent.y + rt.anchor_min.y * parent.h};
  Vec2 hi{parent.x + rt.anchor_max.x * parent.w, parent.y + rt.anchor_max.y * parent.h};
  // With equal anchors the anchor box is empty and size_delta is the size itself; with stretched
  // anchors it is added to the stretched size.
  Vec2 size = (hi - lo) + rt.size_delta;
  // The anchored position is measured from the point of the anchor box under the pivot.
  Vec2 ref{lerp(lo.x, hi.x, rt.pivot.x), lerp(lo.y, hi.y, rt.pivot.y)};
  Vec2 at = ref + rt.anchored_position;
  return {at.x - rt.pivot.x * size.x, at.y - rt.pivot.y * size.y, size.x, size.y};
}

Affine pivot_map(const GameObject& o, Vec2 pv, float extra) {
  const Transform& t = o.transform;
  // A turn about the y axis is shown as narrowing in x: 60 degrees halves the width and 180
  // mirrors it. A turn about x does the same to the height.
  float sx = t.local_scale.x * std::cos(t.local_rotation.y * kDegToRad) * extra;
  float sy = t.local_scale.y * std::cos(t.local_rotation.x * kDegToRad) * extra;
  float r = t.local_rotation.z * kDegToRad;
  float c = std::cos(r), s = std::sin(r);
  if (sx == 1 && sy == 1 && s == 0 && c == 1) return {};
  // Screen y points down, so a positive z angle turns counter-clockwise as seen, like sprites.
  Affine m{c * sx, -s * sx, s * sy, c * sy, 0, 0};
  // The translation is chosen so that `pv` maps to itself. Scaling by 2 about x = 10 gives tx = 10
  // - 20 = -10, and 2 * 10 - 10 is 10 again.
  m.tx = pv.x - (m.a * pv.x + m.c * pv.y);
  m.ty = pv.y - (m.b * pv.x + m.d * pv.y);
  return m;
}

// The pivot is taken in the pixels of screen(), the space the chain works on. The parent's chain
// stands on the left, so the element's own turn and scale apply first.
static Node with_map(const GameObject& o, Node n, const Affine& parent_chain, float extra) {
  Rect s = n.screen();
  Vec2 pv{s.x + n.pivot.x * s.w, s.y + n.pivot.y * s.h};
  n.chain = parent_chain * pivot_map(o, pv, extra);
  return n;
}

// Starting from a copy of the parent passes on its scale. An object without a RectTransform also
// keeps the parent's rect and pivot, yet its own rotation and scale still count.
Node child_node(const GameObject& o, const Node& parent, float extra_scale) {
  Node n = parent;
  if (auto* rt = o.get_component<RectTransform>()) {
    n.ref = child_rect(*rt, parent.ref);
    n.pivot = rt->pivot;
  }
  return with_map(o, n, parent.chain, extra_scale);
}

// A world space canvas puts its whole conversion into the chain. A screen canvas uses `scale`
// instead and is laid out in reference units: a 1600 pixel wide screen at scale 2 is 800 units
// wide.
Node canvas_node(const Canvas& c) {
  Node n;
  if (c.world_space) {
    // Canvas pixels (y down, origin top-left) -> object units -> world -> screen pixels.
    n.ref = {0, 0, c.reference_resolution.x, c.reference_resolution.y};
    n.pivot = {0.5f, 0.5f};
    const World& w = c.game_object().world();
    Camera* cam = w.main_camera();
    float k = c.world_units_per_pixel;
    // Centres the canvas on its object and turns y upwards. With k = 0.01 and 800x600, pixel (0,0)
    // becomes (-4, 3) and (400,300) becomes (0,0).
    Affine local{k, 0, 0, -k, -0.5f * n.ref.w * k, 0.5f * n.ref.h * k};
    // Without a main camera this stays the identity, so world units are taken as pixels.
    Affine to_screen{};
    if (cam) {
      Rect vp = cam->pixel_rect();
      float upp = cam->units_per_pixel();
      Vec3 p = cam->transform().position();
      // The camera's position lands on the centre of its viewport. At 0.02 units per pixel, a
      // point one unit to its right appears 50 pixels right of the centre.
      to_screen = {
          1 / upp, 0, 0, -1 / upp, vp.x + vp.w * 0.5f - p.x / upp, vp.y + vp.h * 0.5f + p.y / upp};
    }
    n.chain = to_screen * c.transform().world_matrix() * local;
    return n;
  }
  n.scale = c.scale_factor();
  const World& w = c.game_object().world();
  n.ref = {0, 0, float(w.screen_width()) / n.scale, float(w.screen_height()) / n.scale};
  n.pivot = {0.5f, 0.5f};
  return n;
}

// Recomputes the chain of parents up to the root canvas on each call, while walk_canvas hands
// nodes down as it goes. The pressed scale of a walk is not included here.
Node node_of(const GameObject& o) {
  if (is_root_canvas_object(o)) return canvas_node(*o.get_component<Canvas>());
  if (o.parent()) return child_node(o, node_of(*o.parent()));
  // Outside any canvas an element is laid out against the screen at one pixel per unit.
  Node screen;
  const World& w = o.world();
  screen.ref = {0, 0, float(w.screen_width()), float(w.screen_height())};
  screen.pivot = {0.5f, 0.5f};
  return child_node(o, screen);
}

Rect quad_bounds(const Affine& m) {
  // All four corners are needed, since after a turn or a mirroring any of them can be the
  // outermost.
  Vec2 pts[4] = {m.apply({0, 0}), m.apply({1, 0}), m.apply({0, 1}), m.apply({1, 1})};
  float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (auto& p : pts) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect intersect(Rect a, Rect b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  // Separate rects would give negative sizes: x ranges 0..10 and 20..30 yield 10 - 20. Clamping to
  // zero makes them an empty rect, which the walk tests for.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool quad_contains(const Affine& m, Vec2 p) {
  float det = m.a * m.d - m.b * m.c;
  // A quad flattened to a line or point has no inverse and contains nothing.
  if (std::abs(det) < 1e-12f) return false;
  Vec2 q = m.inverse().apply(p);
  // Tolerance for rounding at the edges, in parts of the side: 0.01 pixel on a side of 1000.
  const float eps = 1e-5f;
  return q.x >= -eps && q.x <= 1 + eps && q.y >= -eps && q.y <= 1 + eps;
}

// Sibling indices from the root down, so comparing keys gives depth-first order with a parent
// before its children: {0}, {0, 2}, {1}.
static std::vector<int> hierarchy_key(const GameObject& o) {
  std::vector<int> key;
  for (const GameObject* p = &o; p; p = p->parent()) key.push_back(p->sibling_index());
  std::reverse(key.begin(), key.end());
  return key;
}

bool canvas_shown(const Canvas& c) {
  return !c.game_object().destroy_pending() && c.is_active_and_enabled();
}

// The map is allocated once and not freed, so a canvas destroyed during program exit can still
// unlist itself. References to its entries survive the insertion of other worlds.
CanvasList& canvas_list(const World& w) {
  // A world's canvases leave it as they are destroyed, so a list outlives its world only empty.
  static auto* lists = new std::unordered_map<const World*, CanvasList>;
  return (*lists)[&w];
}

// With `keep_` the order is rebuilt only when a canvas was added or removed. A changed sorting
// order or a moved object is noticed by check(), not here. The returned reference is to a member
// that later calls may rewrite.
const std::vector<Canvas*>& CanvasOrder::order() {
  if (!keep_) {
    order_ = canvases_in_order(world_);
    return order_;
  }
  if (canvas_list(world_).changes != seen_changes_) rebuild();
  return order_;
}

std::span<Canvas* const> CanvasOrder::with_sorting_order(int sorting_order) {
  const std::vector<Canvas*>& all = order();
  if (!keep_) {
    // As before: every canvas looked at.
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [&](Canvas* c) { return c->sorting_order != sorting_order; }),
                 order_.end());
    return {order_.data(), order_.size()};
  }
  // entries_ is sorted by sorting order and runs parallel to order_, so positions found in one
  // serve as offsets into the other. For orders 0, 0, 1, 5 a query for 0 gives offset 0 and length
  // 2.
  auto lo = std::lower_bound(entries_.begin(), entries_.end(), sorting_order,
                             [](const Entry& e, int v) { return e.sorting_order < v; });
  auto hi = std::upper_bound(lo, entries_.end(), sorting_order,
                             [](int v, const Entry& e) { return v < e.sorting_order; });
  return {all.data() + (lo - entries_.begin()), std::size_t(hi - lo)};
}

// Compares the kept entries with the live hierarchy and sorts again only at the first difference.
void CanvasOrder::check() {
  if (!keep_) return;
  // Must come first: after a removal the entries can hold pointers to canvases that no longer
  // exist, and the loop below follows them.
  if (canvas_list(world_).changes != seen_changes_) return rebuild();
  for (const Entry& e : entries_) {
    if (e.canvas->sorting_order != e.sorting_order) return rebuild();
    for (std::size_t i = 0; i < e.path.size(); ++i) {
      const GameObject* o = e.path[i].first;
      const GameObject* parent = o->parent();
      // The path runs from the canvas object upwards, so the next element must be the parent, and
      // the last must have none.
      if (parent != (i + 1 < e.path.size() ? e.path[i + 1].first : nullptr)) return rebuild();
      int index = e.path[i].second;
      // The bound is checked first because the parent may have lost children since the index was
      // recorded.
      bool in_place = parent ? index < int(parent->children().size()) &&
                                   parent->children()[std::size_t(index)] == o
                             : o->sibling_index() == index;
      if (!in_place) return rebuild();
    }
  }
}

void CanvasOrder::rebuild() {
  const CanvasList& list = canvas_list(world_);
  seen_changes_ = list.changes;
  entries_.clear();
  // Canvases waiting to be destroyed stay in the kept order, unlike in canvases_in_order;
  // canvas_shown tests for them.
  for (Canvas* c : list.canvases) {
    if (!is_root_canvas_object(c->game_object())) continue;
    Entry e{c, c->sorting_order, {}};
    for (const GameObject* o = &c->game_object(); o; o = o->parent())
      e.path.emplace_back(o, o->sibling_index());
    entries_.push_back(std::move(e));
  }
  // Sorting order first, then the hierarchy from the root down.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.sorting_order != b.sorting_order) return a.sorting_order < b.sorting_order;
    // Paths are stored from the canvas up, so they are read in reverse to compare from the root
    // down.
    return std::lexicographical_compare(
        a.path.rbegin(), a.path.rend(), b.path.rbegin(), b.path.rend(),
        [](const auto& x, const auto& y) { return x.second < y.second; });
  });
  order_.clear();
  for (const Entry& e : entries_) order_.push_back(e.canvas);
}

// Builds the order from scratch by searching the world. Canvases with equal keys keep the order in
// which find_all returned them.
std::vector<Canvas*> canvases_in_order(const World& w) {
  std::vector<std::pair<Canvas*, std::vector<int>>> list;
  for (Canvas* c : w.find_all<Canvas>())
    if (is_root_canvas_object(c->game_object()) && !c->game_object().destroy_pending())
      list.push_back({c, hierarchy_key(c->game_object())});
  std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) {
    if (a.first->sorting_order != b.first->sorting_order)
      return a.first->sorting_order < b.first->sorting_order;
    return a.second < b.second;
  });
  std::vector<Canvas*> out;
  for (auto& [c, k] : list) out.push_back(c);
  return out;
}

bool clips_children(const GameObject& o) {
  for (auto& c : o.components()) {
    if (!c->enabled()) continue;
    if (dynamic_cast<RectMask*>(c.get()) || dynamic_cast<ScrollRect*>(c.get()) ||
        dynamic_cast<ScrollSnap*>(c.get()))
      return true;
  }
  return false;
}

// One enabled graphic with raycast_target set is enough; disabled components do not count.
bool takes_input(const GameObject& o) {
  for (auto& c : o.components()) {
    if (!c->enabled()) continue;
    if (auto* i = dynamic_cast<UiImage*>(c.get()); i && i->raycast_target) return true;
    if (auto* r = dynamic_cast<RawImage*>(c.get()); r && r->raycast_target) return true;
    if (auto* t = dynamic_cast<Text*>(c.get()); t && t->raycast_target) return true;
  }
  return false;
}

namespace {
struct Walker {
  WalkVisitor& v;
  const GameObject* pressed;
  float pressed_scale;

  // Visits a node before its children and siblings in list order, so what is drawn later lies on
  // top. A node gets the clip it is under; its own clipping applies only to its children.
  void visit(GameObject& o, const Node& n, const std::optional<Rect>& clip) {
    v.node(o, n, clip);
    if (o.children().empty()) return;
    std::optional<Rect> inner = clip;
    if (clips_children(o)) {
      Rect box = quad_bounds(n.quad(n.screen()));
      inner = clip ? intersect(*clip, box) : box;
      // Nothing of the children can show through an empty clip.
      if (inner->w <= 0 || inner->h <= 0) return;
      v.clip_changed(inner);
    }
    // A copy, so a change to the child list cannot break the walk.
    std::vector<GameObject*> kids = o.children();
    // The copy holds plain pointers, so a child must not be freed during the walk; one marked for
    // destruction is skipped.
    for (GameObject* ch : kids) {
      if (!ch->active_self() || ch->destroy_pending()) continue;
      // The pressed scale enters the child's chain and so reaches all its descendants too.
      visit(*ch, child_node(*ch, n, ch == pressed ? pressed_scale : 1), inner);
    }
    // Restores the outer clip for the siblings that follow. When `inner` equals `clip` the visitor
    // already has the right value.
    if (inner != clip) v.clip_changed(clip);
  }
};
}  // namespace

// `canvas` should be a root one, because canvas_node takes no outer canvas into account. Inactive
// ancestors are ruled out here, as the walk below tests only each child's own flag.
void walk_canvas(Canvas& canvas, WalkVisitor& v, const GameObject* pressed, float pressed_scale) {
  GameObject& o = canvas.game_object();
  if (!o.active_in_hierarchy() || !canvas.enabled()) return;
  Walker w{v, pressed, pressed_scale};
  w.visit(o, canvas_node(canvas), std::nullopt);
}

}  // namespace ui_detail
}  // namespace engine
