#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "platform/bind.h"
#include "platform/engine.h"

using namespace engine;

namespace {
std::vector<std::string> g_log;

class Probe : public Component {
 public:
  std::string label = "p";
  int count = 0;
  float speed = 0;
  Handle<GameObject> other;
  Handle<Probe> peer;
  std::vector<int> numbers;
  void awake() override { g_log.push_back(label + ".awake"); }
  void on_enable() override { g_log.push_back(label + ".enable"); }
  void on_disable() override { g_log.push_back(label + ".disable"); }
  void start() override { g_log.push_back(label + ".start"); }
  void update() override { count++; }
  void on_destroy() override { g_log.push_back(label + ".destroy"); }
  void Ping() { g_log.push_back(label + ".ping"); }
  void Add(int n) { count += n; }
  static void bind(ClassBuilder<Probe>& b) {
    b.field("label", &Probe::label)
        .field("count", &Probe::count)
        .field("speed", &Probe::speed)
        .field("other", &Probe::other)
        .field("peer", &Probe::peer)
        .field("numbers", &Probe::numbers)
        .method("Ping", &Probe::Ping)
        .method("Add", &Probe::Add);
  }
};

struct CoreTest : ::testing::Test {
  harness::TempDir dir{"core_test"};
  std::unique_ptr<World> world;
  void SetUp() override {
    g_log.clear();
    register_class<Probe>("Probe");
    std::filesystem::create_directories(dir / "scenes");
    std::filesystem::create_directories(dir / "prefabs");
    world = harness::make_world(dir);
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
};
}  // namespace

TEST_F(CoreTest, LifecycleOrderAndDeferredRemoval) {
  GameObject* o = world->create("A");
  auto* p = o->add_component<Probe>();
  EXPECT_EQ(g_log, (std::vector<std::string>{"p.awake", "p.enable"}));
  world->step();
  EXPECT_EQ(g_log.back(), "p.start");
  EXPECT_EQ(p->count, 1);
  Handle<GameObject> h(o);
  o->set_active(false);
  EXPECT_EQ(g_log.back(), "p.disable");
  world->step();
  EXPECT_EQ(p->count, 1) << "inactive objects get no per-frame step";
  o->set_active(true);
  world->destroy(o);
  EXPECT_TRUE(h.alive()) << "removal waits for the end of the frame";
  world->step();
  EXPECT_FALSE(h.alive());
  EXPECT_EQ(g_log.back(), "p.destroy");
}

TEST_F(CoreTest, RoutinesFollowScaledAndRealTime) {
  GameObject* o = world->create("A");
  auto* p = o->add_component<Probe>();
  std::vector<std::string> seen;
  auto r = [&](Probe&) -> Routine {
    seen.push_back("begin");
    co_await wait(0.5);
    seen.push_back("scaled");
    co_await next_frame();
    seen.push_back("next");
  };
  auto rt = [&](Probe&) -> Routine {
    co_await wait_realtime(0.5);
    seen.push_back("real");
  };
  start_routine(*p, r(*p));
  start_routine(*p, rt(*p));
  EXPECT_EQ(seen, std::vector<std::string>{"begin"})
      << "a routine runs at once up to its first wait";
  world->set_time_scale(0);
  for (int i = 0; i < 60; ++i) world->step(0.1);
  EXPECT_EQ(seen, (std::vector<std::string>{"begin", "real"}))
      << "scaled waits freeze at time scale 0";
  world->set_time_scale(1);
  for (int i = 0; i < 4; ++i) world->step(0.1);
  EXPECT_EQ(seen.size(), 2u) << "0.4 s of scaled time is not enough";
  int frames = 0;
  while (seen.size() < 3 && frames < 10) world->step(0.1), frames++;
  EXPECT_LE(frames, 2);
  EXPECT_EQ(seen.back(), "scaled");
  world->step(0.1);
  EXPECT_EQ(seen.back(), "next");
}

TEST_F(CoreTest, RoutineStopsWithItsObjectAndNestedRoutinesRun) {
  GameObject* o = world->create("A");
  auto* p = o->add_component<Probe>();
  int reached = 0;
  auto inner = [&]() -> Routine {
    co_await wait(0.1);
    reached++;
  };
  auto outer = [&]() -> Routine {
    co_await inner();
    reached += 10;
    co_await wait(1.0);
    reached += 100;
  };
  start_routine(*p, outer());
  for (int i = 0; i < 12; ++i) world->step(0.02);
  EXPECT_EQ(reached, 11);
  o->set_active(false);
  for (int i = 0; i < 100; ++i) world->step(0.02);
  EXPECT_EQ(reached, 11) << "deactivation stops the routine";
}

TEST_F(CoreTest, DelayedCallsByNameAndCancel) {
  GameObject* o = world->create("A");
  auto* p = o->add_component<Probe>();
  p->invoke("Ping", 0.25f);
  p->invoke("Ping", 0.5f);
  EXPECT_TRUE(p->is_invoking("Ping"));
  for (int i = 0; i < 20; ++i) world->step(0.02);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "p.ping"), 1);
  p->cancel_invoke("Ping");
  for (int i = 0; i < 40; ++i) world->step(0.02);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "p.ping"), 1);
  EXPECT_FALSE(p->is_invoking());
}

