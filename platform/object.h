// Objects, transforms, components and the handles that know when their target is gone.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <functional>

#include "platform/math.h"

namespace engine {

class GameObject;
class Component;
class Collider2D;
struct ClassInfo;
struct PointerEvent;
class World;

// Base of everything a handle can point at: carries the shared "still alive" flag.
class Object {
 public:
  Object() : life_(std::make_shared<bool>(true)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { *life_ = false; }
  // True until the object is destroyed (at the end of the frame of its removal).
  bool alive() const { return *life_; }
  const std::shared_ptr<bool>& life() const { return life_; }

 private:
  friend class World;
  std::shared_ptr<bool> life_;
};

// A reference to an object or component that reads as empty once its target is destroyed.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(T* p) : ptr_(p), life_(p ? p->life() : nullptr) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Handle(const Handle<U>& o) : ptr_(o.get()), life_(o.get() ? o.get()->life() : nullptr) {}
  // True while the target exists.
  bool alive() const { return ptr_ && life_ && *life_; }
  // The target, or nullptr when none or gone.
  T* get() const { return alive() ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return alive(); }
  bool operator==(const Handle& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void reset() { *this = Handle(); }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<bool> life_;
};

// Local position, Euler rotation (degrees) and scale of an object; world values go through the
// parents. Rotation about y is drawn as a horizontal squash by cos(y), about x as a vertical squash
// by cos(x).
class Transform {
 public:
  Vec3 local_position;
  Vec3 local_rotation;  // Euler angles in degrees
  Vec3 local_scale{1, 1, 1};

  // The local-to-parent affine map (z and the squash rotations folded in).
  Affine local_matrix() const;
  // The local-to-world affine map.
  Affine world_matrix() const;
  // World position (z adds up through the parents).
  Vec3 position() const;
  // Moves the object so that its world position becomes p.
  void set_position(Vec3 p);
  // World rotation about z in degrees (sum of the parents' z rotations).
  float rotation_z() const;
  // World Euler angles (sum through the parents).
  Vec3 euler_angles() const;
  // Sets the world Euler angles.
  void set_euler_angles(Vec3 e);
  // Product of the scales through the parents.
  Vec3 lossy_scale() const;
  // Maps a local point to world space.
  Vec2 to_world(Vec2 p) const { return world_matrix().apply(p); }
  // Maps a world point to local space.
  Vec2 to_local(Vec2 p) const { return world_matrix().inverse().apply(p); }
  // Unit vector of the object's local +x axis in world space.
  Vec2 right() const;
  // Unit vector of the object's local +y axis in world space.
  Vec2 up() const;
  GameObject& game_object() const { return *owner_; }

 private:
  friend class GameObject;
  GameObject* owner_ = nullptr;
};

// Pointer data passed to pointer steps: position in screen pixels and in world units.
struct PointerEvent {
  Vec2 screen;
  Vec2 world;
  Vec2 delta;  // screen pixels moved since the last event
};

// A component attached to an object. Behaviours override the steps they need.
class Component : public Object {
 public:
  ~Component() override;
  GameObject& game_object() const { return *owner_; }
  Transform& transform() const;
  // The enabled flag of this component.
  bool enabled() const { return enabled_; }
  // Enables or disables this component (on_enable / on_disable when the object is active).
  void set_enabled(bool on);
  // Enabled and its object active in the hierarchy.
  bool is_active_and_enabled() const;
  // The class registered for this component, or nullptr.
  const ClassInfo* class_info() const;
  // Name of the registered class ("?" when unregistered).
  std::string class_name() const;

  template <class T>
  T* get_component() const;

  // Lifecycle steps, called by the engine.
  virtual void awake() {}
  virtual void on_enable() {}
  virtual void on_disable() {}
  virtual void start() {}
  virtual void update() {}
  virtual void late_update() {}
  virtual void on_destroy() {}
  // Pointer steps on this object's collider (or UI rectangle).
  virtual void on_pointer_down(const PointerEvent&) {}
  virtual void on_pointer_drag(const PointerEvent&) {}
  virtual void on_pointer_up(const PointerEvent&) {}
  // UI drag over this widget.
  virtual void on_ui_drag(const PointerEvent&) {}
  // Trigger contact begin and end with another collider.
  virtual void on_trigger_enter(Collider2D& other) {}
  virtual void on_trigger_exit(Collider2D& other) {}

