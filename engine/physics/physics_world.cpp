/*
 * Runs a world's 2D physics on Box2D and reports trigger and pointer events to components. Each
 * frame on_physics sends changed fields and transforms to Box2D, steps it, writes the motion back,
 * compares trigger overlaps with those of the last frame and then handles the pointer. Slots keep
 * the values last exchanged, so a difference means game code wrote the field. Fixtures and
 * contacts hold raw slot pointers and must go before their slot does. Callbacks can unregister or
 * free components, so events carry handles and go out once the lists are consistent. Queries share
 * one candidates buffer, and each query overwrites it.
 */
#include "platform/log.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/physics/physics_internal.h"

namespace engine {

namespace {
// Below this half extent (or radius) a shape has no area worth simulating: Box2D's mass code
// asserts on it, so the collider simply has no fixture until it grows (scale tweens start at 0).
constexpr float kMinExtent = 5e-4f;
// A sound pose can still give a shape beyond this: size 1e5 at scale 1e4 is a half extent of 5e8.
constexpr float kFarExtent = 1e7f;
// Box2D is stable up to about this step; longer frames are split.
constexpr double kMaxSubstep = 1.0 / 60.0;
constexpr int kMaxSubsteps = 8;
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;

// Dynamic leaves the switch for the shared return, so a value outside the enum becomes a dynamic
// body too.
b2BodyType to_b2(Rigidbody2D::BodyType t) {
  switch (t) {
    case Rigidbody2D::BodyType::Kinematic:
      return b2_kinematicBody;
    case Rigidbody2D::BodyType::Static:
      return b2_staticBody;
    case Rigidbody2D::BodyType::Dynamic:
      break;
  }
  return b2_dynamicBody;
}

// Shifting by a negative count or by 32 and more is undefined, so the range is tested first and
// such layers match no mask. Mask 5 (binary 101) lets in layers 0 and 2.
bool layer_in(int mask, int layer) {
  return layer >= 0 && layer < 32 && ((static_cast<std::uint32_t>(mask) >> layer) & 1u);
}

// The comparison is exact because both poses come from pose_of, so an unmoved object compares
// equal. A NaN in x, y or the angle compares unequal, which sends sync_body on to its finite
// check. Scale is left out because it reaches Box2D through the shape.
bool same_place(const ObjectPose& a, const ObjectPose& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y && a.angle_deg == b.angle_deg;
}

bool by_order(const ColliderSlot* a, const ColliderSlot* b) {
  return a->order < b->order;
}

// contact() and the merge in update_triggers both rely on this order; a list sorted otherwise
// would give false enters and exits.
bool contact_less(const TriggerContact& x, const TriggerContact& y) {
  return x.a != y.a ? x.a < y.a : x.b < y.b;
}

struct Collect : b2QueryCallback {
  std::vector<ColliderSlot*>* out = nullptr;
  bool ReportFixture(b2Fixture* f) override {
    // create_fixture stored the slot's address in the user data. The tree works with enlarged
    // boxes, so a reported slot may not really touch the query.
    out->push_back(reinterpret_cast<ColliderSlot*>(f->GetUserData().pointer));
    return true;
  }
};

// Runs `fn` on every component of `o` not being removed, while `other` (when given) lives; handles
// guard against anything a callback frees (a scene loaded on the spot).
template <class Fn>
void notify(GameObject& o, const Handle<Collider2D>* other, const char* what, Fn fn) {
  // Collected before the first callback, so components added by a callback are not called in this
  // round.
  std::vector<Handle<Component>> list;
  for (Component* c : o.get_components<Component>()) list.emplace_back(c);
  for (auto& h : list) {
    Component* c = h.get();
    if (!c) continue;
    // `fn` hands the other collider to the callback by reference, so the round ends once that
    // collider is gone.
    if (other && !other->alive()) return;
    // A failing component is logged and the rest still get their call. Only exceptions derived
    // from std::exception stop here.
    try {
      fn(*c);
    } catch (const std::exception& e) {
      spdlog::error("{} of {} on {} failed: {}", what, c->class_name(), c->game_object().path(),
                    e.what());
    }
  }
}
}  // namespace

// Reads the owner's gravity while the owner is still being constructed, so that member must be
// initialised before impl_.
PhysicsWorldImpl::PhysicsWorldImpl(World& w, PhysicsWorld& o)
    : world(w), owner(o), b2(b2Vec2(o.gravity.x, o.gravity.y)), applied_gravity(o.gravity) {
  candidates.reserve(64);
}

PhysicsWorldImpl::~PhysicsWorldImpl() = default;

// Binary search, valid only while `colliders` stays sorted by creation order. The pointer test
// then confirms that the slot is this very collider's.
ColliderSlot* PhysicsWorldImpl::find(const Collider2D& c) const {
  std::uint64_t order = c.creation_order();
  auto it = std::lower_bound(colliders.begin(), colliders.end(), order,
                             [](const auto& s, std::uint64_t o) { return s->order < o; });
  return it != colliders.end() && (*it)->collider == &c ? it->get() : nullptr;
}

BodySlot* PhysicsWorldImpl::find(const Rigidbody2D& rb) const {
  for (auto& b : bodies)
    if (b->rb == &rb) return b.get();
  return nullptr;
}

// ---- registration ---------------------------------------------------------

void PhysicsWorldImpl::register_collider(Collider2D& c) {
  if (find(c)) return;
  auto s = std::make_unique<ColliderSlot>();
  s->collider = &c;
  s->object = &c.game_object();
  s->order = c.creation_order();
  // Stays null when the Rigidbody2D is not registered yet; register_body then takes this collider
  // over later.
  if (auto* rb = s->object->get_component<Rigidbody2D>()) s->rigid = find(*rb);
  ColliderSlot* raw = s.get();
  // Creation order, not order of enabling: an old collider enabled late goes into the middle.
  // Inserting moves only the unique_ptrs, so slot addresses held by fixtures and contacts stay
  // good.
  auto at = std::upper_bound(colliders.begin(), colliders.end(), raw->order,
                             [](std::uint64_t o, const auto& x) { return o < x->order; });
  colliders.insert(at, std::move(s));
  attach(*raw);
}

void PhysicsWorldImpl::unregister_collider(Collider2D& c, bool notify_exits) {
  ColliderSlot* s = find(c);
  if (!s) return;
  // The exits go out after the slot is gone, so whatever the callbacks do sees a consistent world.
  std::vector<TriggerEvent> exits;
  // The handles must be made now, while both slots of each contact still exist. A contact whose
  // enter never went out gets no exit.
  for (auto& k : contacts)
    if ((k.sa == s || k.sb == s) && k.entered && notify_exits)
      exits.push_back({false, k.a, k.b, Handle<Collider2D>(k.sa->collider),
                       Handle<Collider2D>(k.sb->collider)});
  // Has to happen before the slot is freed, since contacts point straight at it. Erasing keeps the
  // remaining ones sorted.
  std::erase_if(contacts, [s](const TriggerContact& k) { return k.sa == s || k.sb == s; });
  // A collider that leaves physics gets no further drag or up event from the current press.
  if (pressed.get() == &c) pressed.reset();
  detach(*s);
  std::erase_if(colliders, [s](const auto& p) { return p.get() == s; });
  dispatch_events(exits);
}

void PhysicsWorldImpl::register_body(Rigidbody2D& rb) {
  if (find(rb)) return;
  auto b = std::make_unique<BodySlot>();
  b->rb = &rb;
  b->object = &rb.game_object();
  // Taken as they are, so that the first sync_body does not see freshly registered fields as
  // changes.
  b->type = rb.body_type;
  b->gravity_scale = rb.gravity_scale;
  b->mass = rb.mass;
  b->velocity = rb.velocity;
  b->angular_velocity = rb.angular_velocity;
  b->simulated = rb.simulated;
  b->freeze_rotation = rb.freeze_rotation;
  b->pose = pose_of(*b->object);
  b2BodyDef def;
  def.type = to_b2(rb.body_type);
  if (pose_finite(b->pose)) {
    def.position.Set(b->pose.position.x, b->pose.position.y);
    def.angle = b->pose.angle_deg * kDegToRad;
  } else {
    spdlog::warn("physics: {} has a non-finite transform; its body waits for a finite one",
                 b->object->path());
    // The body is created disabled at the origin, and sync_body places and enables it once the
    // transform is finite.
    b->warned = b->parked = true;
  }
  if (std::isfinite(rb.velocity.x) && std::isfinite(rb.velocity.y))
    def.linearVelocity.Set(rb.velocity.x, rb.velocity.y);
  if (std::isfinite(rb.angular_velocity)) def.angularVelocity = rb.angular_velocity * kDegToRad;
  def.gravityScale = std::isfinite(rb.gravity_scale) ? rb.gravity_scale : 1.0f;
  def.fixedRotation = rb.freeze_rotation;
  def.enabled = rb.simulated && !b->parked;
  b->body = b2.CreateBody(&def);
  BodySlot* raw = b.get();
  bodies.push_back(std::move(b));
  // Colliders registered earlier sit on static bodies of their own. detach must run while `rigid`
  // is still null, since that is how it knows to destroy the whole body and not just a fixture.
  for (auto& s : colliders)
    if (s->object == raw->object && !s->rigid) {
      detach(*s);
      s->rigid = raw;
      attach(*s);
    }
  // attach has set the mass already if there were colliders; this call covers a body that has
  // none.
  apply_mass(*raw);
}

void PhysicsWorldImpl::unregister_body(Rigidbody2D& rb) {
  BodySlot* b = find(rb);
  if (!b) return;
  // Must come before DestroyBody, which frees the fixtures of the body and would leave the slots
  // with dangling pointers. Each collider then gets a static body of its own.
  for (auto& s : colliders)
    if (s->rigid == b) {
      detach(*s);
      s->rigid = nullptr;
      attach(*s);
    }
  b2.DestroyBody(b->body);
  std::erase_if(bodies, [b](const auto& p) { return p.get() == b; });
}

void PhysicsWorldImpl::forget_object(GameObject& o) {
  // Components leave in on_disable / on_destroy; this only catches what escaped that, silently.
  bool any = false;
  for (auto& s : colliders) any = any || s->object == &o;
  for (auto& b : bodies) any = any || b->object == &o;
  if (!any) return;
  spdlog::warn("physics: {} was freed while still registered", o.path());
  // Dropped first, because `sa` and `sb` would dangle once the slots below are erased.
  std::erase_if(contacts,
                [&o](const TriggerContact& k) { return k.sa->object == &o || k.sb->object == &o; });
  for (auto& s : colliders)
    if (s->object == &o) {
      if (pressed.get() == s->collider) pressed.reset();
      detach(*s);
    }
  std::erase_if(colliders, [&o](const auto& s) { return s->object == &o; });
  for (auto& b : bodies)
    if (b->object == &o) {
      for (auto& s : colliders)
        if (s->rigid == b.get()) {
          detach(*s);
          s->rigid = nullptr;
          attach(*s);
        }
      b2.DestroyBody(b->body);
    }
  std::erase_if(bodies, [&o](const auto& b) { return b->object == &o; });
}

// ---- Box2D bodies and fixtures --------------------------------------------

void PhysicsWorldImpl::attach(ColliderSlot& s) {
  // The pose is read afresh, so the same code serves a new collider and one that changes between
  // its own body and a rigidbody's.
  ObjectPose p = pose_of(*s.object);
  if (!pose_finite(p)) {
    if (!s.warned)
      spdlog::warn("physics: {} has a non-finite transform; its collider waits for a finite one",
                   s.object->path());
    s.warned = true;
    p = ObjectPose{};
    // Zero scale gives a shape without size, so create_fixture adds nothing. When the transform
    // becomes finite, sync_collider sees a different shape and builds the fixture then.
    p.scale = {0, 0};
  }
  s.z = p.position.z;
  s.is_trigger = s.collider->is_trigger;
  s.shape = s.collider->shape_at(p.scale);
  if (s.rigid) {
    s.body = s.rigid->body;
  } else {
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position.Set(p.position.x, p.position.y);
    def.angle = p.angle_deg * kDegToRad;
    s.body = b2.CreateBody(&def);
    s.pose = p;
  }
  create_fixture(s);
  if (s.rigid) apply_mass(*s.rigid);
}

// Leaves `rigid` as it is: the caller changes it afterwards, before calling attach again.
void PhysicsWorldImpl::detach(ColliderSlot& s) {
  if (!s.body) return;
  if (s.rigid) {
    // The body belongs to the BodySlot, so only the fixture goes. It must be off the body before
    // apply_mass walks the fixture list.
    if (s.fixture) s.body->DestroyFixture(s.fixture);
    s.fixture = nullptr;
    s.body = nullptr;
    apply_mass(*s.rigid);
  } else {
    b2.DestroyBody(s.body);  // takes the fixture with it
    s.fixture = nullptr;
    s.body = nullptr;
  }
}

void PhysicsWorldImpl::create_fixture(ColliderSlot& s) {
  // Only forgets the pointer; the caller must already have destroyed an old fixture.
  s.fixture = nullptr;
  const ColliderShape& sh = s.shape;
  // Tiny shapes wait until they grow; huge or non-finite ones are a mistake worth a line.
  auto big = [](float v) { return !(std::abs(v) < kFarExtent); };
  // `big` is a negated less-than, so NaN, for which comparisons are false, counts as too large as
  // well.
  if (big(sh.center.x) || big(sh.center.y) || big(sh.radius) || big(sh.half_extents.x) ||
      big(sh.half_extents.y)) {
    if (!s.warned) spdlog::warn("physics: the collider of {} is too large", s.object->path());
    // The flag is shared with the warnings about transforms and is not reset, so a slot logs one
    // such line in its lifetime.
    s.warned = true;
    return;
  }
  b2PolygonShape box;
  b2CircleShape circle;
  b2FixtureDef def;
  if (sh.kind == ColliderShape::Kind::Circle) {
    // Without a fixture the slot stays registered, but queries and triggers do not find it.
    if (!(sh.radius >= kMinExtent)) return;
    circle.m_p.Set(sh.center.x, sh.center.y);
    circle.m_radius = sh.radius;
    def.shape = &circle;
  } else {
    if (!(sh.half_extents.x >= kMinExtent && sh.half_extents.y >= kMinExtent)) return;
    // The angle is 0 because the body carries the rotation; centre and extents are in the object's
    // frame with the scale already applied. CreateFixture copies the shape, so locals will do.
    box.SetAsBox(sh.half_extents.x, sh.half_extents.y, b2Vec2(sh.center.x, sh.center.y), 0);
    def.shape = &box;
  }
  def.density = 0;  // apply_mass sets the mass of dynamic bodies
  def.friction = 0.4f;
  def.isSensor = s.is_trigger;
  // Queries and apply_mass get back to the slot through this address, so a slot must not move
  // while it has a fixture.
  def.userData.pointer = reinterpret_cast<std::uintptr_t>(&s);
  s.fixture = s.body->CreateFixture(&def);
}

void PhysicsWorldImpl::apply_mass(BodySlot& b) {
  // Static and kinematic bodies have no mass in Box2D. When one turns dynamic, sync_body calls
  // this again.
  if (b.body->GetType() != b2_dynamicBody) return;
  // A body's mass is its own field, not its shapes' area times a density (scenes set it per body):
  // the shapes give only the centre and how the inertia spreads.
  // Computed here in double because Box2D's own ResetMassData (fixtures have density 0 so that it
  // never runs on them) asserts when a far offset cancels the inertia out in float.
  double area = 0, cx = 0, cy = 0;
  // Trigger shapes count like solid ones; colliders without a fixture do not.
  for (b2Fixture* f = b.body->GetFixtureList(); f; f = f->GetNext()) {
    const ColliderShape& sh = reinterpret_cast<ColliderSlot*>(f->GetUserData().pointer)->shape;
    double a = sh.kind == ColliderShape::Kind::Circle
                   ? b2_pi * double(sh.radius) * sh.radius
                   : 4.0 * double(sh.half_extents.x) * sh.half_extents.y;
    area += a;
    cx += a * sh.center.x;
    cy += a * sh.center.y;
  }
  // Zero, negative, NaN and infinite masses all become 1e-4, since a dynamic body needs a positive
  // one.
  float m = std::isfinite(b.rb->mass) && b.rb->mass > 1e-4f ? b.rb->mass : 1e-4f;
  // Used as it stands when the body has no shapes: it falls about its origin and has no inertia to
  // turn with.
  b2MassData md{m, b2Vec2(0, 0), 0};
  if (area > 0) {
    cx /= area;
    cy /= area;
    double central = 0;  // about the centre of mass, per unit area
    for (b2Fixture* f = b.body->GetFixtureList(); f; f = f->GetNext()) {
      const ColliderShape& sh = reinterpret_cast<ColliderSlot*>(f->GetUserData().pointer)->shape;
      double dx = sh.center.x - cx, dy = sh.center.y - cy;
      double hx = sh.half_extents.x, hy = sh.half_extents.y, r = sh.radius;
      double a = sh.kind == ColliderShape::Kind::Circle ? b2_pi * r * r : 4.0 * hx * hy;
      double own = sh.kind == ColliderShape::Kind::Circle ? r * r / 2 : (hx * hx + hy * hy) / 3;
      // Parallel axis theorem. Two boxes with half extents 0.5 at x = -1 and x = 1 have area 1
      // each and `own` = 1/6, so central = 2 * (1/6 + 1) = 2.33; with total area 2 and mass 2 the
      // inertia is 2.33.
      central += a * (own + dx * dx + dy * dy);
    }
    md.center.Set(float(cx), float(cy));
    // Box2D expects the inertia about the body's origin, hence the added m |c|^2 term.
    md.I = float(central * m / area + m * (cx * cx + cy * cy));
    // SetMassData subtracts m |c|^2 again in float (and asserts it stays positive): no inertia
    // then, which only stops the body from turning.
    if (!(md.I - m * b2Dot(md.center, md.center) > 1e-5f * md.I)) md.I = 0;
  }
  b.body->SetMassData(&md);
}

// ---- the frame ------------------------------------------------------------

void PhysicsWorldImpl::sync_all() {
  // A non-finite gravity is not sent, and the last good one stays in force.
  if (!(owner.gravity == applied_gravity) && std::isfinite(owner.gravity.x) &&
      std::isfinite(owner.gravity.y)) {
    b2.SetGravity(b2Vec2(owner.gravity.x, owner.gravity.y));
    applied_gravity = owner.gravity;
    // Sleeping bodies are not moved by gravity, so a change would pass them by.
    for (auto& b : bodies) b->body->SetAwake(true);
  }
  for (auto& b : bodies) sync_body(*b);
  for (auto& s : colliders) sync_collider(*s);
}

void PhysicsWorldImpl::sync_body(BodySlot& b) {
  Rigidbody2D& rb = *b.rb;
  b2Body* body = b.body;
  // SetType and SetFixedRotation make Box2D work out the mass again from densities, which are 0
  // here, so apply_mass has to follow them.
  bool mass_dirty = false;
  if (rb.body_type != b.type) {
    b.type = rb.body_type;
    body->SetType(to_b2(b.type));
    mass_dirty = true;
  }
  if (rb.simulated != b.simulated) {
    b.simulated = rb.simulated;
    // A parked body stays off whatever the field says; the stored value is used when it is
    // unparked.
    body->SetEnabled(b.simulated && !b.parked);
  }
  if (rb.gravity_scale != b.gravity_scale && std::isfinite(rb.gravity_scale)) {
    b.gravity_scale = rb.gravity_scale;
    body->SetGravityScale(b.gravity_scale);
    body->SetAwake(true);
  }
  if (rb.freeze_rotation != b.freeze_rotation) {
    b.freeze_rotation = rb.freeze_rotation;
    body->SetFixedRotation(b.freeze_rotation);
    mass_dirty = true;
  }
  if (rb.mass != b.mass) {
    b.mass = rb.mass;
    mass_dirty = true;
  }
  if (mass_dirty) apply_mass(b);
  // Covers velocities set by game code and by add_impulse. If write_back left 3 in the field, 3
  // sends nothing and 5 is sent; a non-finite value is not sent.
  if (!(rb.velocity == b.velocity) && std::isfinite(rb.velocity.x) &&
      std::isfinite(rb.velocity.y)) {
    b.velocity = rb.velocity;
    body->SetLinearVelocity(b2Vec2(rb.velocity.x, rb.velocity.y));
  }
  if (rb.angular_velocity != b.angular_velocity && std::isfinite(rb.angular_velocity)) {
    b.angular_velocity = rb.angular_velocity;
    body->SetAngularVelocity(rb.angular_velocity * kDegToRad);
  }
  ObjectPose p = pose_of(*b.object);
  // A parked body must not stop here: its object may return to exactly the stored place, and the
  // body still has to be enabled again.
  if (!b.parked && same_place(p, b.pose)) return;
  if (!pose_finite(p)) {
    // Out of the simulation until game code gives it a sound place again, rather than being
    // written back to wherever Box2D put it.
    if (!b.warned) spdlog::warn("physics: {} has a non-finite transform", b.object->path());
    b.warned = true;
    b.parked = true;
    body->SetEnabled(false);
    return;
  }
  // Game code moved the object: the body teleports there, keeping its velocity.
  body->SetTransform(b2Vec2(p.position.x, p.position.y), p.angle_deg * kDegToRad);
  body->SetAwake(true);
  b.pose = p;
  if (b.parked) {
    b.parked = false;
    // `simulated` may have been switched off while the body was parked.
    body->SetEnabled(b.simulated);
  }
}

void PhysicsWorldImpl::sync_collider(ColliderSlot& s) {
  ObjectPose p = pose_of(*s.object);
  if (!pose_finite(p)) {
    if (!s.warned) spdlog::warn("physics: {} has a non-finite transform", s.object->path());
    s.warned = true;
    // The slot keeps its last shape and place until the transform is finite again.
    return;
  }
  s.z = p.position.z;
  ColliderShape sh = s.collider->shape_at(p.scale);
  if (!(sh == s.shape)) {
    s.shape = sh;
    // The old fixture must go first, because create_fixture overwrites the pointer. A scale tween
    // comes through here each frame, and the centre of mass moves with the shape, hence
    // apply_mass.
    if (s.fixture) s.body->DestroyFixture(s.fixture);
    create_fixture(s);
    if (s.rigid) apply_mass(*s.rigid);
  }
  if (s.collider->is_trigger != s.is_trigger) {
    s.is_trigger = s.collider->is_trigger;
    // Without a fixture only the copy changes, and create_fixture reads it when the shape becomes
    // large enough.
    if (s.fixture) s.fixture->SetSensor(s.is_trigger);
  }
  // A collider on a rigidbody moves with that body, which sync_body has already placed.
  if (s.rigid || same_place(p, s.pose)) return;
  s.body->SetTransform(b2Vec2(p.position.x, p.position.y), p.angle_deg * kDegToRad);
  s.pose = p;
  // A static body moved by game code does not wake what rests on it by itself.
  for (b2ContactEdge* e = s.body->GetContactList(); e; e = e->next) e->other->SetAwake(true);
}

void PhysicsWorldImpl::step(double dt) {
  // Written so that NaN also takes this path. Pending forces are kept for the next real step.
  if (!(dt > 0)) {
    // A zero step still lets the broad-phase take in the moves of this frame.
    b2.Step(0, kVelocityIterations, kPositionIterations);
    return;
  }
  // A frame of 0.05 s gives 3 substeps of 1/60. At 0.5 s the 30 wanted are cut to 8 of 0.0625 s
  // each, so long frames get coarser steps and lose no time. The small subtraction keeps rounding
  // from adding a substep at exact multiples.
  int n = std::clamp(int(std::ceil(dt / kMaxSubstep - 1e-6)), 1, kMaxSubsteps);
  float h = float(dt / n);
  for (int i = 0; i < n; ++i) {
    // Box2D clears forces after each Step, so they are applied again per substep. Force 10 over
    // three steps of 1/60 gives an impulse of 0.5, the same as over one step of 0.05.
    for (auto& b : bodies) {
      Vec2 f = b->rb->pending_force_;
      if ((f.x != 0 || f.y != 0) && b->body->GetType() == b2_dynamicBody)
        b->body->ApplyForceToCenter(b2Vec2(f.x, f.y), true);
    }
    b2.Step(h, kVelocityIterations, kPositionIterations);
  }
  // Clears non-dynamic bodies too, so a force added to one does not wait for it to become dynamic.
  for (auto& b : bodies) b->rb->pending_force_ = {};
}

void PhysicsWorldImpl::write_back() {
  for (auto& bp : bodies) {
    BodySlot& b = *bp;
    b2Body* body = b.body;
    // Static and disabled bodies are not moved by Box2D, so their fields and transforms stay as
    // game code left them.
    if (body->GetType() == b2_staticBody || !body->IsEnabled()) continue;
    Rigidbody2D& rb = *b.rb;
    b2Vec2 v = body->GetLinearVelocity();
    // Field and copy are set together; otherwise the next sync would take Box2D's own result for a
    // change by game code. This comes before the sleep test so that a body at rest also reports
    // its velocity.
    rb.velocity = b.velocity = {v.x, v.y};
    rb.angular_velocity = b.angular_velocity = body->GetAngularVelocity() * kRadToDeg;
    if (!body->IsAwake()) continue;  // a sleeping body has not moved
    Transform& t = b.object->transform;
    b2Vec2 pos = body->GetPosition();
    Vec3 cur = t.position();
    // Only x and y come from Box2D; the object keeps its depth.
    if (cur.x != pos.x || cur.y != pos.y) t.set_position({pos.x, pos.y, cur.z});
    if (!b.freeze_rotation) {
      float deg = body->GetAngle() * kRadToDeg;
      // The angle has gone from degrees to radians and back, so it gets a little slack where the
      // position is compared exactly.
      if (std::abs(deg - b.pose.angle_deg) > 1e-6f) {
        Vec3 e = t.euler_angles();
        t.set_euler_angles({e.x, e.y, deg});
      }
    }
    // Read back from the object instead of copied from Box2D: passing through the parents can
    // round the numbers, and the next sync would take that for a move and teleport the body.
    b.pose = pose_of(*b.object);
  }
}

void PhysicsWorldImpl::query(const b2AABB& box) const {
  candidates.clear();
  Collect cb;
  cb.out = &candidates;
  b2.QueryAABB(&cb, box);
}

bool PhysicsWorldImpl::hits_circle(const ColliderSlot& s, b2Vec2 center, float radius) const {
  // Works in the body's frame, where the shape is not rotated. The transform is Box2D's, so a move
  // by game code counts only after a sync.
  b2Vec2 l = b2MulT(s.body->GetTransform(), center);
  float dx = l.x - s.shape.center.x, dy = l.y - s.shape.center.y;
  if (s.shape.kind == ColliderShape::Kind::Circle) {
    float r = s.shape.radius + radius;
    return dx * dx + dy * dy <= r * r;
  }
  // Distance from the circle's centre to the box, in the box's frame.
  float ox = std::max(std::abs(dx) - s.shape.half_extents.x, 0.0f);
  // For a box with half extents 1 by 1, a centre at (1.3, 1.4) leaves (0.3, 0.4): squared distance
  // 0.25, a hit for radius 0.6. A centre inside leaves (0, 0), so a point of radius 0 hits too.
  float oy = std::max(std::abs(dy) - s.shape.half_extents.y, 0.0f);
  return ox * ox + oy * oy <= radius * radius;
}

bool PhysicsWorldImpl::slots_overlap(const ColliderSlot& a, const ColliderSlot& b) const {
  if (a.shape.kind == ColliderShape::Kind::Circle)
    return hits_circle(b, b2Mul(a.body->GetTransform(), b2Vec2(a.shape.center.x, a.shape.center.y)),
                       a.shape.radius);
  if (b.shape.kind == ColliderShape::Kind::Circle)
    return hits_circle(a, b2Mul(b.body->GetTransform(), b2Vec2(b.shape.center.x, b.shape.center.y)),
                       b.shape.radius);
  // Box against box: GJK on the bare polygons (Box2D's skin radius would widen them by 1 cm).
  b2DistanceInput in;
  // Both fixtures must exist: update_triggers checks the trigger's, and the other slot was found
  // through its own.
  in.proxyA.Set(a.fixture->GetShape(), 0);
  in.proxyB.Set(b.fixture->GetShape(), 0);
  in.proxyA.m_radius = 0;
  in.proxyB.m_radius = 0;
  in.transformA = a.body->GetTransform();
  in.transformB = b.body->GetTransform();
  in.useRadii = true;
  b2SimplexCache cache;
  cache.count = 0;
  b2DistanceOutput out;
  b2Distance(&out, &cache, &in);
  // GJK seldom gives an exact zero for touching shapes; this is the tolerance Box2D's own overlap
  // test uses.
  return out.distance < 10.0f * b2_epsilon;
}

void PhysicsWorldImpl::gather_circle(Vec2 center, float radius, int layer_mask,
                                     const char* what) const {
  // Cleared before the checks, so a refused query cannot leave the results of the last one behind.
  candidates.clear();
  if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius) ||
      radius < 0) {
    spdlog::warn("{}: bad query circle ({}, {}) radius {}; nothing found", what, center.x, center.y,
                 radius);
    return;
  }
  b2AABB box;
  box.lowerBound.Set(center.x - radius, center.y - radius);
  box.upperBound.Set(center.x + radius, center.y + radius);
  query(box);
  b2Vec2 c(center.x, center.y);
  // Filters in place: `kept` never passes the element being read, so no unread slot is
  // overwritten. The order is still that of the tree, and callers sort or pick by themselves.
  std::size_t kept = 0;
  for (ColliderSlot* s : candidates)
    if (layer_in(layer_mask, s->object->layer) && hits_circle(*s, c, radius))
      candidates[kept++] = s;
  candidates.resize(kept);
}