TEST_F(CoreTest, SceneLoadOrderPersistenceAndReferences) {
  write("scenes/One.json", R"({"objects": [
    {"name": "Keeper", "components": [{"type": "Probe", "label": "keeper"}]},
    {"name": "Root", "children": [{"name": "Kid", "components": [{"type": "Probe", "label": "kid", "other": "/Root", "peer": "/Keeper", "numbers": [1, 2, 3]}]}]}
  ]})");
  write("scenes/Two.json",
        R"({"objects": [{"name": "New", "components": [{"type": "Probe", "label": "new"}]}]})");
  std::vector<std::string> events;
  world->scene_loaded.add([&](const std::string& n) { g_log.push_back("loaded:" + n); });
  ASSERT_TRUE(world->load_scene_now("One"));
  EXPECT_EQ(g_log, (std::vector<std::string>{"keeper.awake", "keeper.enable", "kid.awake",
                                             "kid.enable", "loaded:One"}));
  auto* kid = world->find_path("Root/Kid")->get_component<Probe>();
  EXPECT_EQ(kid->other.get(), world->find_path("Root"));
  EXPECT_EQ(kid->peer->label, "keeper");
  EXPECT_EQ(read_field(*kid, "numbers").list.size(), 3u);
  world->dont_destroy_on_load(world->find_path("Keeper"));
  world->step();
  EXPECT_EQ(g_log[g_log.size() - 2], "keeper.start")
      << "first-frame steps run after the scene-loaded notification";
  g_log.clear();
  world->load_scene("Two");
  world->step();
  EXPECT_EQ(g_log, (std::vector<std::string>{"kid.disable", "kid.destroy", "new.awake",
                                             "new.enable", "loaded:Two"}));
  EXPECT_NE(world->find_path("Keeper"), nullptr);
  EXPECT_EQ(world->scene_name(), "Two");
}

TEST_F(CoreTest, BadContentNamesFileObjectAndField) {
  struct Case {
    std::string body, needle;
  } cases[] = {
      {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
       "A: Nope: unknown component type"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "cnt": 1}]}]})",
       "A: Probe.cnt: unknown field"},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Probe", "other": "/Z"}]}]}]})",
       "A/B: Probe.other: reference \"/Z\" resolves to nothing"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "count": "x"}]}]})",
       "Probe.count: expected a number"},
      {R"({"objects": [ {"name": )", "malformed JSON"},
      {R"({"objects": [{"prefab": "Missing"}]})", "prefab file not found"},
  };
  write("scenes/Good.json",
        R"({"objects": [{"name": "G", "components": [{"type": "Probe", "label": "g"}]}]})");
  ASSERT_TRUE(world->load_scene_now("Good"));
  for (auto& c : cases) {
    write("scenes/Bad.json", c.body);
    std::vector<ContentError> errs;
    EXPECT_FALSE(world->load_scene_now("Bad", &errs));
    ASSERT_FALSE(errs.empty()) << c.body;
    EXPECT_NE(errs[0].to_string().find(c.needle), std::string::npos) << errs[0].to_string();
    EXPECT_EQ(world->scene_name(), "Good") << "a failed load keeps the current scene";
    EXPECT_NE(world->find_path("G"), nullptr);
  }
  std::string failed;
  world->scene_failed.add([&](const std::string& n, const std::string&) { failed = n; });
  world->load_scene("Nowhere");
  world->step();
  EXPECT_EQ(failed, "Nowhere");
}

