/*
 * Runs the engine's 2D physics through a real World: shape queries, trigger contacts, rigid
 * bodies, pointer presses and loading from scene files. A test places objects with the fixture's
 * helpers, steps the world, then queries the PhysicsWorld or compares the shared log that Recorder
 * components write into. Transforms changed by game code reach the physics at a step or an
 * explicit sync, so a move is followed by one of these before its result is checked. Many
 * expectations are exact lists, because results and callbacks come in a fixed order based on when
 * the colliders were created.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/physics.h"

using namespace engine;

namespace {

// Logs every trigger and pointer step it gets as "<object>.<step>:<detail>".
class Recorder : public Component {
 public:
  // Not owned: record() points it at the fixture's log. While it is null, nothing is logged, but
  // pointer events are still kept.
  std::vector<std::string>* log = nullptr;
  // Optional extra step for a test that has to act from inside the callback.
  std::function<void(Collider2D&)> on_enter;
  // In order of arrival, so after a press and a move the first entry is the down and the second
  // the drag.
  std::vector<PointerEvent> pointer_events;

  void on_trigger_enter(Collider2D& other) override {
    add("enter:" + other.game_object().name);
    // Comes last, after the line is logged, because the handler may free the whole scene, this
    // recorder's object included.
    if (on_enter) on_enter(other);
  }
  void on_trigger_exit(Collider2D& other) override { add("exit:" + other.game_object().name); }
  void on_pointer_down(const PointerEvent& e) override { pointer("down", e); }
  void on_pointer_drag(const PointerEvent& e) override { pointer("drag", e); }
  void on_pointer_up(const PointerEvent& e) override { pointer("up", e); }

 private:
  void add(const std::string& s) {
    if (log) log->push_back(game_object().name + "." + s);
  }
  void pointer(const char* what, const PointerEvent& e) {
    // Pointer steps are logged without a detail, as in "Front.down"; position and movement are
    // read from the kept events instead.
    add(what);
    pointer_events.push_back(e);
  }
};

struct PhysicsTest : ::testing::Test {
  // Declared before the world, so it outlives the recorders that write to it while the world is
  // taken down.
  std::vector<std::string> log;
  std::unique_ptr<World> world;
  // Belongs to the world and is replaced with it on each reset.
  PhysicsWorld* physics = nullptr;

  void SetUp() override { reset(); }
  // Starts over with an empty world; tests that loop over cases call it once per case. The old
  // world goes before the new one is made, and the log is cleared last so that nothing written
  // during the teardown is left in it.
  void reset() {
    physics = nullptr;
    world.reset();
    world = std::make_unique<World>(WorldOptions{});
    world->add_subsystem(std::make_unique<PhysicsWorld>(*world));
    physics = world->subsystem<PhysicsWorld>();
    log.clear();
  }
  // The size is the full width and height, so the default box reaches 0.5 from its centre each
  // way. Without a Rigidbody2D it does not fall or move by itself.
  GameObject* box(const std::string& name, Vec3 pos, Vec2 size = {1, 1}, bool trigger = false,
                  GameObject* parent = nullptr) {
    GameObject* o = world->create(name, parent);
    o->transform.local_position = pos;
    auto* c = o->add_component<BoxCollider2D>();
    c->size = size;
    c->is_trigger = trigger;
    return o;
  }
  GameObject* circle(const std::string& name, Vec3 pos, float radius) {
    GameObject* o = world->create(name);
    o->transform.local_position = pos;
    o->add_component<CircleCollider2D>()->radius = radius;
    return o;
  }
  Recorder* record(GameObject* o) {
    auto* r = o->add_component<Recorder>();
    r->log = &log;
    return r;
  }
  // Turns a result into object names in the same order, so a comparison checks the order too. The
  // entries must not be null.
  std::vector<std::string> names(const std::vector<Collider2D*>& cs) {
    std::vector<std::string> out;
    for (auto* c : cs) out.push_back(c->game_object().name);
    return out;
  }
};

}  // namespace

// Each case builds one object called X and probes it near its edges. Several probes miss the shape
// but would hit its bounding box, so a query that stopped at the bounding box would fail.
TEST_F(PhysicsTest, OverlapQueriesAreExactForEveryShapeAndTransform) {
  struct Probe {
    Vec2 at;
    // Zero makes the probe a single point, which is then also put through the point queries.
    float radius;
    bool hit;
  };
  struct Case {
    const char* name;
    std::function<void(PhysicsTest&)> build;
    std::vector<Probe> probes;
  } cases[] = {
      {"box",
       [](PhysicsTest& t) {
         // The right side is at x = 0.5. From 0.7 the gap is 0.2, within the radius of 0.25; from
         // 0.8 it is 0.3. The point (0.6, 0.6) is about 0.14 from the corner, beyond its radius of
         // 0.1.
         t.box("X", {0, 0, 0});
       },
       {{{0.7f, 0}, 0.25f, true}, {{0.8f, 0}, 0.25f, false}, {{0.6f, 0.6f}, 0.1f, false}}},
      {"circle",
       [](PhysicsTest& t) {
         // The point (2.4, 0.4) is about 0.57 from the centre, while the two radii add up to 0.55,
         // so it misses although it lies inside the circle's bounding box.
         t.circle("X", {2, 0, 0}, 0.5f);
       },
       {{{2.6f, 0}, 0.15f, true}, {{2.4f, 0.4f}, 0.05f, false}, {{2, 0}, 0, true}}},
      {"rotated box",
       [](PhysicsTest& t) {
         // The long axis now runs along the rising diagonal and reaches 1 from the centre. The
         // point (0.6, 0.6) is about 0.85 along it, so it is inside; (0.6, -0.6) is equally far
         // out across the thin side and misses.
         t.box("X", {0, 0, 0}, {2, 0.2f})->transform.local_rotation.z = 45;
       },
       {{{0.6f, 0.6f}, 0.05f, true}, {{0.6f, -0.6f}, 0.05f, false}, {{-0.6f, -0.6f}, 0, true}}},
      {"offset box under a scaled parent",
       [](PhysicsTest& t) {
         GameObject* p = t.world->create("P");
         // The parent's scale stretches the offset as well as the size: the centre moves to x =
         // 1.5 and the width becomes 3, so the box runs from 0 to 3. Its height stays 1, which is
         // why (2.8, 0.6) with radius 0.05 misses.
         p->transform.local_scale = {3, 1, 1};
         t.box("X", {0, 0, 0}, {1, 1}, false, p)->get_component<BoxCollider2D>()->offset = {0.5f,
                                                                                            0};
       },
       {{{2.8f, 0}, 0.01f, true}, {{3.2f, 0}, 0.1f, false}, {{2.8f, 0.6f}, 0.05f, false}}},
      {"offset turns with the object",
       [](PhysicsTest& t) {
         GameObject* o = t.box("X", {0, 0, 0}, {0.5f, 0.5f});
         o->get_component<BoxCollider2D>()->offset = {1, 0};
         // A quarter turn carries the offset (1, 0) to (0, 1), so the box is found above the
         // object and no longer to its right.
         o->transform.local_rotation.z = 90;
       },
       {{{0, 1}, 0, true}, {{1, 0}, 0.1f, false}}},
      {"scaled circle uses the larger axis",
       [](PhysicsTest& t) {
         // A circle cannot become an ellipse: the larger scale, 2, applies in all directions and
         // makes the radius 1. So x = 0.9 hits even though the x scale is 1.
         t.circle("X", {0, 0, 0}, 0.5f)->transform.local_scale = {1, 2, 1};
       },
       {{{0.9f, 0}, 0, true}, {{1.1f, 0}, 0, false}}},
  };
  for (auto& c : cases) {
    reset();
    c.build(*this);
    world->step();
    Collider2D* col = world->find_by_name("X")->get_component<Collider2D>();
    for (auto& p : c.probes) {
      auto hits = physics->overlap_circle(p.at, p.radius);
      EXPECT_EQ(hits.size(), p.hit ? 1u : 0u)
          << c.name << " at (" << p.at.x << ", " << p.at.y << ") r " << p.radius;
      EXPECT_EQ(physics->overlap_circle_first(p.at, p.radius) != nullptr, p.hit) << c.name;
      // The component's own test and the world's point query have to agree with the circle query
      // of radius zero.
      if (p.radius == 0) {
        EXPECT_EQ(col->overlaps_point(p.at), p.hit) << c.name << " (component's own test)";
        EXPECT_EQ(physics->overlap_point(p.at) == col, p.hit) << c.name;
      }
    }
  }
}

TEST_F(PhysicsTest, ComponentBoundsFollowRotationAndScale) {
  GameObject* o = box("B", {1, 2, 0}, {2, 1});
  o->transform.local_rotation.z = 90;
  // Turned by 90 degrees, the 2 by 1 box is 1 wide and 2 high around (1, 2). It spans 0.5 to 1.5
  // across and 1 to 3 up, and the rectangle's x and y are the lower ends of those ranges.
  Rect r = o->get_component<Collider2D>()->bounds();
  EXPECT_NEAR(r.x, 0.5f, 1e-5);
  EXPECT_NEAR(r.y, 1.0f, 1e-5);
  EXPECT_NEAR(r.w, 1.0f, 1e-5);
  EXPECT_NEAR(r.h, 2.0f, 1e-5);
  // The doubled local width of 4 lies along the world's y axis because of the turn, so it appears
  // as the height.
  o->transform.local_scale = {-2, 1, 1};
  r = o->get_component<Collider2D>()->bounds();
  EXPECT_NEAR(r.h, 4.0f, 1e-5) << "a mirrored scale still gives a positive size";
}

TEST_F(PhysicsTest, ResultsComeInCreationOrderWithLayerMaskAndWithoutDisabledColliders) {
  GameObject* early = world->create("Early");
  early->set_active(false);
  early->add_component<BoxCollider2D>();  // created first, registered last
  std::vector<GameObject*> objs;
  for (const char* n : {"A", "B", "C", "D"}) objs.push_back(box(n, {0.1f, 0, 0}, {2, 2}));
  // Its collider joins the physics after A to D, yet has to be listed before them: the order
  // follows creation, not registration.
  early->set_active(true);
  objs[2]->layer = 5;
  world->step();
  EXPECT_EQ(names(physics->overlap_circle({0, 0}, 0.3f)),
            (std::vector<std::string>{"Early", "A", "B", "C", "D"}));
  EXPECT_EQ(names(physics->overlap_point_all({0, 0})),
            (std::vector<std::string>{"Early", "A", "B", "C", "D"}));

  // One collider is switched off by itself and the other through its object. No step follows, so
  // both ways have to take effect on queries at once.
  objs[0]->get_component<Collider2D>()->set_enabled(false);
  objs[3]->set_active(false);
  EXPECT_EQ(names(physics->overlap_circle({0, 0}, 0.3f)),
            (std::vector<std::string>{"Early", "B", "C"}));
  EXPECT_EQ(physics->collider_count(), 3);
  objs[0]->get_component<Collider2D>()->set_enabled(true);
  EXPECT_EQ(names(physics->overlap_circle({0, 0}, 0.3f)),
            (std::vector<std::string>{"Early", "A", "B", "C"}))
      << "a re-enabled collider keeps its place";

  // The mask has one bit per layer, so 1 << 5 picks layer 5, where C is alone, and its complement
  // picks everything else.
  EXPECT_EQ(names(physics->overlap_circle({0, 0}, 0.3f, 1 << 5)), std::vector<std::string>{"C"});
  EXPECT_EQ(names(physics->overlap_circle({0, 0}, 0.3f, ~(1 << 5))),
            (std::vector<std::string>{"Early", "A", "B"}));
  EXPECT_EQ(physics->overlap_circle_first({0, 0}, 0.3f, 1 << 5)->game_object().name, "C");
  EXPECT_EQ(physics->overlap_circle({0, 0}, 0.3f, 1 << 7).size(), 0u);

  // Starts with two null entries; if the query appended to them, names() would run into a null
  // pointer.
  std::vector<Collider2D*> buf{nullptr, nullptr};
  EXPECT_EQ(physics->overlap_circle({0, 0}, 0.3f, buf), 4);
  EXPECT_EQ(names(buf), (std::vector<std::string>{"Early", "A", "B", "C"}))
      << "the buffer is cleared first";
  EXPECT_EQ(physics->overlap_circle({0, 0}, -1, buf), 0) << "a negative radius finds nothing";
  EXPECT_TRUE(buf.empty());
}

// A smaller z is nearer the front. Front and FrontLater share z = -1, so creation order decides
// between them. The query for all hits ignores depth and keeps creation order.
TEST_F(PhysicsTest, PointQueryPicksTheFrontMostThenTheLastCreated) {
  box("Back", {0, 0, 1});
  box("Front", {0, 0, -1});
  box("FrontLater", {0, 0, -1});
  circle("Aside", {3, 0, -5}, 0.5f);
  world->step();
  EXPECT_EQ(physics->overlap_point({0.2f, 0.2f})->game_object().name, "FrontLater");
  EXPECT_EQ(names(physics->overlap_point_all({0.2f, 0.2f})),
            (std::vector<std::string>{"Back", "Front", "FrontLater"}));
  EXPECT_EQ(physics->overlap_point({3.3f, 0})->game_object().name, "Aside");
  // The point is about 0.57 from the centre of a circle with radius 0.5.
  EXPECT_EQ(physics->overlap_point({3.4f, 0.4f}), nullptr) << "in the circle's box, not in it";
}

TEST_F(PhysicsTest, CollidersFollowObjectsMovedByGameCode) {
  GameObject* o = box("M", {0, 0, 0});
  world->step();
  o->transform.local_position = {5, 0, 0};
  EXPECT_EQ(physics->overlap_point({5, 0}), nullptr) << "queries see the last physics step";
  // Hands the moved transforms to the physics without advancing time.
  physics->sync_transforms();
  EXPECT_NE(physics->overlap_point({5, 0}), nullptr);
  o->transform.local_scale = {4, 1, 1};
  world->step();
  // At scale 4 the box is 4 wide around x = 5 and runs from 3 to 7, so 6.9 is inside; at its old
  // size it ended at 5.5.
  EXPECT_NE(physics->overlap_point({6.9f, 0}), nullptr) << "a new scale rebuilds the shape";
  o->transform.local_scale = {0, 0, 1};
  world->step();
  EXPECT_EQ(physics->overlap_point({5, 0}), nullptr) << "a zero scale has no area";
  // The collider was not dropped for good at zero scale: it works again once its scale has an
  // area.
  o->transform.local_scale = {1, 1, 1};
  world->step();
  EXPECT_NE(physics->overlap_point({5, 0}), nullptr);
}

TEST_F(PhysicsTest, TriggerEnterAndExitReachBothObjectsInCreationOrder) {
  GameObject* t1 = box("T1", {0, 0, 0}, {1, 1}, true);
  GameObject* t2 = box("T2", {3, 0, 0}, {1, 1}, true);
  GameObject* m = box("M", {-5, 0, 0}, {0.5f, 0.5f});
  for (auto* o : {t1, t2, m}) record(o);
  world->step();
  EXPECT_TRUE(log.empty());

  // M is 0.5 wide, so its right side is at -0.6, and the left side of T1 is at -0.5. Box2D pairs
  // shapes by slightly enlarged boxes first, and a near miss at that stage must not count as an
  // enter.
  m->transform.local_position = {-0.85f, 0, 0};  // 0.1 apart: fat AABBs meet, shapes do not
  m->transform.local_rotation.z = 0;
  world->step();
  EXPECT_TRUE(log.empty());

  m->transform.local_position = {-0.5f, 0, 0};
  world->step();
  EXPECT_EQ(log, (std::vector<std::string>{"T1.enter:M", "M.enter:T1"}));
  world->step();
  EXPECT_EQ(log.size(), 2u) << "a lasting contact reports nothing more";

  log.clear();
  // The new scale rebuilds the shape while M is touching T1. That contact has to carry on with no
  // exit and no second enter, so the log shows just T2.
  m->transform.local_scale = {20, 1, 1};  // now 10 wide: covers both triggers
  m->transform.local_position = {1.5f, 0, 0};
  world->step();
  EXPECT_EQ(log, (std::vector<std::string>{"T2.enter:M", "M.enter:T2"}));

  log.clear();
  m->transform.local_scale = {1, 1, 1};
  // M is back to 0.5 wide and sits inside T2, so the contact with T2 lasts and the one with T1
  // ends.
  m->transform.local_position = {3, 0, 0};
  world->step();
  EXPECT_EQ(log, (std::vector<std::string>{"T1.exit:M", "M.exit:T1"}));

  log.clear();
  // T1 now covers 3 to 4 and T2 covers 2.5 to 3.5. In the same step M leaves T2, and the expected
  // log puts the exits before the enters.
  t1->transform.local_position = {3.5f, 0, 0};  // a trigger onto a trigger: one pair
  m->transform.local_position = {0, 5, 0};
  world->step();
  EXPECT_EQ(log,
            (std::vector<std::string>{"T2.exit:M", "M.exit:T2", "T1.enter:T2", "T2.enter:T1"}));
}

TEST_F(PhysicsTest, TriggerContactsEndSafelyWhenAnObjectGoesAway) {
  GameObject* t = box("T", {0, 0, 0}, {2, 2}, true);
  GameObject* a = box("A", {0, 0, 0});
  GameObject* b = circle("B", {0.5f, 0, 0}, 0.3f);
  for (auto* o : {t, a, b}) record(o);
  world->step();
  // Two pairs, T with A and T with B, told to both sides. A and B overlap as well, but neither is
  // a trigger, so that pair reports nothing.
  ASSERT_EQ(log.size(), 4u);

  log.clear();
  a->set_active(false);
  EXPECT_EQ(log, (std::vector<std::string>{"T.exit:A", "A.exit:T"}))
      << "disabling ends the contact at once, on both sides";

  log.clear();
  world->destroy(b);
  world->step();
  EXPECT_EQ(log, std::vector<std::string>{"T.exit:B"})
      << "the survivor hears of it; the destroyed object gets nothing";

  log.clear();
  a->set_active(true);
  world->step();
  EXPECT_EQ(log, (std::vector<std::string>{"T.enter:A", "A.enter:T"}));
  log.clear();
  // This time the trigger itself goes, and the plain collider on the other side has to hear of it.
  world->destroy(t);
  world->step();
  EXPECT_EQ(log, std::vector<std::string>{"A.exit:T"});
  // Further steps would show whether something of the destroyed colliders was left in the
  // simulation; only A's is counted afterwards.
  for (int i = 0; i < 3; ++i) world->step();
  EXPECT_EQ(physics->collider_count(), 1);
}

// A and B reach T in the same step, so when the first enter frees the scene, the contact with B is
// still to be dealt with although its objects are gone.
TEST_F(PhysicsTest, CallbacksThatFreeTheSceneMidDispatchAreSafe) {
  GameObject* t = box("T", {0, 0, 0}, {2, 2}, true);
  GameObject* a = box("A", {5, 0, 0});
  GameObject* b = box("B", {5, 0, 0});
  record(t)->on_enter = [&](Collider2D&) {
    std::vector<ContentError> errs;
    // Frees every object of the scene, the one being called included.
    world->load_scene_json("Empty", nlohmann::json::parse(R"({"objects": []})"), "Empty.json",
                           &errs);
  };
  record(a);
  record(b);
  world->step();
  a->transform.local_position = {0, 0, 0};
  b->transform.local_position = {0, 0, 0};
  world->step();
  // Logged before the handler ran, and kept because the log belongs to the fixture and not to the
  // scene.
  EXPECT_EQ(log.front(), "T.enter:A");
  EXPECT_EQ(world->find_by_name("T"), nullptr);
  EXPECT_EQ(physics->collider_count(), 0);
  for (int i = 0; i < 3; ++i) world->step();
}

TEST_F(PhysicsTest, BodiesFallUnderGravityAndRestOnStaticFloors) {
  struct Case {
    float gravity_scale;
    float expected_y;  // after 1 s from rest: -g t^2 / 2 (scaled)
  } cases[] = {{1, -4.905f}, {2, -9.81f}, {0, 0}};
  for (auto& c : cases) {
    reset();
    GameObject* o = box("Body", {0, 0, 0});
    auto* rb = o->add_component<Rigidbody2D>();  // added after the collider: it takes it over
    rb->gravity_scale = c.gravity_scale;
    // Sixty steps of 1/60 s make the one second that the expected heights are worked out for.
    for (int i = 0; i < 60; ++i) world->step(1.0 / 60);
    // The margin grows with the distance: for 4.905 it is 2 percent plus 0.01, about 0.11. Motion
    // worked out in steps differs a little from the exact formula.
    EXPECT_NEAR(o->transform.position().y, c.expected_y, 0.02f * std::abs(c.expected_y) + 0.01f)
        << "gravity scale " << c.gravity_scale;
    EXPECT_NEAR(rb->velocity.y, -9.81f * c.gravity_scale, 0.05f);
    EXPECT_NEAR(o->transform.position().x, 0, 1e-5);
  }

  reset();
  box("Floor", {0, -10, 0}, {10, 1});       // top at -9.5
  box("Cloud", {0, -5, 0}, {10, 1}, true);  // a trigger does not hold bodies
  GameObject* o = box("Body", {0, 0, 0});
  o->add_component<Rigidbody2D>();
  GameObject* light = world->create("Light");
  light->transform.local_position = {3, 0, 0};
  light->add_component<Rigidbody2D>();
  light->add_component<CircleCollider2D>()->radius = 0.25f;  // collider after the body
  // Five seconds, far more than the roughly 1.4 s needed to fall 9 units, so both bodies have come
  // to rest. With the floor's top at -9.5, the box of half height 0.5 rests at -9 and the circle
  // of radius 0.25 at -9.25.
  for (int i = 0; i < 300; ++i) world->step(1.0 / 60);
  EXPECT_NEAR(o->transform.position().y, -9.0f, 0.05f);
  EXPECT_NEAR(o->get_component<Rigidbody2D>()->velocity.y, 0, 0.05f);
  EXPECT_NEAR(light->transform.position().y, -9.25f, 0.05f);

  world->set_time_scale(0);
  // Set while time stands still: it must not move the body now, but must still be there when time
  // runs again.
  o->get_component<Rigidbody2D>()->velocity = {0, 5};
  for (int i = 0; i < 30; ++i) world->step(1.0 / 60);
  EXPECT_NEAR(o->transform.position().y, -9.0f, 0.05f) << "time scale 0 freezes bodies";
  world->set_time_scale(1);
  world->step(1.0 / 60);
  EXPECT_GT(o->transform.position().y, -9.0f) << "the velocity set while paused applies";

  o->transform.local_position = {-3, -2, 0};  // game code teleports the body
  world->step(1.0 / 60);
  EXPECT_NEAR(o->transform.position().x, -3, 1e-4);
  // The body still carries the upward velocity of nearly 5 from before, which moves it less than
  // 0.1 in one step. The check allows for that and makes sure it starts from the new place.
  EXPECT_LT(o->transform.position().y, -2 + 0.2f);
}

TEST_F(PhysicsTest, ForcesAndImpulsesUseTheBodyMassWhateverItsSize) {
  physics->gravity = {0, 0};
  // A large box on purpose: its area is 9, so a mass derived from the shape would give other
  // velocities than the mass of 2 set below.
  GameObject* o = box("Body", {0, 0, 0}, {3, 3});
  auto* rb = o->add_component<Rigidbody2D>();
  rb->mass = 2;
  // Velocity changes by impulse over mass: 4 / 2 = 2, which over the following second carries the
  // body to x = 2.
  rb->add_impulse({4, 0});
  EXPECT_EQ(rb->velocity, (Vec2{2, 0})) << "an impulse changes the velocity at once";
  for (int i = 0; i < 60; ++i) world->step(1.0 / 60);
  EXPECT_NEAR(o->transform.position().x, 2, 1e-3);
  // 6 / 2 is an acceleration of 3, so a step of 1/60 s adds 0.05 and the velocity becomes 2.05.
  rb->add_force({6, 0});
  world->step(1.0 / 60);
  EXPECT_NEAR(rb->velocity.x, 2 + 3.0f / 60, 1e-4) << "F / m for one step";
  world->step(1.0 / 60);
  EXPECT_NEAR(rb->velocity.x, 2 + 3.0f / 60, 1e-4) << "a force lasts one step";

  rb->body_type = Rigidbody2D::BodyType::Static;
  rb->add_impulse({4, 0});
  // Lets the change to a static body take effect before the position is noted, so the exact
  // comparison covers a step in which it is already static.
  world->step(1.0 / 60);
  float x = o->transform.position().x;
  world->step(1.0 / 60);
  EXPECT_EQ(o->transform.position().x, x) << "a static body stays";
}

TEST_F(PhysicsTest, BadValuesAreRefusedWithoutReachingBox2D) {
  // Box2D asserts (and aborts) on non-finite boxes and on inertia that cancels out: none may get
  // through, and each collider recovers once its values are sound again.
  const float nan = std::nanf("");
  GameObject* lost = box("Lost", {nan, 0, 0});
  lost->add_component<Rigidbody2D>();
  // A finite size, but far too large to use. The box would cover the origin, so the empty result
  // below shows it was kept out.
  GameObject* huge = box("Huge", {0, 0, 0}, {1e30f, 1});
  GameObject* far = box("Far", {0, 20, 0}, {0.01f, 0.01f});
  // Next to the square of this offset, the inertia of a box 0.01 wide is too small for a float to
  // hold, so subtracting the offset's share leaves nothing usable.
  far->get_component<BoxCollider2D>()->offset = {1e5f, 0};  // inertia all in the offset
  auto* far_rb = far->add_component<Rigidbody2D>();
  // A negative mass must not stop the body from falling either.
  far_rb->mass = -5;
  for (int i = 0; i < 10; ++i) world->step(1.0 / 60);
  EXPECT_EQ(names(physics->overlap_point_all({0, 0})), std::vector<std::string>{});
  EXPECT_LT(far->transform.position().y, 20) << "still a falling body";
  EXPECT_TRUE(physics->overlap_circle({nan, 0}, 1).empty());
  EXPECT_TRUE(physics->overlap_circle({0, 0}, nan).empty());

  // Both colliders were left out, not removed: with sound values they come back at the next step,
  // in their creation order.
  lost->transform.local_position = {0, 0, -1};
  huge->get_component<BoxCollider2D>()->size = {1, 1};
  world->step(1.0 / 60);
  EXPECT_EQ(names(physics->overlap_point_all({0, 0})), (std::vector<std::string>{"Lost", "Huge"}));
}

TEST_F(PhysicsTest, PointerDownDragUpReachTheFrontMostCollider) {
  GameObject* cam = world->create("Cam");
  cam->tag = "MainCamera";
  cam->transform.local_position = {0, 0, -10};
  // Half the visible height is 4.8 units, so 960 rows show 9.6 units. With the camera at x and y
  // zero, the world's origin is at screen (270, 480), and screen y grows downwards.
  cam->add_component<Camera>()->orthographic_size = 4.8f;  // 100 pixels per unit on 960 rows
  GameObject* back = box("Back", {1, 1, 0});
  GameObject* front = box("Front", {1, 1, -1}, {1, 1}, true);  // triggers take presses too
  // Back is recorded too, so the comparisons of the whole log also prove that nothing reaches the
  // collider behind.
  record(back);
  Recorder* r = record(front);
  world->step();
  log.clear();  // the two overlap: their trigger contact is not what this test is about
  Input& in = world->input();
  // World (1, 1) is screen (370, 380).
  in.feed_pointer({370, 380}, true);
  world->step();
  ASSERT_EQ(log, std::vector<std::string>{"Front.down"});
  EXPECT_NEAR(r->pointer_events[0].world.x, 1, 1e-4);
  EXPECT_NEAR(r->pointer_events[0].world.y, 1, 1e-4);
  // The collider that took the press is remembered until the release; that is what sends later
  // drags to it wherever the pointer goes.
  EXPECT_EQ(physics->pressed_collider(), front->get_component<Collider2D>());
  world->step();
  EXPECT_EQ(log.size(), 1u) << "no drag while the pointer rests";
  // This is world (1.5, 1.8), above Front, whose top is at 1.5. The delta stays in screen pixels,
  // 50 right and 80 up, while the position is given in world units.
  in.feed_pointer({420, 300}, true);  // dragging off the collider still goes to it
  world->step();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "Front.drag");
  EXPECT_EQ(r->pointer_events[1].delta, (Vec2{50, -80}));
  EXPECT_NEAR(r->pointer_events[1].world.x, 1.5f, 1e-4);
  in.feed_pointer({420, 300}, false);
  world->step();
  EXPECT_EQ(log, (std::vector<std::string>{"Front.down", "Front.drag", "Front.up"}));
  EXPECT_EQ(physics->pressed_collider(), nullptr);

  log.clear();
  in.feed_pointer({10, 10}, true);  // nothing there
  world->step();
  // The target is chosen when the pointer goes down. That press found nothing, so neither the move
  // onto Front nor the release over it may be reported.
  in.feed_pointer({370, 380}, true);  // moving onto a collider while held is no press
  world->step();
  in.feed_pointer({370, 380}, false);
  world->step();
  EXPECT_TRUE(log.empty());

  // The camera turns screen positions into world positions, so without an enabled one a press on
  // the very spot that worked before finds nothing.
  cam->get_component<Camera>()->set_enabled(false);
  in.feed_pointer({370, 380}, true);
  world->step();
  in.feed_pointer({370, 380}, false);
  world->step();
  EXPECT_TRUE(log.empty()) << "without a camera nothing is hit";
}

TEST_F(PhysicsTest, SceneFilesSetColliderAndBodyFields) {
  auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "K", "position": [0, 0, 0], "components": [
      {"type": "Rigidbody2D", "body_type": "Kinematic", "velocity": [1, 0], "mass": 2},
      {"type": "BoxCollider2D", "size": [2, 1], "offset": [0, 0.5], "is_trigger": true}]},
    {"name": "C", "position": [5, 5, 0], "components": [{"type": "CircleCollider2D", "radius": 2}]}
  ]})");
  std::vector<ContentError> errs;
  ASSERT_TRUE(world->load_scene_json("S", doc, "S.json", &errs));
  GameObject* k = world->find_path("K");
  auto* rb = k->get_component<Rigidbody2D>();
  EXPECT_EQ(rb->body_type, Rigidbody2D::BodyType::Kinematic);
  // Reading the field back gives the name used in scene files and not a number.
  EXPECT_EQ(read_field(*rb, "body_type").str, "Kinematic");
  auto* bc = k->get_component<BoxCollider2D>();
  EXPECT_EQ(bc->size, (Vec2{2, 1}));
  EXPECT_TRUE(bc->is_trigger);
  EXPECT_EQ(world->find_path("C")->get_component<CircleCollider2D>()->radius, 2);
  for (int i = 0; i < 60; ++i) world->step(1.0 / 60);
  // A velocity of 1 for one second gives x = 1, while gravity leaves y at 0.
  EXPECT_NEAR(k->transform.position().x, 1, 1e-3) << "kinematic: moves by velocity, no gravity";
  EXPECT_NEAR(k->transform.position().y, 0, 1e-5);
  // The offset lifts the 2 by 1 box by 0.5, so after the move it covers x from 0 to 2 and y from 0
  // to 1. Without the offset its top would be at 0.5 and this point would miss.
  EXPECT_NE(physics->overlap_point({1.9f, 0.9f}), nullptr) << "the offset box moved with it";

  GameObject* copy = world->clone(*k);
  EXPECT_EQ(copy->get_component<Rigidbody2D>()->body_type, Rigidbody2D::BodyType::Kinematic);
  EXPECT_EQ(copy->get_component<BoxCollider2D>()->size, (Vec2{2, 1}));
  // The clone takes over the field values but gets a later creation number of its own, so it comes
  // after the original in query results.
  EXPECT_GT(copy->get_component<Collider2D>()->creation_order(), bc->creation_order());

  auto bad = nlohmann::json::parse(
      R"({"objects": [{"name": "B", "components": [{"type": "Rigidbody2D", "body_type": "Floaty"}]}]})");
  errs.clear();
  // An unknown enum name fails the load, and the error names the component and the field, so
  // whoever edits the scene file can find the entry.
  EXPECT_FALSE(world->load_scene_json("Bad", bad, "Bad.json", &errs));
  ASSERT_FALSE(errs.empty());
  EXPECT_NE(errs[0].to_string().find("Rigidbody2D.body_type"), std::string::npos)
      << errs[0].to_string();
}