// The pointer is good only until `contacts` changes, which a callback can cause.
TriggerContact* PhysicsWorldImpl::contact(std::uint64_t a, std::uint64_t b) {
  TriggerContact key;
  key.a = a;
  key.b = b;
  auto it = std::lower_bound(contacts.begin(), contacts.end(), key, contact_less);
  return it != contacts.end() && it->a == a && it->b == b ? &*it : nullptr;
}

void PhysicsWorldImpl::update_triggers() {
  next_contacts.clear();
  for (auto& sp : colliders) {
    ColliderSlot& s = *sp;
    // Bodies that are parked or not simulated take no part as triggers. They have no entries in
    // the broad-phase either, so other triggers do not find them.
    if (!s.is_trigger || !s.fixture || !s.body->IsEnabled()) continue;
    b2AABB box;
    s.fixture->GetShape()->ComputeAABB(&box, s.body->GetTransform(), 0);
    query(box);
    for (ColliderSlot* o : candidates) {
      // Colliders of one object do not trigger each other.
      if (o == &s || o->object == s.object) continue;
      if (o->is_trigger && o->order < s.order) continue;  // that trigger's own pass has the pair
      if (slots_overlap(s, *o)) next_contacts.push_back({s.order, o->order, &s, o, false});
    }
  }
  std::sort(next_contacts.begin(), next_contacts.end(), contact_less);
  // Exits first (a collider that moves from one trigger into the next leaves before it enters).
  events.clear();
  // Both lists are sorted, so one pass pairs them up. Old (1,5), (2,4) against new (2,4), (2,6):
  // (1,5) exits, (2,4) carries its flag over, and (2,6) stays unentered for the loop below.
  std::size_t i = 0, j = 0;
  while (i < contacts.size() || j < next_contacts.size()) {
    if (j == next_contacts.size() ||
        (i < contacts.size() && contact_less(contacts[i], next_contacts[j]))) {
      const TriggerContact& k = contacts[i++];
      if (k.entered)
        events.push_back({false, k.a, k.b, Handle<Collider2D>(k.sa->collider),
                          Handle<Collider2D>(k.sb->collider)});
    } else if (i == contacts.size() || contact_less(next_contacts[j], contacts[i])) {
      j++;
    } else {
      next_contacts[j++].entered = contacts[i++].entered;
    }
  }
  // Besides new pairs this catches lasting ones whose enter has not gone out yet.
  for (const TriggerContact& k : next_contacts)
    if (!k.entered)
      events.push_back(
          {true, k.a, k.b, Handle<Collider2D>(k.sa->collider), Handle<Collider2D>(k.sb->collider)});
  // Swapped before the callbacks run, so that contact() finds the new pairs and
  // unregister_collider can remove from them.
  contacts.swap(next_contacts);
  std::vector<TriggerEvent> list;
  list.swap(events);
  dispatch_events(list);
  list.clear();
  events.swap(list);  // keeps the grown buffer for the next frame
}

