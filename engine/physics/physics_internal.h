// Box2D-side state of a PhysicsWorld: one b2Body per collider without a Rigidbody2D, one per
// Rigidbody2D (carrying the colliders of its object), and the trigger contacts of the last step.
#pragma once
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics.h"

namespace engine {

// Where an object is in the world, as the colliders read it.
struct ObjectPose {
  Vec3 position;
  float angle_deg = 0;  // sum of the z rotations through the parents
  Vec2 scale{1, 1};     // lossy scale x, y
};

ObjectPose pose_of(const GameObject& o);
bool pose_finite(const ObjectPose& p);

struct BodySlot;

struct ColliderSlot {
  Collider2D* collider = nullptr;  // valid while registered
  GameObject* object = nullptr;
  std::uint64_t order = 0;
  BodySlot* rigid = nullptr;     // the Rigidbody2D of the same object, when registered
  b2Body* body = nullptr;        // own static body, or rigid->body
  b2Fixture* fixture = nullptr;  // null while the shape is degenerate
  ColliderShape shape;
  bool is_trigger = false;
  float z = 0;
  ObjectPose pose;  // of the own body at its last SetTransform
  bool warned = false;
};

struct BodySlot {
  Rigidbody2D* rb = nullptr;
  GameObject* object = nullptr;
  b2Body* body = nullptr;
  // Field values last given to Box2D (or written back by it): a difference means game code set it.
  Rigidbody2D::BodyType type = Rigidbody2D::BodyType::Dynamic;
  float gravity_scale = 1, mass = 1, angular_velocity = 0;
  Vec2 velocity;
  bool simulated = true, freeze_rotation = false;
  ObjectPose pose;
  bool warned = false;
  bool parked = false;  // disabled in Box2D while the object's transform is not finite
};

// A trigger contact: `a` is the trigger (the earlier one when both are), `b` the other collider.
struct TriggerContact {
  std::uint64_t a = 0, b = 0;
  ColliderSlot* sa = nullptr;
  ColliderSlot* sb = nullptr;
  bool entered = false;  // its enter event went out (only those get an exit)
};

struct TriggerEvent {
  bool enter = false;
  std::uint64_t a = 0, b = 0;
  Handle<Collider2D> ca, cb;
};

struct PhysicsWorldImpl {
  PhysicsWorldImpl(World& w, PhysicsWorld& owner);
  ~PhysicsWorldImpl();

  World& world;
  PhysicsWorld& owner;
  b2World b2;
  Vec2 applied_gravity;
  std::vector<std::unique_ptr<ColliderSlot>> colliders;  // by creation order
  std::vector<std::unique_ptr<BodySlot>> bodies;
  std::vector<TriggerContact> contacts, next_contacts;  // sorted by (a, b)
  std::vector<TriggerEvent> events;
  mutable std::vector<ColliderSlot*> candidates;
  Handle<Collider2D> pressed;
  Vec2 last_screen;

  ColliderSlot* find(const Collider2D& c) const;
  BodySlot* find(const Rigidbody2D& rb) const;
  void register_collider(Collider2D& c);
  // Ends the collider's trigger contacts with exits (when `notify_exits`) and drops its body.
  void unregister_collider(Collider2D& c, bool notify_exits);
  void register_body(Rigidbody2D& rb);
  void unregister_body(Rigidbody2D& rb);
  void forget_object(GameObject& o);

  void attach(ColliderSlot& s);
  void detach(ColliderSlot& s);
  void create_fixture(ColliderSlot& s);
  void apply_mass(BodySlot& b);

  void sync_all();
  void sync_body(BodySlot& b);
  void sync_collider(ColliderSlot& s);
  void step(double dt);
  void write_back();
  void update_triggers();
  void dispatch_events(std::vector<TriggerEvent>& list);
  void dispatch_pointer();

  // Broad-phase candidates of an AABB into `candidates`.
  void query(const b2AABB& box) const;
  // Whether a world circle (radius 0: a point) overlaps the collider's shape.
  bool hits_circle(const ColliderSlot& s, b2Vec2 center, float radius) const;
  bool slots_overlap(const ColliderSlot& a, const ColliderSlot& b) const;
  void gather_circle(Vec2 center, float radius, int layer_mask, const char* what) const;
  TriggerContact* contact(std::uint64_t a, std::uint64_t b);
};

}  // namespace engine