// Content of any shape is a reported problem: the load fails with the file, object and field
// named, the running scene stays, and nothing out of range reaches a field.
TEST_F(CoreTest, HostileContentIsReportedAndTheSceneStays) {
  write("prefabs/Item.json", R"({"name": "Item", "components": [{"type": "Probe"}],
    "children": [{"name": "Lock"}]})");
  write("prefabs/List.json", "[1, 2]");
  std::string deep_objects = R"({"name": "D0")";
  for (int i = 1; i <= 110; ++i)
    deep_objects += R"(, "children": [{"name": "D)" + std::to_string(i) + "\"";
  for (int i = 1; i <= 110; ++i) deep_objects += "}]";
  deep_objects += "}";
  struct Case {
    std::string body, needle;
  } cases[] = {
      {R"({"objects": [{"name": 5}]})", "name: expected a string"},
      {R"({"objects": [{"name": "A", "layer": "top"}]})", "A: layer: expected a whole number"},
      {R"({"objects": [{"name": "A", "layer": 1e19}]})", "A: layer: expected a whole number"},
      {R"({"objects": [{"name": "A", "layer": 2.5}]})", "A: layer: expected a whole number"},
      {R"({"objects": [{"name": "A", "layer": 888e888}]})", "malformed JSON"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "count": 1e19}]}]})",
       "A: Probe.count: number out of range"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "count": -3e9}]}]})",
       "A: Probe.count: number out of range"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "speed": 1e39}]}]})",
       "A: Probe.speed: number out of range"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Probe", "numbers": [1, 1e19]}]}]})",
       "A: Probe.numbers: number out of range"},
      {R"({"objects": [{"name": "A", "position": [1e39, 0, 0]}]})",
       "A: position: expected [x, y, z]"},
      {R"({"objects": [{"name": "A", "components": [5]}]})", "each component needs a \"type\""},
      {R"({"objects": [{"name": "A", "children": ["x"]}]})", "an object must be a JSON object"},
      {R"({"objects": [{"prefab": "Item", "components": [5, {"type": "Probe", "count": 1}]}]})",
       "each component needs a \"type\""},
      {R"({"objects": [{"prefab": "Item", "children": ["x", {"name": "Lock"}]}]})",
       "an object must be a JSON object"},
      {R"({"objects": [{"prefab": "List"}]})", "a prefab must be a JSON object"},
      {R"({"objects": [{"prefab": "../scenes/Good"}]})", "not a prefab name inside"},
      {R"({"objects": [{"prefab": "/etc/passwd"}]})", "not a prefab name inside"},
      {std::string(R"({"objects": )") + std::string(1000, '[') + std::string(1000, ']') + "}",
       "nested more than"},
      {R"({"objects": [)" + deep_objects + "]}", "nested more than 100 levels"},
  };
  write("scenes/Good.json",
        R"({"objects": [{"name": "G", "components": [{"type": "Probe", "label": "g"}]}]})");
  ASSERT_TRUE(world->load_scene_now("Good"));
  std::vector<std::string> failed;
  world->scene_failed.add([&](const std::string& n, const std::string&) { failed.push_back(n); });
  for (auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 120));
    write("scenes/Bad.json", c.body);
    std::vector<ContentError> errs;
    EXPECT_FALSE(world->load_scene_now("Bad", &errs));
    ASSERT_FALSE(errs.empty());
    EXPECT_TRUE(std::any_of(errs.begin(), errs.end(), [&](const ContentError& e) {
      return e.to_string().find(c.needle) != std::string::npos;
    })) << errs[0].to_string();
    // The same scene asked for during play.
    failed.clear();
    world->load_scene("Bad");
    world->step();
    EXPECT_EQ(failed, std::vector<std::string>{"Bad"});
    EXPECT_EQ(world->scene_name(), "Good");
    EXPECT_NE(world->find_path("G"), nullptr);
    EXPECT_EQ(world->validate_file(dir / "scenes" / "Bad.json", false).empty(), false);
  }
  // Prefab files are checked the same way on their own.
  write("prefabs/Odd.json", R"({"name": 5, "layer": "top", "children": [7]})");
  EXPECT_EQ(world->validate_file(dir / "prefabs" / "Odd.json", true).size(), 3u);
  EXPECT_EQ(world->instantiate_prefab("Odd"), nullptr);
  EXPECT_EQ(world->instantiate_prefab("../scenes/Good"), nullptr);

  // Scene names stay inside the scenes folder, whatever the file they would reach.
  for (const char* name : {"../scenes/Good", "/etc/passwd", "", "./Good"}) {
    std::vector<ContentError> errs;
    EXPECT_FALSE(world->load_scene_now(name, &errs)) << name;
    ASSERT_EQ(errs.size(), 1u) << name;
    EXPECT_NE(errs[0].message.find("not a scene name"), std::string::npos) << errs[0].message;
  }
  EXPECT_EQ(world->scene_name(), "Good");
}