void PhysicsWorldImpl::dispatch_events(std::vector<TriggerEvent>& list) {
  for (TriggerEvent& ev : list) {
    Collider2D* a = ev.ca.get();
    Collider2D* b = ev.cb.get();
    if (!a || !b) continue;
    if (ev.enter) {
      // An earlier callback may have ended this contact already: then it never began.
      TriggerContact* k = contact(ev.a, ev.b);
      if (!k) continue;
      // Set before the callbacks: if one of them disables either collider, unregister_collider
      // then knows that an exit is due. `k` must not be used after this, as callbacks can change
      // the list.
      k->entered = true;
      notify(a->game_object(), &ev.cb, "trigger enter",
             [b](Component& c) { c.on_trigger_enter(*b); });
      // The first round of callbacks may have destroyed either collider, and the second needs
      // both.
      if (!ev.ca.get() || !ev.cb.get()) continue;
      notify(b->game_object(), &ev.ca, "trigger enter",
             [a](Component& c) { c.on_trigger_enter(*a); });
    } else {
      // The contact has already left the list by now, so there is nothing to look up as there is
      // for an enter.
      notify(a->game_object(), &ev.cb, "trigger exit",
             [b](Component& c) { c.on_trigger_exit(*b); });
      if (!ev.ca.get() || !ev.cb.get()) continue;
      notify(b->game_object(), &ev.ca, "trigger exit",
             [a](Component& c) { c.on_trigger_exit(*a); });
    }
  }
}

