/*
 * Turns game objects into the poses and shapes that physics works with, and ties collider and
 * rigidbody components to the world's PhysicsWorld. pose_of flattens the parent chain, shape_at
 * applies the resulting scale, and bounds and overlaps_point answer from those two alone, without
 * Box2D. Enabling a component registers it and disabling or destroying it unregisters it; without
 * a PhysicsWorld subsystem these hooks do nothing. The fields are plain data: the physics world
 * finds changes by comparing them with its own copies when it syncs.
 */
#include "platform/log.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/physics/physics_internal.h"
#include "platform/bind.h"

namespace engine {

namespace {
// Each constructed collider takes the next number. The physics world sorts its colliders by it and
// names trigger contacts with it, so a number must not be handed out twice.
std::uint64_t g_next_collider_order = 1;

PhysicsWorld* physics_of(const Component& c) {
  return c.game_object().world().subsystem<PhysicsWorld>();
}

// The loader compares scene strings with these same names, so changing one also changes what
// loads.
const char* body_type_name(Rigidbody2D::BodyType t) {
  switch (t) {
    case Rigidbody2D::BodyType::Dynamic:
      return "Dynamic";
    case Rigidbody2D::BodyType::Kinematic:
      return "Kinematic";
    case Rigidbody2D::BodyType::Static:
      return "Static";
  }
  return "?";
}
}  // namespace

// Under a parent turned 45 degrees with scale 3, a child turned 30 with scale 2 gets 75 degrees
// and scale 6. The sum is not wrapped to 360, and skew from uneven parent scales is not
// represented.
ObjectPose pose_of(const GameObject& o) {
  const Transform& t = o.transform;
  ObjectPose p;
  p.position = t.position();
  p.angle_deg = t.local_rotation.z;
  p.scale = {t.local_scale.x, t.local_scale.y};
  for (const GameObject* a = o.parent(); a; a = a->parent()) {
    p.angle_deg += a->transform.local_rotation.z;
    p.scale.x *= a->transform.local_scale.x;
    p.scale.y *= a->transform.local_scale.y;
  }
  return p;
}

bool pose_finite(const ObjectPose& p) {
  // Far beyond any scene but still finite, Box2D's tree would overflow to infinite boxes (and
  // assert on them).
  constexpr float kFar = 1e7f;
  auto ok = [](float v) { return std::isfinite(v) && std::abs(v) < kFar; };
  // z is not given to Box2D and an angle has no far end, so both need only be finite.
  return ok(p.position.x) && ok(p.position.y) && std::isfinite(p.position.z) &&
         std::isfinite(p.angle_deg) && ok(p.scale.x) && ok(p.scale.y);
}

// ---------------------------------------------------------------------------

Collider2D::Collider2D() : order_(g_next_collider_order++) {}

ColliderShape Collider2D::shape() const {
  return shape_at(pose_of(game_object()).scale);
}

Rect Collider2D::bounds() const {
  ObjectPose p = pose_of(game_object());
  ColliderShape s = shape_at(p.scale);
  float a = p.angle_deg * kDegToRad;
  float c = std::cos(a), sn = std::sin(a);
  Vec2 centre{p.position.x + c * s.center.x - sn * s.center.y,
              p.position.y + sn * s.center.x + c * s.center.y};
  // Extents of the turned box: half extents 2 by 1 at 45 degrees give about 0.707 * 2 + 0.707 * 1
  // = 2.12 on both axes. A circle looks the same at each angle.
  Vec2 ext = s.kind == ColliderShape::Kind::Circle
                 ? Vec2{s.radius, s.radius}
                 : Vec2{std::abs(c) * s.half_extents.x + std::abs(sn) * s.half_extents.y,
                        std::abs(sn) * s.half_extents.x + std::abs(c) * s.half_extents.y};
  return {centre.x - ext.x, centre.y - ext.y, 2 * ext.x, 2 * ext.y};
}

bool Collider2D::overlaps_point(Vec2 world) const {
  ObjectPose p = pose_of(game_object());
  ColliderShape s = shape_at(p.scale);
  float a = p.angle_deg * kDegToRad;
  float c = std::cos(a), sn = std::sin(a);
  // Into the object's unrotated frame, relative to the shape's centre.
  float dx = world.x - p.position.x, dy = world.y - p.position.y;
  // Inverse rotation. With the object at the origin turned 90 degrees and a shape centre of (1,
  // 0), the world point (0, 1) maps to (0, 0), the middle of the shape. Points on the edge count
  // as inside.
  float lx = c * dx + sn * dy - s.center.x, ly = -sn * dx + c * dy - s.center.y;
  if (s.kind == ColliderShape::Kind::Circle) return lx * lx + ly * ly <= s.radius * s.radius;
  return std::abs(lx) <= s.half_extents.x && std::abs(ly) <= s.half_extents.y;
}

void Collider2D::on_enable() {
  if (PhysicsWorld* pw = physics_of(*this)) pw->impl_->register_collider(*this);
}

void Collider2D::on_disable() {
  // Every engine path that disables a component first clears its enabled flag, its object's active
  // flag or marks it for removal; only the world's own teardown does not, and then no trigger exit
  // goes out (the other objects are being torn down too).
  bool teardown = is_active_and_enabled();
  if (PhysicsWorld* pw = physics_of(*this)) pw->impl_->unregister_collider(*this, !teardown);
}

// After an ordinary on_disable the slot is already gone and this call finds nothing to do.
void Collider2D::on_destroy() {
  if (PhysicsWorld* pw = physics_of(*this)) pw->impl_->unregister_collider(*this, true);
}

void Collider2D::bind(ClassBuilder<Collider2D>& b) {
  b.field("is_trigger", &Collider2D::is_trigger).field("offset", &Collider2D::offset);
}

// A negative scale mirrors the offset but must not flip the size: size 2 and offset 1 at scale -3
// give half extent 3 and centre -3.
ColliderShape BoxCollider2D::shape_at(Vec2 scale) const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.center = {offset.x * scale.x, offset.y * scale.y};
  s.half_extents = {std::abs(size.x * scale.x) * 0.5f, std::abs(size.y * scale.y) * 0.5f};
  return s;
}