// A bound method's argument that does not fit its type arrives as nothing rather than as
// whatever the conversion leaves.
TEST_F(CoreTest, MethodArgumentsOutOfRangeAreNotConverted) {
  Probe* p = world->create("A")->add_component<Probe>();
  call_method(*p, "Add", Value::of(4.0));
  for (double huge : {1e19, -1e19, 3e9}) call_method(*p, "Add", Value::of(huge));
  EXPECT_EQ(p->count, 4);
}

TEST_F(CoreTest, PrefabOverridesAndCloneRemapsInnerReferences) {
  write("prefabs/Item.json",
        R"({"name": "Item", "components": [{"type": "Probe", "label": "item", "other": "Lock"}],
    "children": [{"name": "Lock", "active": true}]})");
  write(
      "scenes/S.json",
      R"({"objects": [{"prefab": "Item", "name": "First", "components": [{"type": "Probe", "count": 5}],
    "children": [{"name": "Lock", "active": false}]}]})");
  ASSERT_TRUE(world->load_scene_now("S"));
  GameObject* first = world->find_path("First");
  auto* p = first->get_component<Probe>();
  EXPECT_EQ(p->label, "item");
  EXPECT_EQ(p->count, 5);
  EXPECT_EQ(p->other.get(), first->find("Lock"));
  EXPECT_FALSE(first->find("Lock")->active_self());
  GameObject* copy = world->clone(*first);
  auto* cp = copy->get_component<Probe>();
  EXPECT_EQ(cp->count, 5);
  EXPECT_EQ(cp->other.get(), copy->find("Lock"))
      << "a reference inside the copied tree points into the copy";
  GameObject* inst = world->instantiate_prefab("Item");
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->get_component<Probe>()->other.get(), inst->find("Lock"));
}