void PhysicsWorldImpl::dispatch_pointer() {
  Input& in = world.input();
  if (!in.pointer_down() && !in.pointer_held() && !in.pointer_up()) return;
  Camera* cam = world.main_camera();
  if (!cam) {
    // Without a camera there is no world position; the press is dropped and its up event never
    // comes.
    pressed.reset();
    return;
  }
  Vec2 screen = in.pointer();
  Vec3 w = cam->screen_to_world({screen.x, screen.y, 0});
  Vec2 wp{w.x, w.y};
  if (in.pointer_down()) {
    // The collider hit here keeps the whole press: drag and up go to it even when the pointer has
    // left it.
    pressed = owner.overlap_point(wp);
    last_screen = screen;
    if (Collider2D* hit = pressed.get()) {
      PointerEvent ev{screen, wp, {0, 0}};
      notify(hit->game_object(), nullptr, "pointer down",
             [&ev](Component& c) { c.on_pointer_down(ev); });
    }
  } else if (in.pointer_held() && pressed && !(screen == last_screen)) {
    // The delta counts from the last down or drag, in screen units: from (100, 50) to (110, 45) it
    // is (10, -5).
    PointerEvent ev{screen, wp, screen - last_screen};
    last_screen = screen;
    notify(pressed->game_object(), nullptr, "pointer drag",
           [&ev](Component& c) { c.on_pointer_drag(ev); });
  }
  // Not an else branch, because a quick tap can be down and up in one frame and must send both.
  if (in.pointer_up()) {
    Collider2D* p = pressed.get();
    // Reset before the callbacks, so pressed_collider() is already null inside on_pointer_up.
    pressed.reset();
    if (!p) return;
    PointerEvent ev{screen, wp, screen - last_screen};
    notify(p->game_object(), nullptr, "pointer up", [&ev](Component& c) { c.on_pointer_up(ev); });
  }
}

