// 2D physics: box and circle colliders that follow their objects, falling bodies, overlap queries,
// trigger contacts and pointer presses on colliders. Box2D does the shapes, the broad-phase and the
// simulation; nothing of it shows here.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"

namespace engine {

struct PhysicsWorldImpl;
class Rigidbody2D;

// A collider's shape in its object's frame: turned with the object, its lossy scale already
// applied, centred on the object's world position.
struct ColliderShape {
  enum class Kind { Box, Circle };
  Kind kind = Kind::Box;
  Vec2 center;        // offset from the object's position before the object's rotation
  Vec2 half_extents;  // box only
  float radius = 0;   // circle only
  bool operator==(const ColliderShape&) const = default;
};

// Base of the 2D colliders. While enabled on an active object it is registered with the world's
// PhysicsWorld and follows the object's world position, z rotation and lossy scale every frame.
class Collider2D : public Component {
 public:
  Collider2D();
  bool is_trigger = false;  // reports trigger contacts instead of blocking bodies
  Vec2 offset;              // centre in the object's local space (scaled with the object)

  // The shape for the object's current lossy scale.
  ColliderShape shape() const;
  // The shape for a given lossy scale (x, y).
  virtual ColliderShape shape_at(Vec2 lossy_scale) const = 0;
  // World axis-aligned bounding box of the shape at the object's current transform.
  Rect bounds() const;
  // Whether a world point lies in the shape at the object's current transform (edges included).
  bool overlaps_point(Vec2 world) const;
  // Global creation sequence: queries list colliders in this order.
  std::uint64_t creation_order() const { return order_; }

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(ClassBuilder<Collider2D>& b);

 private:
  std::uint64_t order_;
};

// Axis-aligned box in the object's space (turned and scaled with the object).
class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{1, 1};
  ColliderShape shape_at(Vec2 lossy_scale) const override;
  static void bind(ClassBuilder<BoxCollider2D>& b);
};

// Circle; a non-uniform scale uses the larger of |x| and |y|.
class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  ColliderShape shape_at(Vec2 lossy_scale) const override;
  static void bind(ClassBuilder<CircleCollider2D>& b);
};

// A simulated body for the colliders on its own object (colliders on children stay static and
// follow their transforms). Dynamic bodies fall with gravity and collide with non-trigger
// colliders; the simulation writes position, z rotation and the velocities back every frame. Moving
// the object from game code teleports the body.
class Rigidbody2D : public Component {
 public:
  enum class BodyType { Dynamic, Kinematic, Static };
  BodyType body_type = BodyType::Dynamic;
  float gravity_scale = 1;
  float mass = 1;              // kilograms, whatever the shapes' areas
  Vec2 velocity;               // units per second
  float angular_velocity = 0;  // degrees per second, counter-clockwise
  bool simulated = true;       // false takes the body and its colliders out of the world
  bool freeze_rotation = false;

  // Adds a force (newtons) at the centre of mass for the next physics step.
  void add_force(Vec2 f);
  // Changes the velocity at once by j / mass (dynamic bodies only).
  void add_impulse(Vec2 j);

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(ClassBuilder<Rigidbody2D>& b);

 private:
  friend struct PhysicsWorldImpl;
  Vec2 pending_force_;
};

// The physics facility of a world: add it with world.add_subsystem(); colliders and bodies that
// are already enabled are picked up. Queries see the colliders where the last physics step (or
// sync_transforms) left them, triggers included; lists come in collider creation order.
//
// Trigger contacts: a trigger collider and any other collider of another object whose shapes
// overlap, whatever their bodies (two colliders moved by game code count). Each begin and end is
// reported to the components of both objects, the trigger's object first: on_trigger_enter(other)
// and on_trigger_exit(other), enters in creation order of the trigger and then of the other.
// Disabling a collider (or its object) ends its contacts at once with exits to both sides;
// destroying an object sends the exit to the other side only. `other` is valid during the call.
//
// Pointer presses: on pointer down the front-most collider under the pointer (overlap_point through
// the main camera) is pressed and its object's components get on_pointer_down; while held, every
// frame the pointer moved, on_pointer_drag; on release, on_pointer_up, wherever the pointer is.
// Without a main camera nothing is pressed.
class PhysicsWorld : public Subsystem {
 public:
  explicit PhysicsWorld(World& w);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  Vec2 gravity{0, -9.81f};  // units per second squared

  // Every collider overlapping the circle (edges touching count), in creation order.
  std::vector<Collider2D*> overlap_circle(Vec2 center, float radius, int layer_mask = -1) const;
  // Same into a caller's buffer (cleared first), without allocating once it has grown; the count.
  int overlap_circle(Vec2 center, float radius, std::vector<Collider2D*>& out,
                     int layer_mask = -1) const;
  // The earliest created collider overlapping the circle, or nullptr.
  Collider2D* overlap_circle_first(Vec2 center, float radius, int layer_mask = -1) const;
  // The front-most collider containing the point: smallest world z, then the one created last;
  // nullptr when none. This is the collider a pointer press hits.
  Collider2D* overlap_point(Vec2 p, int layer_mask = -1) const;
  // Every collider containing the point, in creation order.
  std::vector<Collider2D*> overlap_point_all(Vec2 p, int layer_mask = -1) const;
  // Same into a caller's buffer (cleared first); the count.
  int overlap_point_all(Vec2 p, std::vector<Collider2D*>& out, int layer_mask = -1) const;

  // Moves every collider and body to its object's current transform now (the physics step does
  // this each frame; call it when a query must see objects moved earlier in the same frame).
  void sync_transforms();
  // The collider held by the pointer since its press, or nullptr.
  Collider2D* pressed_collider() const;
  // Number of registered (enabled) colliders.
  int collider_count() const;

  // Syncs transforms, steps the bodies by the scaled frame time (no motion at time scale 0),
  // writes them back, reports trigger enter/exit (only on frames with time passing) and sends
  // pointer down/drag/up to the pressed collider's object.
  void on_physics() override;
  // Forgets anything still kept about the object.
  void on_object_destroyed(GameObject&) override;

 private:
  friend class Collider2D;
  friend class Rigidbody2D;
  std::unique_ptr<PhysicsWorldImpl> impl_;
};

// Registers "Collider2D" (abstract), "BoxCollider2D", "CircleCollider2D" and "Rigidbody2D".
void register_physics_classes();

// Body types in scene files: "Dynamic", "Kinematic", "Static" or 0, 1, 2.
template <>
struct FieldTraits<Rigidbody2D::BodyType> {
  static bool set(Rigidbody2D::BodyType& m, const nlohmann::json& j, LoadContext& ctx);
  static Value get(const Rigidbody2D::BodyType& m);
  static void copy(Rigidbody2D::BodyType& d, const Rigidbody2D::BodyType& s, const RemapFn&) {
    d = s;
  }
};

}  // namespace engine