TEST_F(CoreTest, BoundMethodsAndCameraProjection) {
  GameObject* o = world->create("A");
  auto* p = o->add_component<Probe>();
  EXPECT_TRUE(call_method(*p, "Add", Value::of(4.0)));
  EXPECT_EQ(p->count, 4);
  EXPECT_FALSE(call_method(*p, "Missing"));
  GameObject* cam = world->create("Cam");
  cam->tag = "MainCamera";
  cam->transform.local_position = {1, 2, -10};
  auto* c = cam->add_component<Camera>();
  c->orthographic_size = 5;
  ASSERT_EQ(world->main_camera(), c);
  Vec3 s = c->world_to_screen({1, 2, 0});
  EXPECT_FLOAT_EQ(s.x, 270);
  EXPECT_FLOAT_EQ(s.y, 480);
  EXPECT_FLOAT_EQ(s.z, 10);
  Vec3 w = c->screen_to_world({270 + 96, 480 - 96, 10});
  EXPECT_NEAR(w.x, 2, 1e-4);
  EXPECT_NEAR(w.y, 3, 1e-4);
  EXPECT_NEAR(w.z, 0, 1e-4);
  c->viewport = {0, 0.25f, 1, 0.5f};
  EXPECT_FLOAT_EQ(c->world_to_screen({1, 2, 0}).y, 480);
  EXPECT_FLOAT_EQ(c->units_per_pixel(), 10.0f / 480);
}

TEST_F(CoreTest, InputTapShowsDownThenUp) {
  Input& in = world->input();
  in.feed_pointer({10, 20}, true);
  in.feed_pointer({10, 20}, false);
  world->step();
  EXPECT_TRUE(in.pointer_down());
  EXPECT_TRUE(in.pointer_held());
  EXPECT_FALSE(in.pointer_up());
  world->step();
  EXPECT_FALSE(in.pointer_down());
  EXPECT_TRUE(in.pointer_up());
  EXPECT_FALSE(in.pointer_held());
  world->step();
  EXPECT_FALSE(in.pointer_up());
  in.feed_key(Key::Back, true);
  world->step();
  EXPECT_TRUE(in.key_down(Key::Back));
  EXPECT_TRUE(in.key_held(Key::Back));
}

TEST_F(CoreTest, BlockedInputReleasesTheGameAndHidesPressesUntilLifted) {
  Input& in = world->input();
  struct Seen {
    bool down, held, up, raw_down, raw_held;
  };
  auto seen = [&] {
    return Seen{in.pointer_down(), in.pointer_held(), in.pointer_up(), in.raw_pointer_down(),
                in.raw_pointer_held()};
  };
  in.feed_pointer({5, 5}, true);
  world->step();
  EXPECT_TRUE(seen().down);
  // A cover appears while the finger is down: the game is let go of at once.
  in.set_blocked(true);
  world->step();
  Seen s = seen();
  EXPECT_TRUE(s.up);
  EXPECT_FALSE(s.held);
  EXPECT_TRUE(s.raw_held);
  // Taps on the cover reach only whoever reads the raw pointer.
  in.feed_pointer({5, 5}, false);
  world->step();
  in.feed_pointer({7, 7}, true);
  world->step();
  s = seen();
  EXPECT_FALSE(s.down);
  EXPECT_FALSE(s.up);
  EXPECT_TRUE(s.raw_down);
  // The cover goes while that finger is still down: the game does not see it until it lifts.
  in.set_blocked(false);
  world->step();
  s = seen();
  EXPECT_FALSE(s.down || s.held || s.up);
  in.feed_pointer({7, 7}, false);
  world->step();
  s = seen();
  EXPECT_FALSE(s.up) << "the hidden press ends unseen";
  in.feed_pointer({8, 8}, true);
  world->step();
  EXPECT_TRUE(seen().down) << "the next press is the game's again";
}

