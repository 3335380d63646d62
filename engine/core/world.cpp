/*
 * Runs a tree of game objects and their components through creation, cloning, frame steps and
 * destruction. step drives a frame: it advances the clock, calls the subsystem hooks, starts and
 * updates components, runs routines and delayed calls, renders, and ends with freeing and scene
 * changes. objects_ owns the game objects and each object owns its components, while roots_,
 * all_components_ and cameras_ hold raw pointers that must be pruned before their targets go.
 * Destroy calls only mark and queue; flush_destroyed does the freeing.
 */
#include "platform/log.h"

#include <algorithm>
#include <unordered_map>

#include "engine/core/routine_scheduler.h"
#include "platform/store.h"
#include "platform/engine.h"

namespace engine {

namespace {
// Each World saves the previous value on construction and puts it back on destruction, so worlds
// nest like a stack.
World* g_current = nullptr;
}

// Empty object paths and fields are left out with their separator: file "a", field "f" and message
// "bad" give "a: f: bad".
std::string ContentError::to_string() const {
  std::string s = file;
  if (!object_path.empty()) s += ": " + object_path;
  if (!field.empty()) s += ": " + field;
  return s + ": " + message;
}

World::World(WorldOptions opts) : opts_(std::move(opts)) {
  previous_ = g_current;
  g_current = this;
  // A zero seed selects a fixed constant, so unseeded worlds all draw the same sequence.
  rng_state_ = opts_.seed ? opts_.seed : 0x9E3779B97F4A7C15ull;
  routines_ = std::make_unique<RoutineScheduler>();
  register_core_classes();
}

// Background loads finish first, then components get on_disable and on_destroy while all objects
// still exist. Exceptions are swallowed because one leaving a destructor would end the program.
World::~World() {
  wait_for_background_loads();
  routines_->clear();
  // clone wakes its copies only when this count is zero, so raising it keeps copies made by
  // teardown callbacks asleep.
  building_++;  // no more steps while tearing down
  for (auto* c : all_components_)
    if (c->enabled_called_) {
      c->enabled_called_ = false;
      try {
        c->on_disable();
      } catch (...) {
      }
    }
  for (auto* c : all_components_) {
    try {
      c->on_destroy();
    } catch (...) {
    }
  }
  // The raw pointer lists go before the objects that own their targets. Subsystems then hear of
  // each object while it is still alive.
  all_components_.clear();
  cameras_.clear();
  for (auto& o : objects_)
    for (auto& s : subsystems_) s->on_object_destroyed(*o);
  objects_.clear();
  subsystems_.clear();
  if (g_current == this) g_current = previous_;
}

// Needs a live World; current_or_null is the variant for callers that may run without one.
World& World::current() {
  return *g_current;
}
World* World::current_or_null() {
  return g_current;
}

// Negative scales become 0, which stops scaled time while unscaled time keeps advancing in step.
void World::set_time_scale(float s) {
  time_.time_scale = s < 0 ? 0 : s;
}

void World::set_screen_size(int w, int h) {
  opts_.screen_width = std::max(1, w);
  opts_.screen_height = std::max(1, h);
}

std::uint64_t World::random_u64() {
  // splitmix64: small, fast and good enough for gameplay randomness.
  std::uint64_t z = (rng_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float World::random_range(float lo, float hi) {
  // Keeps the top 53 bits and divides by 2^53, giving a double from 0 up to but not including 1.
  // Narrowing to float can round up to 1, so hi itself is a possible result.
  double u = double(random_u64() >> 11) * (1.0 / 9007199254740992.0);
  return lo + float(u) * (hi - lo);
}

// hi is exclusive: 3 and 6 give 3, 4 or 5. An empty or reversed range returns lo without advancing
// the generator.
int World::random_range_int(int lo, int hi) {
  if (hi <= lo) return lo;
  return lo + int(random_u64() % std::uint64_t(hi - lo));
}

// The returned pointer is not owning. The object is linked in exactly one place, its parent's
// children_ or roots_, and flush_destroyed relies on that when unlinking.
GameObject* World::create(std::string name, GameObject* parent) {
  auto o = std::make_unique<GameObject>(std::move(name));
  GameObject* raw = o.get();
  objects_.push_back(std::move(o));
  register_object(raw);
  raw->write_parent(parent);
  (parent ? parent->children_ : roots_).push_back(raw);
  return raw;
}

void World::register_object(GameObject* o) {
  o->world_ = this;
}

void World::register_component(Component* c) {
  all_components_.push_back(c);
  // Only real cameras enter this list, which is what lets main_camera use static_cast.
  if (dynamic_cast<Camera*>(c)) cameras_.push_back(c);
}

// Logs standard exceptions and carries on, so one failing component does not stop the others.
// Exceptions of other types pass through.
void World::call_step(Component* c, void (Component::*fn)(), const char* what) {
  try {
    (c->*fn)();
  } catch (const std::exception& e) {
    spdlog::error("{} of {} on {} failed: {}", what, c->class_name(), c->game_object().path(),
                  e.what());
  }
}

void World::run_enable(Component* c) {
  if (c->enabled_called_ || c->destroyed_) return;
  // The flag changes before the call, so a nested enable from inside on_enable does nothing.
  // run_disable does the same, which keeps the two steps paired.
  c->enabled_called_ = true;
  call_step(c, &Component::on_enable, "on_enable");
}

void World::run_disable(Component* c) {
  if (!c->enabled_called_) return;
  c->enabled_called_ = false;
  call_step(c, &Component::on_disable, "on_disable");
}

void World::run_awake_enable(GameObject* o) {
  // Components added by an awake step run their own steps when added.
  std::size_t n = o->components_.size();
  // The second bound covers steps that remove components while the loop runs.
  for (std::size_t i = 0; i < n && i < o->components_.size(); ++i) {
    Component* c = o->components_[i].get();
    // Tested again for each component, since an earlier one's step may have deactivated the
    // object.
    if (c->destroyed_ || !o->active_in_hierarchy()) continue;
    if (!c->awoken_) {
      // Set once and not cleared here, so reactivating an object repeats on_enable but not awake.
      c->awoken_ = true;
      call_step(c, &Component::awake, "awake");
    }
    if (c->enabled_ && o->active_in_hierarchy()) run_enable(c);
  }
  // Iterates over a copy because steps may add or remove children.
  std::vector<GameObject*> kids = o->children_;
  for (auto* ch : kids)
    if (ch->active_ && !ch->destroy_pending_) run_awake_enable(ch);
}

void World::activate_tree(GameObject* o) {
  run_awake_enable(o);
}

// Inactive children are skipped along with everything below them.
void World::deactivate_tree(GameObject* o) {
  for (auto& c : o->components_) run_disable(c.get());
  routines_->stop_object(o);
  for (auto* ch : o->children_)
    if (ch->active_) deactivate_tree(ch);
}

// Works in two passes: the first builds all objects and components, the second copies fields. A
// field may refer to a component created later in the tree, so the map must be complete before any
// reference is translated.
GameObject* World::clone(const GameObject& original, GameObject* parent, bool keep_world) {
  std::unordered_map<Object*, Object*> map;
  std::vector<std::pair<Component*, const Component*>> pairs;
  building_++;
  std::function<GameObject*(const GameObject&, GameObject*)> copy_tree =
      [&](const GameObject& src, GameObject* dst_parent) {
        GameObject* dst = create(src.name, dst_parent);
        map[const_cast<GameObject*>(&src)] = dst;
        dst->tag = src.tag;
        dst->layer = src.layer;
        dst->write_active(src.active_);
        dst->transform.local_position = src.transform.local_position;
        dst->transform.local_rotation = src.transform.local_rotation;
        dst->transform.local_scale = src.transform.local_scale;
        for (auto& c : src.components_) {
          if (c->destroyed_) continue;
          const ClassInfo* cls = c->class_info();
          if (!cls || !cls->create) continue;
          Component* nc = dst->add_component(*cls);
          nc->enabled_ = c->enabled_;
          map[c.get()] = nc;
          pairs.push_back({nc, c.get()});
        }
        for (auto* ch : src.children_)
          if (!ch->destroy_pending_) copy_tree(*ch, dst);
        return dst;
      };
  GameObject* root = copy_tree(original, parent);
  // The local values copied above were relative to the original's parent. A copy without a parent
  // therefore takes the original's world position and rotation; scale stays local.
  if (keep_world || !parent) {
    root->transform.set_position(original.transform.position());
    root->transform.set_euler_angles(original.transform.euler_angles());
  }
  // References inside the cloned tree lead to the copies; references to anything outside it stay
  // as they are.
  RemapFn remap = [&](Object* o) -> Object* {
    auto it = map.find(o);
    return it == map.end() ? o : it->second;
  };
  for (auto& [dst, src] : pairs) {
    // Walks up the base classes so inherited fields are copied too.
    for (const ClassInfo* cls = src->class_info(); cls; cls = cls->base)
      for (auto& f : cls->fields)
        if (f.copy) f.copy(*dst, *src, remap);
    src->clone_extra(*dst);
  }
  building_--;
  // Copies made while another clone is still building are not woken by their own call, as the
  // count is not yet back to zero.
  if (building_ == 0 && root->active_in_hierarchy()) run_awake_enable(root);
  return root;
}

void World::destroy(GameObject* o) {
  if (!o || o->destroy_pending_) return;
  mark_destroy(o);
  pending_destroy_.push_back(o);
}

// Marks the whole subtree, but only its top is queued. A later destroy of a marked child or
// component returns early.
void World::mark_destroy(GameObject* o) {
  o->destroy_pending_ = true;
  for (auto& c : o->components_) c->destroyed_ = true;
  for (auto* ch : o->children_) mark_destroy(ch);
}

void World::destroy(Component* c) {
  if (!c || c->destroyed_) return;
  c->destroyed_ = true;
  pending_component_destroy_.push_back(c);
}

void World::destroy_after(GameObject* o, float delay) {
  // The deadline is in scaled time: a delay of 2.5 at time 10 is due in the first step whose time
  // reaches 12.5.
  if (o) timed_destroy_.push_back({Handle<GameObject>(o), time_.time + delay});
}

void World::dont_destroy_on_load(GameObject* o) {
  if (!o) return;
  while (o->parent_) o = o->parent_;
  // The flag goes on the topmost ancestor because destroy_scene_objects tests only roots.
  o->persistent_ = true;
}

// Scene roots come before persistent ones, so find_path prefers the scene's object when names
// match.
std::vector<GameObject*> World::roots() const {
  std::vector<GameObject*> out;
  for (auto* r : roots_)
    if (!r->persistent_ && !r->destroy_pending_) out.push_back(r);
  for (auto* r : roots_)
    if (r->persistent_ && !r->destroy_pending_) out.push_back(r);
  return out;
}

// "/A/B/C" splits into root "A" and rest "B/C". If several roots share the name, each is tried
// until one contains the rest.
GameObject* World::find_path(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  for (auto* r : roots())
    if (r->name == first) {
      if (GameObject* found = rest.empty() ? r : r->find(rest)) return found;
    }
  return nullptr;
}

GameObject* World::find_by_name(std::string_view name) const {
  for (auto& o : objects_)
    if (o->name == name && !o->destroy_pending_ && o->active_in_hierarchy()) return o.get();
  return nullptr;
}

std::vector<GameObject*> World::find_with_tag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (o->tag == tag && !o->destroy_pending_ && o->active_in_hierarchy()) out.push_back(o.get());
  return out;
}

// Only records the request, which step handles at the end of the frame; a later call replaces an
// earlier one.
void World::load_scene(const std::string& name) {
  pending_scene_ = name;
}

void World::fail_scene(const std::string& name, const std::vector<ContentError>& errs) {
  std::string text;
  for (auto& e : errs) {
    spdlog::error("scene \"{}\" not loaded: {}", name, e.to_string());
    if (!text.empty()) text += "\n";
    text += e.to_string();
  }
  scene_failed.raise_each(
      [](const char* what) { spdlog::error("scene-failed listener: {}", what); }, name, text);
}

void World::destroy_scene_objects() {
  for (auto& s : subsystems_) s->on_scene_unloading();
  // destroy only queues, so roots_ does not change during this loop.
  for (auto* r : roots_)
    if (!r->persistent_) destroy(r);
  flush_destroyed();
}

void World::flush_destroyed() {
  // Loops because on_destroy may queue more. Each round moves the queues into locals first, so new
  // entries do not disturb the iteration.
  while (!pending_destroy_.empty() || !pending_component_destroy_.empty()) {
    auto comps = std::move(pending_component_destroy_);
    pending_component_destroy_.clear();
    for (Component* c : comps) {
      GameObject* o = c->owner_;
      run_disable(c);
      routines_->stop_owner(c);
      call_step(c, &Component::on_destroy, "on_destroy");
      std::erase(all_components_, c);
      std::erase(cameras_, c);
      auto& list = o->components_;
      // Erasing the owning pointer frees the component, so it must come after its last step and
      // its removal from the raw lists.
      list.erase(std::remove_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; }),
                 list.end());
    }
    auto objs = std::move(pending_destroy_);
    pending_destroy_.clear();
    // Disable and destroy steps of the whole subtrees first, then free.
    std::vector<GameObject*> all;
    std::function<void(GameObject*)> collect = [&](GameObject* o) {
      all.push_back(o);
      for (auto* ch : o->children_) collect(ch);
    };
    for (auto* o : objs) collect(o);
    for (auto* o : all)
      for (auto& c : o->components_) run_disable(c.get());
    for (auto* o : all) {
      routines_->stop_object(o);
      for (auto& c : o->components_) call_step(c.get(), &Component::on_destroy, "on_destroy");
    }
    for (auto* o : objs) {
      auto& list = o->parent_ ? o->parent_->children_ : roots_;
      // A parent that is itself pending keeps its list untouched.
      if (!o->parent_ || !o->parent_->destroy_pending_)
        list.erase(std::remove(list.begin(), list.end(), o), list.end());
    }
    std::unordered_map<GameObject*, bool> dead;
    for (auto* o : all) dead[o] = true;
    // Reads owner_, so it must run before objects_ releases the dead objects below.
    std::erase_if(all_components_, [&](Component* c) { return dead.count(c->owner_) > 0; });
    std::erase_if(cameras_, [&](Component* c) { return dead.count(c->owner_) > 0; });
    for (auto* o : all)
      for (auto& s : subsystems_) s->on_object_destroyed(*o);
    std::erase_if(objects_, [&](auto& p) { return dead.count(p.get()) > 0; });
  }
}