void BoxCollider2D::bind(ClassBuilder<BoxCollider2D>& b) {
  b.base<Collider2D>().field("size", &BoxCollider2D::size);
}

ColliderShape CircleCollider2D::shape_at(Vec2 scale) const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Circle;
  s.center = {offset.x * scale.x, offset.y * scale.y};
  // The shape stays a circle under uneven scale by taking the larger axis: radius 0.5 at scale (2,
  // -3) becomes 1.5.
  s.radius = std::abs(radius) * std::max(std::abs(scale.x), std::abs(scale.y));
  return s;
}

void CircleCollider2D::bind(ClassBuilder<CircleCollider2D>& b) {
  b.base<Collider2D>().field("radius", &CircleCollider2D::radius);
}

// ---------------------------------------------------------------------------

void Rigidbody2D::add_force(Vec2 f) {
  // One NaN would stay in the running sum and spoil the forces added after it.
  if (!std::isfinite(f.x) || !std::isfinite(f.y)) {
    spdlog::warn("Rigidbody2D on {}: ignoring a non-finite force", game_object().path());
    return;
  }
  // Forces pile up until the next step with a positive time, which applies the sum and clears it.
  pending_force_ = pending_force_ + f;
}

void Rigidbody2D::add_impulse(Vec2 j) {
  if (!std::isfinite(j.x) || !std::isfinite(j.y)) {
    spdlog::warn("Rigidbody2D on {}: ignoring a non-finite impulse", game_object().path());
    return;
  }
  // Only dynamic bodies answer to impulses, and the mass check keeps the division below from
  // dividing by zero.
  if (body_type != BodyType::Dynamic || mass <= 0) return;
  // An impulse of 6 on mass 2 adds 3 to the velocity. Box2D receives it at the next sync, when the
  // field differs from the slot's copy.
  velocity = velocity + j * (1.0f / mass);
}

void Rigidbody2D::on_enable() {
  if (PhysicsWorld* pw = physics_of(*this)) pw->impl_->register_body(*this);
}

// Colliders of the same object stay registered and go on as static ones.
void Rigidbody2D::on_disable() {
  if (PhysicsWorld* pw = physics_of(*this)) pw->impl_->unregister_body(*this);
}

void Rigidbody2D::on_destroy() {
  if (PhysicsWorld* pw = physics_of(*this)) pw->impl_->unregister_body(*this);
}

void Rigidbody2D::bind(ClassBuilder<Rigidbody2D>& b) {
  b.field("body_type", &Rigidbody2D::body_type)
      .field("gravity_scale", &Rigidbody2D::gravity_scale)
      .field("mass", &Rigidbody2D::mass)
      .field("velocity", &Rigidbody2D::velocity)
      .field("angular_velocity", &Rigidbody2D::angular_velocity)
      .field("simulated", &Rigidbody2D::simulated)
      .field("freeze_rotation", &Rigidbody2D::freeze_rotation);
}

bool FieldTraits<Rigidbody2D::BodyType>::set(Rigidbody2D::BodyType& m, const nlohmann::json& j,
                                             LoadContext& ctx) {
  using T = Rigidbody2D::BodyType;
  if (j.is_string()) {
    for (T t : {T::Dynamic, T::Kinematic, T::Static})
      if (j.get<std::string>() == body_type_name(t)) {
        m = t;
        return true;
      }
  } else if (j.is_number_integer()) {
    // Read wide: narrowing first would take 2^32 for 0.
    const long long v =
        j.is_number_unsigned() && j.get<unsigned long long>() > 2 ? -1 : j.get<long long>();
    // 4294967296 is still itself here and is refused; unsigned values above 2 have already become
    // -1, so none can wrap into the range.
    if (v >= 0 && v <= 2) {
      m = static_cast<T>(v);
      return true;
    }
  }
  // Unknown names, other integers and floats such as 1.0 end here, with the member left as it was.
  ctx.fail("expected \"Dynamic\", \"Kinematic\" or \"Static\"");
  return false;
}

Value FieldTraits<Rigidbody2D::BodyType>::get(const Rigidbody2D::BodyType& m) {
  return Value::of(std::string(body_type_name(m)));
}

void register_physics_classes() {
  register_class<Collider2D>("Collider2D");
  register_class<BoxCollider2D>("BoxCollider2D");
  register_class<CircleCollider2D>("CircleCollider2D");
  register_class<Rigidbody2D>("Rigidbody2D");
}

}  // namespace engine