// ---- PhysicsWorld ---------------------------------------------------------

PhysicsWorld::PhysicsWorld(World& w) : impl_(std::make_unique<PhysicsWorldImpl>(w, *this)) {
  register_physics_classes();
  // Bodies first, so that the colliders already enabled attach to them.
  for (auto* rb : w.find_all<Rigidbody2D>()) impl_->register_body(*rb);
  // Components enabled before this subsystem existed found no physics world in on_enable, so they
  // are picked up here. A second registration is ignored.
  for (auto* c : w.find_all<Collider2D>()) impl_->register_collider(*c);
}

// Defaulted in this file because unique_ptr needs the complete PhysicsWorldImpl to delete it.
PhysicsWorld::~PhysicsWorld() = default;

std::vector<Collider2D*> PhysicsWorld::overlap_circle(Vec2 center, float radius,
                                                      int layer_mask) const {
  std::vector<Collider2D*> out;
  overlap_circle(center, radius, out, layer_mask);
  return out;
}

int PhysicsWorld::overlap_circle(Vec2 center, float radius, std::vector<Collider2D*>& out,
                                 int layer_mask) const {
  out.clear();
  impl_->gather_circle(center, radius, layer_mask, "overlap_circle");
  auto& c = impl_->candidates;
  // Sorted by creation, so results do not depend on the layout of Box2D's tree.
  std::sort(c.begin(), c.end(), by_order);
  for (ColliderSlot* s : c) out.push_back(s->collider);
  return int(out.size());
}

