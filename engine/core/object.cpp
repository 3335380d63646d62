/*
 * Implements the object tree: transforms stored relative to the parent and combined on request by
 * walking up, components that are attached and enabled, and parent or activity changes that tell
 * the world which subtrees to wake or put to sleep. Changes to active_ and parent_ go through
 * write_active and write_parent, which raise a shared version number and so invalidate the answer
 * cached by active_in_hierarchy. While the world's building_ counter is above zero, awake and
 * enable steps are held back, and the scene builder runs them once the tree is complete.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/engine.h"
#include "platform/object.h"

namespace engine {

Affine Transform::local_matrix() const {
  float rz = local_rotation.z * kDegToRad;
  float cz = std::cos(rz), sz = std::sin(rz);
  // Rotation about x or y is flattened to a cosine on the other axis, so 180 degrees about y
  // mirrors the object: sx becomes -local_scale.x.
  float sx = local_scale.x * std::cos(local_rotation.y * kDegToRad);
  float sy = local_scale.y * std::cos(local_rotation.x * kDegToRad);
  return {cz * sx, sz * sx, -sz * sy, cz * sy, local_position.x, local_position.y};
}

Affine Transform::world_matrix() const {
  Affine m = local_matrix();
  // Each ancestor multiplies from the left, so a point passes through the object's own matrix
  // first and the root's last.
  for (GameObject* p = owner_->parent(); p; p = p->parent()) m = p->transform.local_matrix() * m;
  return m;
}

Vec3 Transform::position() const {
  GameObject* p = owner_->parent();
  if (!p) return local_position;
  // Only x and y go through the parent's matrix; z is a plain sum up the chain, untouched by scale
  // or rotation.
  Vec2 w = p->transform.world_matrix().apply(local_position.xy());
  return {w.x, w.y, p->transform.position().z + local_position.z};
}

void Transform::set_position(Vec3 pos) {
  GameObject* p = owner_->parent();
  if (!p) {
    local_position = pos;
    return;
  }
  // Undoes what position() does: under a parent at (10, 0) scaled by 2, setting x to 14 stores 2.
  Vec2 l = p->transform.world_matrix().inverse().apply(pos.xy());
  local_position = {l.x, l.y, pos.z - p->transform.position().z};
}

float Transform::rotation_z() const {
  return euler_angles().z;
}

Vec3 Transform::euler_angles() const {
  Vec3 e = local_rotation;
  for (GameObject* p = owner_->parent(); p; p = p->parent()) e = e + p->transform.local_rotation;
  auto wrap = [](float a) {
    // fmod keeps the sign of its input, so -90 stays -90 and needs the added turn to become 270.
    a = std::fmod(a, 360.0f);
    return a < 0 ? a + 360.0f : a;
  };
  return {wrap(e.x), wrap(e.y), wrap(e.z)};
}

void Transform::set_euler_angles(Vec3 e) {
  Vec3 parent{0, 0, 0};
  for (GameObject* p = owner_->parent(); p; p = p->parent())
    parent = parent + p->transform.local_rotation;
  // Stored without wrapping: under a parent at 350, asking for 10 stores -340, which euler_angles
  // reads back as 10.
  local_rotation = e - parent;
}

Vec3 Transform::lossy_scale() const {
  Vec3 s = local_scale;
  // Multiplies axis by axis and ignores rotation, so it is only approximate below a rotated parent
  // with uneven scale.
  for (GameObject* p = owner_->parent(); p; p = p->parent())
    s = {s.x * p->transform.local_scale.x, s.y * p->transform.local_scale.y,
         s.z * p->transform.local_scale.z};
  return s;
}

Vec2 Transform::right() const {
  float a = rotation_z() * kDegToRad;
  return {std::cos(a), std::sin(a)};
}

Vec2 Transform::up() const {
  float a = rotation_z() * kDegToRad;
  return {-std::sin(a), std::cos(a)};
}

// ---------------------------------------------------------------------------

Component::~Component() = default;

void Component::set_enabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  if (!owner_ || !owner_->world_) return;
  World& w = *owner_->world_;
  // The new flag is already stored; during a build only the steps are skipped.
  if (w.building_ > 0 || destroyed_) return;
  if (on && owner_->active_in_hierarchy()) {
    if (!awoken_) {
      // Set before the call, so a set_enabled inside awake cannot run awake a second time.
      awoken_ = true;
      w.call_step(this, &Component::awake, "awake");
    }
    w.run_enable(this);
  } else if (!on) {
    w.run_disable(this);
  }
}

bool Component::is_active_and_enabled() const {
  return enabled_ && !destroyed_ && owner_ && owner_->active_in_hierarchy();
}

const ClassInfo* Component::class_info() const {
  return find_class(typeid(*this));
}

std::string Component::class_name() const {
  const ClassInfo* c = class_info();
  return c ? c->name : "?";
}

void Component::invoke(std::string_view method, float delay) {
  World& w = owner_->world();
  w.delayed_calls_.push_back({Handle<Component>(this), std::string(method), w.time().time + delay});
}

void Component::cancel_invoke(std::string_view method) {
  auto& calls = owner_->world().delayed_calls_;
  // Matching entries lose their target but stay in the list, so its length does not change here.
  // An empty method name matches all calls on this component.
  for (auto& c : calls)
    if (c.target.get() == this && (method.empty() || c.method == method)) c.target.reset();
}

bool Component::is_invoking(std::string_view method) const {
  for (auto& c : owner_->world().delayed_calls_)
    if (c.target.get() == this && (method.empty() || c.method == method)) return true;
  return false;
}

// ---------------------------------------------------------------------------

GameObject::GameObject(std::string n) : name(std::move(n)) {
  transform.owner_ = this;
}

GameObject::~GameObject() = default;

namespace {
// Raised by every change of any object's activity or parent (scenes may be built on a loading
// thread, hence atomic). Every frame asks each object whether it is active in the hierarchy,
// several times; the answer is worked out again only after something changed.
std::atomic<std::uint64_t> g_hierarchy_version{1};
}  // namespace

void GameObject::write_active(bool on) {
  active_ = on;
  g_hierarchy_version.fetch_add(1, std::memory_order_relaxed);
}

void GameObject::write_parent(GameObject* p) {
  parent_ = p;
  g_hierarchy_version.fetch_add(1, std::memory_order_relaxed);
}

bool GameObject::active_in_hierarchy() const {
  const std::uint64_t version = g_hierarchy_version.load(std::memory_order_relaxed);
  if (active_seen_ == version) return active_known_;
  bool on = true;
  for (const GameObject* o = this; o && on; o = o->parent_) on = o->active_;
  active_known_ = on;
  // This is the version read before the walk, so a change made meanwhile forces a new walk next
  // time.
  active_seen_ = version;
  return on;
}

void GameObject::set_active(bool on) {
  if (active_ == on) return;
  // Under an inactive parent the object's own flag can change without changing its effective
  // activity; the tree is walked only when the effective value flips.
  bool was = active_in_hierarchy();
  write_active(on);
  if (!world_ || world_->building_ > 0) return;
  bool now = active_in_hierarchy();
  if (was && !now) world_->deactivate_tree(this);
  if (!was && now) world_->activate_tree(this);
}

int GameObject::sibling_index() const {
  const auto& list = parent_ ? parent_->children_ : world_->roots_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int(it - list.begin());
}

void GameObject::set_parent(GameObject* p, bool keep_world) {
  if (p == parent_) return;
  for (GameObject* a = p; a; a = a->parent_)
    if (a == this) return;  // would make a cycle
  // World values are read before the move because they are computed through the old parent.
  Vec3 wp = transform.position();
  Vec3 we = transform.euler_angles();
  Vec3 ws = transform.lossy_scale();
  bool was = active_in_hierarchy();
  auto& from = parent_ ? parent_->children_ : world_->roots_;
  from.erase(std::remove(from.begin(), from.end(), this), from.end());
  write_parent(p);
  (p ? p->children_ : world_->roots_).push_back(this);
  if (keep_world) {
    transform.set_position(wp);
    transform.set_euler_angles(we);
    Vec3 ps = p ? p->transform.lossy_scale() : Vec3{1, 1, 1};
    // A zero parent scale cannot be divided out, so the world value is stored as it is: 3 over 2
    // gives 1.5, 3 over 0 stays 3.
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    transform.local_scale = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
  if (world_->building_ == 0) {
    bool now = active_in_hierarchy();
    if (was && !now) world_->deactivate_tree(this);
    if (!was && now) world_->activate_tree(this);
  }
}

void GameObject::set_sibling_index(int index) {
  auto& list = parent_ ? parent_->children_ : world_->roots_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The size no longer counts this object: in a list of four, index 9 becomes 3, the last place.
  index = std::clamp(index, 0, int(list.size()));
  list.insert(list.begin() + index, this);
}

// Takes the path one part at a time. Empty parts and "." are skipped, ".." climbs, and an empty
// path gives the object itself. A missing child, or a climb above the root, gives null. Among
// children of the same name the first one not awaiting destruction wins.
GameObject* GameObject::find(std::string_view path) const {
  const GameObject* cur = this;
  while (!path.empty() && cur) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      cur = cur->parent_;
      continue;
    }
    const GameObject* next = nullptr;
    for (auto* ch : cur->children_)
      if (ch->name == part && !ch->destroy_pending_) {
        next = ch;
        break;
      }
    cur = next;
  }
  return const_cast<GameObject*>(cur);
}

std::string GameObject::path() const {
  std::string p = name;
  for (GameObject* o = parent_; o; o = o->parent_) p = o->name + "/" + p;
  return p;
}

bool GameObject::persistent() const {
  const GameObject* r = this;
  while (r->parent_) r = r->parent_;
  // Only the root's flag counts; one set on a child has no effect while it has a parent.
  return r->persistent_;
}

Component* GameObject::add_component(const ClassInfo& cls) {
  if (!cls.create) return nullptr;
  auto c = cls.create();
  Component* raw = c.get();
  attach(std::move(c));
  return raw;
}

void GameObject::attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  components_.push_back(std::move(c));
  if (!world_) return;
  world_->register_component(raw);
  if (world_->building_ == 0 && active_in_hierarchy()) {
    raw->awoken_ = true;
    world_->call_step(raw, &Component::awake, "awake");
    // awake has run even for a disabled component. Both flags are read after it because awake may
    // have disabled or destroyed the component.
    if (raw->enabled_ && !raw->destroyed_) world_->run_enable(raw);
  }
}

}  // namespace engine