// Whether an object is active in the hierarchy is remembered between changes: every kind of
// change must still show at once, for the object and everything below it.
TEST_F(CoreTest, ActivityInTheHierarchyFollowsEveryChange) {
  GameObject* top = world->create("Top");
  GameObject* mid = world->create("Mid", top);
  GameObject* leaf = world->create("Leaf", mid);
  GameObject* other = world->create("Other");
  auto* probe = leaf->add_component<Probe>();
  struct Step {
    const char* what;
    std::function<void()> change;
    bool leaf_active;
  } steps[] = {
      {"as made", [] {}, true},
      {"the top hidden", [&] { top->set_active(false); }, false},
      {"the top shown", [&] { top->set_active(true); }, true},
      {"the middle hidden", [&] { mid->set_active(false); }, false},
      {"moved out from under it", [&] { leaf->set_parent(other, false); }, true},
      {"under a hidden parent", [&] { other->set_active(false); }, false},
      {"back under the middle, shown", [&] { mid->set_active(true), leaf->set_parent(mid, false); },
       true},
      {"the leaf itself hidden", [&] { leaf->set_active(false); }, false},
      {"and shown", [&] { leaf->set_active(true); }, true},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(leaf->active_in_hierarchy(), s.leaf_active) << s.what;
    EXPECT_EQ(probe->is_active_and_enabled(), s.leaf_active) << s.what;
  }
  // A copy of a hidden object, and objects a scene file makes hidden.
  top->set_active(false);
  GameObject* copy = world->clone(*top, nullptr, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->find("Mid/Leaf")->active_in_hierarchy());
  copy->set_active(true);
  EXPECT_TRUE(copy->find("Mid/Leaf")->active_in_hierarchy());
  write("scenes/hidden.json", R"({"objects": [{"name": "Holder", "children": [
    {"name": "Shut", "active": false, "children": [{"name": "Inside"}]}]}]})");
  ASSERT_TRUE(world->load_scene_now("hidden"));
  GameObject* holder = world->find_by_name("Holder");
  ASSERT_NE(holder, nullptr);
  GameObject* shut = holder->find("Shut");
  ASSERT_NE(shut, nullptr);
  EXPECT_FALSE(shut->find("Inside")->active_in_hierarchy());
  shut->set_active(true);
  EXPECT_TRUE(shut->find("Inside")->active_in_hierarchy());
}

// The main camera: the active one tagged "MainCamera", else the first active one, as cameras
// come, go, hide and are removed.
TEST_F(CoreTest, TheMainCameraFollowsCamerasComingAndGoing) {
  EXPECT_EQ(world->main_camera(), nullptr);
  auto* first = world->create("First")->add_component<Camera>();
  auto* second = world->create("Second")->add_component<Camera>();
  EXPECT_EQ(world->main_camera(), first) << "the first, without a tag";
  second->game_object().tag = "MainCamera";
  EXPECT_EQ(world->main_camera(), second);
  second->game_object().set_active(false);
  EXPECT_EQ(world->main_camera(), first) << "a hidden camera is not the main one";
  second->game_object().set_active(true);
  world->destroy(&second->game_object());
  world->step(0.01);
  EXPECT_EQ(world->main_camera(), first) << "a removed one neither";
  world->destroy(first);
  world->step(0.01);
  EXPECT_EQ(world->main_camera(), nullptr) << "nor a removed component";
  auto* later = world->create("Later")->add_component<Camera>();
  EXPECT_EQ(world->main_camera(), later);
}

TEST_F(CoreTest, TransformHierarchy) {
  GameObject* a = world->create("A");
  GameObject* b = world->create("B", a);
  a->transform.local_position = {1, 0, 0};
  a->transform.local_rotation = {0, 0, 90};
  a->transform.local_scale = {2, 2, 1};
  b->transform.local_position = {1, 0, 0};
  Vec3 p = b->transform.position();
  EXPECT_NEAR(p.x, 1, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  b->transform.set_position({3, 3, 0});
  EXPECT_NEAR(b->transform.position().x, 3, 1e-5);
  EXPECT_NEAR(b->transform.position().y, 3, 1e-5);
  EXPECT_NEAR(b->transform.rotation_z(), 90, 1e-4);
  b->set_parent(nullptr, true);
  EXPECT_NEAR(b->transform.position().x, 3, 1e-5);
  EXPECT_NEAR(b->transform.local_rotation.z, 90, 1e-4);
  EXPECT_NEAR(b->transform.local_scale.x, 2, 1e-5);
  a->transform.local_rotation = {0, 60, 0};
  EXPECT_NEAR(a->transform.local_matrix().a, 1.0f, 1e-5) << "y rotation squashes x by cos(y)";
}