void World::run_delayed_calls() {
  double now = time_.time;
  // Calls made by the calls themselves wait for the next frame.
  std::vector<DelayedCall> due;
  for (auto& c : delayed_calls_)
    if (c.target && now >= c.when) {
      due.push_back(c);
      c.target.reset();
    }
  std::erase_if(delayed_calls_, [](auto& c) { return !c.target; });
  // An earlier call may have destroyed a later target, so each handle is checked again.
  for (auto& c : due)
    if (Component* t = c.target.get()) call_method(*t, c.method);
}

void World::step(double dt) {
  time_.frame++;
  time_.unscaled_delta = dt;
  time_.unscaled_time += dt;
  // With dt 0.02 and scale 0.5, scaled time moves by 0.01 and unscaled time by 0.02.
  time_.delta = dt * time_.time_scale;
  time_.time += time_.delta;

  input_.begin_frame();
  for (auto& s : subsystems_) s->on_input();
  for (auto& s : subsystems_) s->on_physics();

  // First-frame steps of everything enabled that has not started, then the per-frame steps.
  std::size_t n = all_components_.size();
  for (std::size_t i = 0; i < n && i < all_components_.size(); ++i) {
    Component* c = all_components_[i];
    if (!c->started_ && c->is_active_and_enabled()) {
      c->started_ = true;
      call_step(c, &Component::start, "start");
    }
  }
  n = all_components_.size();
  for (std::size_t i = 0; i < n && i < all_components_.size(); ++i) {
    Component* c = all_components_[i];
    if (c->started_ && c->is_active_and_enabled()) call_step(c, &Component::update, "update");
  }
  routines_->run_frame(time_.time, time_.unscaled_time);
  run_delayed_calls();
  n = all_components_.size();
  for (std::size_t i = 0; i < n && i < all_components_.size(); ++i) {
    Component* c = all_components_[i];
    if (c->started_ && c->is_active_and_enabled())
      call_step(c, &Component::late_update, "late_update");
  }
  for (auto& s : subsystems_) s->on_animate();
  // A headless world renders only on request, and each request covers one frame.
  if (!opts_.headless || render_requested_) {
    for (auto& s : subsystems_) s->on_render();
    render_requested_ = false;
  }
  routines_->run_end_of_frame();
  for (auto& s : subsystems_) s->on_end_frame();

  // Runs before flush_destroyed so that expired objects are freed in this same step.
  for (auto& [h, when] : timed_destroy_)
    if (h && time_.time >= when) destroy(h.get()), h.reset();
  std::erase_if(timed_destroy_, [](auto& p) { return !p.first; });
  flush_destroyed();

  if (pending_scene_) {
    std::string name = *pending_scene_;
    // Cleared before loading, so a request made during the load survives for the next step.
    pending_scene_.reset();
    // Falls back to loading at once when background loading is off or cannot start.
    if (!opts_.load_scenes_in_background || !start_background_load(name)) {
      std::vector<ContentError> errs;
      if (!load_scene_now(name, &errs)) fail_scene(name, errs);
    }
  } else {
    finish_background_load();
  }
}

void World::add_subsystem(std::unique_ptr<Subsystem> s) {
  subsystems_.push_back(std::move(s));
}

// The first active camera tagged "MainCamera" wins, then the first active one, then null.
Camera* World::main_camera() const {
  Camera* first = nullptr;
  for (auto* c : cameras_)
    if (auto cam = static_cast<Camera*>(c); cam->is_active_and_enabled()) {
      if (cam->game_object().tag == "MainCamera") return cam;
      if (!first) first = cam;
    }
  return first;
}

}  // namespace engine

namespace engine {
// An assigned store takes precedence; otherwise an in-memory one is created on first use and kept
// for later calls.
Store& World::store() const {
  if (store_) return *store_;
  if (!fallback_store_) const_cast<World*>(this)->fallback_store_ = Store::open_in_memory();
  return *fallback_store_;
}
}  // namespace engine