Collider2D* PhysicsWorld::overlap_circle_first(Vec2 center, float radius, int layer_mask) const {
  impl_->gather_circle(center, radius, layer_mask, "overlap_circle_first");
  auto& c = impl_->candidates;
  if (c.empty()) return nullptr;
  // Gives the same collider as the first entry of overlap_circle, without sorting.
  return (*std::min_element(c.begin(), c.end(), by_order))->collider;
}

Collider2D* PhysicsWorld::overlap_point(Vec2 p, int layer_mask) const {
  impl_->gather_circle(p, 0, layer_mask, "overlap_point");
  ColliderSlot* best = nullptr;
  // The smallest z wins, and at equal z the collider created last. Orders 5 and 9 both at z 0 give
  // 9, while order 2 at z -1 beats both.
  for (ColliderSlot* s : impl_->candidates)
    if (!best || s->z < best->z || (s->z == best->z && s->order > best->order)) best = s;
  return best ? best->collider : nullptr;
}

std::vector<Collider2D*> PhysicsWorld::overlap_point_all(Vec2 p, int layer_mask) const {
  std::vector<Collider2D*> out;
  overlap_point_all(p, out, layer_mask);
  return out;
}

int PhysicsWorld::overlap_point_all(Vec2 p, std::vector<Collider2D*>& out, int layer_mask) const {
  out.clear();
  impl_->gather_circle(p, 0, layer_mask, "overlap_point_all");
  auto& c = impl_->candidates;
  // Creation order, not depth, so the first entry need not be the one overlap_point returns.
  std::sort(c.begin(), c.end(), by_order);
  for (ColliderSlot* s : c) out.push_back(s->collider);
  return int(out.size());
}

// Queries see Box2D's transforms, so code that moves an object and queries in the same frame calls
// this in between.
void PhysicsWorld::sync_transforms() {
  impl_->sync_all();
}

Collider2D* PhysicsWorld::pressed_collider() const {
  return impl_->pressed.get();
}

// Counts registered colliders, including those without a fixture at the moment.
int PhysicsWorld::collider_count() const {
  return int(impl_->colliders.size());
}

void PhysicsWorld::on_physics() {
  double dt = impl_->world.time().delta;
  impl_->sync_all();
  impl_->step(dt);
  impl_->write_back();
  // While time stands still no enter or exit goes out, but the pointer keeps working. It comes
  // last, so it tests against where this frame's step left the bodies.
  if (dt > 0) impl_->update_triggers();
  impl_->dispatch_pointer();
}

void PhysicsWorld::on_object_destroyed(GameObject& o) {
  impl_->forget_object(o);
}

}  // namespace engine