  // Calls the bound method `method` on this component after `delay` seconds of scaled time.
  void invoke(std::string_view method, float delay);
  // Cancels pending delayed calls of `method` (all of them when empty).
  void cancel_invoke(std::string_view method = {});
  // Whether a delayed call of `method` (any when empty) is pending.
  bool is_invoking(std::string_view method = {}) const;

  // Copies engine-internal state that fields do not cover when an object is cloned.
  virtual void clone_extra(Component& copy) const {}

 private:
  friend class GameObject;
  friend class World;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabled_called_ = false;  // on_enable ran and on_disable has not
  bool destroyed_ = false;       // removal requested
};

// A named object in a scene with a transform, children and components.
class GameObject : public Object {
 public:
  GameObject(std::string name = "GameObject");
  ~GameObject() override;

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  Transform transform;

  // The object's own active flag.
  bool active_self() const { return active_; }
  // Active and every parent active.
  bool active_in_hierarchy() const;
  // Shows or hides the object (runs on_enable / on_disable of the affected components).
  void set_active(bool on);
  // Whether removal has been requested (it happens at the end of the frame).
  bool destroy_pending() const { return destroy_pending_; }

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  // Index among the parent's children (or among the scene roots).
  int sibling_index() const;
  // Moves this object under `parent` (nullptr: a root); with keep_world the world pose is
  // preserved.
  void set_parent(GameObject* parent, bool keep_world = false);
  // Moves this object to position `index` among its siblings.
  void set_sibling_index(int index);
  // A descendant by relative path "a/b/c", or nullptr.
  GameObject* find(std::string_view path) const;
  // Path from the scene root, "a/b/c".
  std::string path() const;
  // Whether the object survives scene loads (itself or through its root).
  bool persistent() const;

  // Adds a component of class T.
  template <class T>
  T* add_component() {
    auto c = std::make_unique<T>();
    T* raw = c.get();
    attach(std::move(c));
    return raw;
  }
  // Adds a component of a registered class.
  Component* add_component(const ClassInfo& cls);
  // The first component of type T (derived types included), or nullptr.
  template <class T>
  T* get_component() const {
    for (auto& c : components_)
      if (auto p = dynamic_cast<T*>(c.get()); p && !c->destroyed_) return p;
    return nullptr;
  }
  // Every component of type T.
  template <class T>
  std::vector<T*> get_components() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto p = dynamic_cast<T*>(c.get()); p && !c->destroyed_) out.push_back(p);
    return out;
  }
  // The first component of type T on this object or a descendant (depth first).
  template <class T>
  T* get_component_in_children(bool include_inactive = false) const {
    if (!include_inactive && !active_in_hierarchy()) return nullptr;
    if (auto p = get_component<T>()) return p;
    for (auto* ch : children_)
      if (auto p = ch->get_component_in_children<T>(include_inactive)) return p;
    return nullptr;
  }
  // Every component of type T on this object and its descendants.
  template <class T>
  std::vector<T*> get_components_in_children(bool include_inactive = false) const {
    std::vector<T*> out;
    collect_in_children<T>(out, include_inactive);
    return out;
  }
  // The first component of type T on this object or a parent.
  template <class T>
  T* get_component_in_parent() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (auto p = o->get_component<T>()) return p;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  World& world() const { return *world_; }

 private:
  friend class World;
  friend class Component;
  friend class Transform;
  void attach(std::unique_ptr<Component> c);
  template <class T>
  void collect_in_children(std::vector<T*>& out, bool include_inactive) const {
    if (!include_inactive && !active_in_hierarchy()) return;
    for (auto* p : get_components<T>()) out.push_back(p);
    for (auto* ch : children_) ch->collect_in_children<T>(out, include_inactive);
  }

  // Every change of an object's own activity or parent goes through these: they tell every
  // object that its remembered answer of active_in_hierarchy() may be out of date.
  void write_active(bool on);
  void write_parent(GameObject* p);

  World* world_ = nullptr;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_ = true;
  // active_in_hierarchy() as last worked out, and the hierarchy's version then (0: never).
  mutable std::uint64_t active_seen_ = 0;
  mutable bool active_known_ = true;
  bool destroy_pending_ = false;
  bool persistent_ = false;
  friend class SceneLoader;
};

template <class T>
T* Component::get_component() const {
  return owner_->get_component<T>();
}

inline Transform& Component::transform() const {
  return owner_->transform;
}

}  // namespace engine
