/*
 * Exercises keyframe clips, animator state machines and tweens by stepping a world by hand and
 * checking the values left on a game object. The usual path is JSON text written to a temporary
 * content directory, loaded as a clip or controller, attached to an object, then advanced with
 * fixed time steps while a test component records what was written and called. Entering a clip
 * shows its pose at time 0 and does not advance it, so most expected numbers count one step less
 * than the steps taken. Further tests cover the loaders' error texts, their cache and the easing
 * curves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "platform/animation.h"
#include "platform/bind.h"
#include "platform/tween.h"

using namespace engine;

namespace {
// Calls from every Probe land here in order, tagged with the object's name, so a test can check
// both who received an event and when. It is global and outlives each fixture, so SetUp has to
// empty it.
std::vector<std::string> g_calls;

// The component that clips, events and tweens act on. The plain fields cover a number, colours and
// text, while level goes through a custom setter that counts how often it is assigned.
class Probe : public Component {
 public:
  float glow = 0;
  Color tint;
  Color color;
  std::string label;
  float level = 0;
  int level_writes = 0;  // how often animation wrote "level"
  void Hit(int n) { g_calls.push_back(game_object().name + ".Hit(" + std::to_string(n) + ")"); }
  void Hide() { game_object().set_active(false); }
  static void bind(ClassBuilder<Probe>& b) {
    // These strings are the names the JSON uses: a curve's property "Probe.glow" is the registered
    // class name plus the name given here. Renaming one breaks the clips written in the tests
    // below.
    b.field("glow", &Probe::glow)
        .field("tint", &Probe::tint)
        .field("color", &Probe::color)
        .field("label", &Probe::label)
        .custom(
            "level", [](const Probe& p) { return Value::of(double(p.level)); },
            [](Probe& p, const nlohmann::json& j, LoadContext& ctx) {
              // A value that is not a number leaves through ctx.fail before anything is assigned,
              // so neither level nor the counter changes on bad input.
              double v;
              if (!detail::json_number(j, v)) return ctx.fail("expected a number");
              p.level = float(v);
              p.level_writes++;
            })
        .method("Hit", &Probe::Hit)
        .method("Hide", &Probe::Hide);
  }
};

// A second receiver of the same event method on the same object.
class Listener : public Component {
 public:
  std::vector<int> got;
  void Hit(int n) { got.push_back(n); }
  static void bind(ClassBuilder<Listener>& b) { b.method("Hit", &Listener::Hit); }
};

// Gives each test its own content directory and a fresh world running both the animation and the
// tween system. The world is declared after dir, so it is destroyed first, while dir still exists.
struct AnimTest : ::testing::Test {
  harness::TempDir dir{"anim_test"};
  std::unique_ptr<World> world;

  void SetUp() override {
    g_calls.clear();
    // Classes are registered before any content is loaded, because scenes and curves refer to
    // components by these names.
    register_anim_classes();
    register_class<Probe>("Probe");
    register_class<Listener>("Listener");
    std::filesystem::create_directories(dir / "animations");
    std::filesystem::create_directories(dir / "scenes");
    world = harness::make_world<AnimationSystem, TweenSystem>(dir);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, and a
  // load on the next line reads the complete text.
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  // Writes the text as a content file and loads it through the normal loader. The clip takes its
  // name from the file, which is why play("show") finds show.anim.json. A failed load is reported
  // but still returns null, as the check is not fatal.
  std::shared_ptr<AnimationClip> clip(const std::string& name, const std::string& text) {
    write("animations/" + name + ".anim.json", text);
    std::string err;
    auto c = load_animation_clip("animations/" + name + ".anim.json", &err);
    EXPECT_TRUE(c) << err;
    return c;
  }
  // Clips named by the controller's states must be written first, because loading a controller
  // loads them as well.
  std::shared_ptr<AnimatorController> controller(const std::string& name, const std::string& text) {
    write("animations/" + name + ".controller.json", text);
    std::string err;
    auto c = load_animator_controller("animations/" + name + ".controller.json", &err);
    EXPECT_TRUE(c) << err;
    return c;
  }
  // The default step of 0.25 is exact in binary, so four steps add up to exactly 1 and key or
  // event times such as 0.5 are hit without rounding.
  void steps(int n, double dt = 0.25) {
    for (int i = 0; i < n; ++i) world->step(dt);
  }
};

// One clip keying every kind of property, played automatically from a scene file.
TEST_F(AnimTest, ClipDrivesTransformsActiveFieldsAndColours) {
  clip("show", R"({"length": 1, "curves": [
    {"path": "Arm", "property": "local_position", "keys": [[0, [0, 0, 0]], [1, [4, 8, 0]]]},
    {"path": "Arm", "property": "rotation", "keys": [[0, 0], [1, 90]]},
    {"property": "position", "keys": [[0, [0, 0]], [1, [2, 0]]]},
    {"property": "scale", "keys": [[0, [1, 1, 1]], [1, [3, 3, 3]]]},
    {"path": "Lamp", "property": "active", "keys": [[0, false], [0.5, true]]},
    {"path": "Arm", "property": "Probe.glow", "keys": [[0, 0], [1, 10]]},
    {"path": "Arm", "property": "Probe.tint", "keys": [[0, "#ff000000"], [1, [0, 0, 1, 1]]]},
    {"path": "Arm", "property": "Probe.label", "keys": [[0, "start"], [0.5, "middle"]]}],
    "events": [{"t": 0.5, "method": "Hit", "arg": 1}, {"t": 1, "method": "Hit", "arg": 2}]})");
  write("scenes/S.json", R"({"objects": [{"name": "Stage", "position": [10, 0, 0], "children": [
    {"name": "Actor", "position": [0, 5, 2], "components": [
       {"type": "Animation", "clip": "animations/show.anim.json"}, {"type": "Probe"}],
     "children": [{"name": "Arm", "components": [{"type": "Probe"}]}, {"name": "Lamp"}]}]}]})");
  std::vector<ContentError> errs;
  // Fatal on failure, since the lines after it dereference objects that exist only if the scene
  // loaded.
  ASSERT_TRUE(world->load_scene_now("S", &errs)) << (errs.empty() ? "" : errs[0].to_string());
  GameObject* actor = world->find_path("Stage/Actor");
  GameObject* arm = actor->find("Arm");
  auto* probe = arm->get_component<Probe>();
  auto* anim = actor->get_component<LegacyAnimation>();

  // One row gives the number of further steps to take and everything expected afterwards. Row two
  // ends at clip time 0.5: the Arm's x is halfway from 0 to 4, so 2, glow is 5, rotation 45, scale
  // 2, and tint is halfway between (1,0,0,0) and (0,0,1,1). Booleans and text do not blend; they
  // switch when their key is reached.
  struct Expect {
    int steps;
    float x, glow, rot, world_x, scale;
    Color tint;
    bool lamp;
    const char* label;
    std::vector<std::string> calls;
  } table[] = {
      // Entering shows the first pose; time runs from the next step.
      {1, 0, 0, 0, 0, 1, {1, 0, 0, 0}, false, "start", {}},
      {2, 2, 5, 45, 1, 2, {0.5f, 0, 0.5f, 0.5f}, true, "middle", {"Actor.Hit(1)"}},
      {2, 4, 10, 90, 2, 3, {0, 0, 1, 1}, true, "middle", {"Actor.Hit(1)", "Actor.Hit(2)"}},
      // Past the end of a clip that does not loop: nothing changes and no event repeats.
      {4, 4, 10, 90, 2, 3, {0, 0, 1, 1}, true, "middle", {"Actor.Hit(1)", "Actor.Hit(2)"}},
  };
  // Running total of steps, used only to label failures, since the counts in the table are
  // relative to the previous row.
  int at = 0;
  for (auto& e : table) {
    steps(e.steps);
    at += e.steps;
    SCOPED_TRACE("after step " + std::to_string(at));
    EXPECT_NEAR(arm->transform.local_position.x, e.x, 1e-5);
    // The Arm's last key is [4, 8, 0], so y is twice x at every time.
    EXPECT_NEAR(arm->transform.local_position.y, e.x * 2, 1e-5);
    EXPECT_NEAR(arm->transform.local_rotation.z, e.rot, 1e-4);
    // Stage sits at x = 10 and Actor starts at local y = 5, so a curve applied to the local
    // position would give world x = 11 in row two instead of 1.
    EXPECT_NEAR(actor->transform.position().x, e.world_x, 1e-5) << "position is in world space";
    EXPECT_NEAR(actor->transform.position().y, 0, 1e-5);
    EXPECT_NEAR(actor->transform.local_position.z, 2, 1e-5) << "[x, y] keys keep z";
    EXPECT_NEAR(actor->transform.local_scale.x, e.scale, 1e-5);
    EXPECT_NEAR(probe->glow, e.glow, 1e-4);
    EXPECT_NEAR(probe->tint.r, e.tint.r, 1e-4);
    EXPECT_NEAR(probe->tint.b, e.tint.b, 1e-4);
    EXPECT_NEAR(probe->tint.a, e.tint.a, 1e-4);
    EXPECT_EQ(actor->find("Lamp")->active_self(), e.lamp);
    EXPECT_EQ(probe->label, e.label);
    EXPECT_EQ(g_calls, e.calls);
  }
  EXPECT_FALSE(anim->is_playing()) << "a clip that does not loop stops after its end";
  // Calls Play by its bound name with a boxed argument instead of through C++, which also proves
  // that the binding exists and accepts a string.
  EXPECT_TRUE(call_method(*anim, "Play", Value::of(std::string("show"))));
  EXPECT_TRUE(anim->is_playing("show"));
  // The first step after Play shows time 0 again, so glow drops from 10 back to 0.
  steps(1);
  EXPECT_NEAR(probe->glow, 0, 1e-5) << "Play starts the clip over";
  EXPECT_FALSE(anim->play("nothing"));
}

// The clip lists its events out of time order (0.9, 0, 0.5), yet they must fire in time order. An
// event fires in the step that reaches or passes its time and not again in the following one:
// landing on 0.5 fires 5, and the next step, to 1.0, fires only 9 and then the 0 of the new pass.
TEST_F(AnimTest, LoopWrapsAndEventsFireOncePerPassOnEveryReceiver) {
  auto pulse = clip("pulse", R"({"length": 1, "loop": true,
    "curves": [{"property": "Probe.glow", "keys": [[0, 0], [1, 1]]}],
    "events": [{"t": 0.9, "method": "Hit", "arg": 9}, {"t": 0, "method": "Hit", "arg": 0},
               {"t": 0.5, "method": "Hit", "arg": 5}]})");
  GameObject* o = world->create("Root");
  auto* probe = o->add_component<Probe>();
  auto* listener = o->add_component<Listener>();
  auto* anim = o->add_component<LegacyAnimation>();
  anim->clips = {pulse};
  ASSERT_TRUE(anim->play("pulse"));

  // Each row is one step of its own length. The last goes from 2.25 to 5.25 and passes 2.5, 2.9,
  // 3.0 and so on, so a long step must replay every pass it crosses and not just the final one.
  struct Step {
    double dt;
    float glow;
    std::vector<int> hits;  // events fired by this step, in order
  } table[] = {
      {0.25, 0, {0}},        // entering at 0 fires the event at 0
      {0.25, 0.25f, {}},     // 0.25
      {0.25, 0.5f, {5}},     // 0.5
      {0.5, 0, {9, 0}},      // 1.0: the end of one pass is the start of the next
      {0.75, 0.75f, {5}},    // 1.75
      {0.5, 0.25f, {9, 0}},  // 2.25, across the wrap
      {3.0, 0.25f, {5, 9, 0, 5, 9, 0, 5, 9, 0}},  // three whole loops in one step
  };
  // Number of hits already checked. Slicing the listener's log from here leaves only what the
  // latest step fired.
  std::size_t seen = 0;
  for (auto& s : table) {
    world->step(s.dt);
    SCOPED_TRACE("t = " + std::to_string(world->time().time));
    EXPECT_NEAR(probe->glow, s.glow, 1e-4);
    std::vector<int> fired(listener->got.begin() + seen, listener->got.end());
    EXPECT_EQ(fired, s.hits);
    seen = listener->got.size();
  }
  EXPECT_EQ(g_calls.size(), listener->got.size()) << "every component binding the method hears it";
  EXPECT_TRUE(anim->is_playing("pulse"));
  anim->stop();
  steps(4);
  // Four more steps would cover a whole pass and fire every event, so an unchanged count shows
  // that stop silences them.
  EXPECT_EQ(listener->got.size(), seen);
  EXPECT_NEAR(probe->glow, 0.25f, 1e-4) << "stop keeps the pose";
}

// Four states, each showing its own glow; transitions on every kind of parameter.
struct ControllerTest : AnimTest {
  Animator* animator = nullptr;
  Probe* probe = nullptr;
  void SetUp() override {
    AnimTest::SetUp();
    // A single key holds its value for the whole clip, so glow depends on the state alone and
    // never on the time within it: idle 0, run 1, jump 2, hurt 3.
    for (auto [name, glow, loop] :
         {std::tuple{"idle", 0, true}, {"run", 1, true}, {"jump", 2, false}, {"hurt", 3, false}})
      clip(name, "{\"length\": 1, \"loop\": " + std::string(loop ? "true" : "false") +
                     ", \"curves\": [{\"property\": \"Probe.glow\", \"keys\": [[0, " +
                     std::to_string(glow) + "]]}]}");
    // Hurt leaves on exit time alone, while Jump needs both its exit time and a low Speed. Jump
    // plays at speed 2, so a 0.25 step moves it by half of its one second clip.
    auto ctl = controller("hero", R"({
      "parameters": {"Selected": "bool", "Go": "trigger", "Level": "int", "Speed": "float"},
      "default": "Idle",
      "states": {"Idle": {"clip": "animations/idle.anim.json"},
                 "Run": {"clip": "animations/run.anim.json"},
                 "Jump": {"clip": "animations/jump.anim.json", "speed": 2},
                 "Hurt": {"clip": "animations/hurt.anim.json"}},
      "transitions": [
        {"from": "any", "to": "Hurt", "conditions": [["Go", "trigger"]]},
        {"from": "Idle", "to": "Run", "conditions": [["Selected", "if"]]},
        {"from": "Run", "to": "Idle", "conditions": [["Selected", "if_not"]]},
        {"from": "Idle", "to": "Jump", "conditions": [["Level", "greater", 2]]},
        {"from": "Hurt", "to": "Idle", "exit_time": 0.5},
        {"from": "Jump", "to": "Idle", "exit_time": 1.0, "conditions": [["Speed", "less", 0.5]]},
        {"from": "any", "to": "Run", "conditions": [["Level", "less", 0]]}]})");
    GameObject* o = world->create("Hero");
    probe = o->add_component<Probe>();
    // No clip shows -1, so a check for Idle's glow of 0 cannot pass unless the animator really
    // posed the object.
    probe->glow = -1;
    animator = o->add_component<Animator>();
    animator->controller = ctl;
  }
  // Checks the state's name and its pose together, which shows that a transition also displays the
  // new state within the step that takes it.
  void expect_state(const char* name, float glow) {
    EXPECT_TRUE(animator->is_in_state(name)) << "in " << animator->current_state_name();
    EXPECT_NEAR(probe->glow, glow, 1e-5);
  }
};

TEST_F(ControllerTest, TransitionsFollowBoolIntFloatAndExitTime) {
  EXPECT_EQ(animator->current_state_name(), "Idle") << "the default state before any step";
  steps(1);
  expect_state("Idle", 0);
  animator->set_bool("Selected", true);
  EXPECT_TRUE(animator->get_bool("Selected"));
  steps(1);
  expect_state("Run", 1);
  // The step that entered Run left it at 0, so three more bring it to 0.75.
  steps(3);
  EXPECT_NEAR(animator->normalized_time(), 0.75f, 1e-5);
  animator->set_bool("Selected", false);
  steps(1);
  expect_state("Idle", 0);

  animator->set_integer("Level", 3);
  steps(1);
  expect_state("Jump", 2);
  // Level has to go back below the threshold, or Idle would leave for Jump again as soon as the
  // animator returned to it.
  animator->set_integer("Level", 0);
  animator->set_float("Speed", 1);
  steps(1);
  EXPECT_NEAR(animator->normalized_time(), 0.5f, 1e-5) << "the state's speed doubles its pace";
  // These steps take Jump to 1.0 and then 1.5 of its length. With Speed at 1 the second condition
  // keeps failing, so the state must wait past its end.
  steps(2);
  EXPECT_TRUE(animator->is_in_state("Jump")) << "exit time reached but Speed is not below 0.5";
  animator->set_float("Speed", 0.25f);
  steps(1);
  expect_state("Idle", 0);

  // "any" to the current state without a trigger does not restart it.
  animator->set_bool("Selected", true);
  // Level stays negative, so the transition from any state to Run holds in every later step. If it
  // restarted Run, the time below would stay at 0 instead of reaching 0.5. Selected is true so
  // that Run does not leave for Idle.
  animator->set_integer("Level", -1);
  steps(1);
  expect_state("Run", 1);
  steps(2);
  EXPECT_NEAR(animator->normalized_time(), 0.5f, 1e-5);
  EXPECT_EQ(animator->get_integer("Level"), -1);
  EXPECT_NEAR(animator->get_float("Speed"), 0.25f, 1e-6);
}

TEST_F(ControllerTest, TriggersAreConsumedAndPlayAndRebindSwitchStates) {
  steps(1);
  animator->set_trigger("Go");
  steps(1);
  expect_state("Hurt", 3);
  steps(1);
  EXPECT_TRUE(animator->is_in_state("Hurt")) << "exit time 0.5 not reached at 0.25";
  // This step brings Hurt to 0.5, exactly its exit time, and reaching it is enough to leave.
  steps(1);
  expect_state("Idle", 0);
  steps(4);
  EXPECT_TRUE(animator->is_in_state("Idle")) << "the trigger was used up by the first transition";

  // A triggered transition from "any" may re-enter the current state.
  EXPECT_TRUE(call_method(*animator, "SetTrigger", Value::of(std::string("Go"))));
  // The first of these steps enters Hurt at 0 and the second advances it to 0.25, so the restart
  // checked next is visible as a drop back to 0.
  steps(2);
  EXPECT_NEAR(animator->normalized_time(), 0.25f, 1e-5);
  animator->set_trigger("Go");
  steps(1);
  EXPECT_TRUE(animator->is_in_state("Hurt"));
  EXPECT_NEAR(animator->normalized_time(), 0, 1e-6) << "Hurt started over";

  // A trigger can be taken back before anything uses it.
  steps(2);
  animator->set_trigger("Go");
  animator->reset_trigger("Go");
  steps(1);
  EXPECT_TRUE(animator->is_in_state("Idle"));

  // The second argument is a start point as a fraction of the state's length. The step that shows
  // the state does not advance it, so the time read afterwards is still 0.5.
  animator->play("Jump", 0.5f);
  EXPECT_TRUE(animator->is_in_state("Jump")) << "play switches at once";
  EXPECT_NEAR(probe->glow, 0, 1e-6) << "and shows the state in the next step";
  steps(1);
  expect_state("Jump", 2);
  EXPECT_NEAR(animator->normalized_time(), 0.5f, 1e-5);
  animator->set_bool("Selected", true);  // keeps Run from going straight back to Idle
  call_method(*animator, "Play", Value::of(std::string("Run")));
  steps(1);
  expect_state("Run", 1);
  // Rebinding also returns the animator to its default state, at once and without a step.
  animator->rebind();
  EXPECT_TRUE(animator->is_in_state("Idle"));
  // Idle leaves for Run whenever Selected is true, so it is cleared before the step that checks
  // Idle's pose.
  animator->set_bool("Selected", false);
  steps(1);
  expect_state("Idle", 0);
  // A clip event carries a single argument, so setting a bool from one needs a separate method for
  // each value, with the parameter's name as that argument.
  call_method(*animator, "SetBoolTrue", Value::of(std::string("Selected")));
  EXPECT_TRUE(animator->get_bool("Selected"));
  call_method(*animator, "SetBoolFalse", Value::of(std::string("Selected")));
  EXPECT_FALSE(animator->get_bool("Selected"));
  animator->play("Nowhere");
  EXPECT_TRUE(animator->is_in_state("Idle")) << "an unknown state is ignored";
}

// An ambient clip poses its targets only when the world's clock enters a new ambient step, all
// of them in the same frames; its events still fire in the frame the playhead passes them.
TEST_F(AnimTest, AmbientClipsPoseOnlyInTheWorldsAmbientSteps) {
  // The event sits at 0.51 so that it falls between two frames: frame 30 is at 0.5 and frame 31 at
  // about 0.517, which makes 31 the expected frame whatever the ambient steps do.
  clip("sway", R"({"length": 1, "loop": true, "ambient": true,
    "curves": [{"property": "Probe.glow", "keys": [[0, 0], [1, 1]]}],
    "events": [{"t": 0.51, "method": "Hit", "arg": 1}]})");
  auto ctl = controller("swayer", R"({"parameters": {}, "default": "Sway",
    "states": {"Sway": {"clip": "animations/sway.anim.json"}}, "transitions": []})");
  GameObject* o = world->create("Swayer");
  auto* probe = o->add_component<Probe>();
  auto* listener = o->add_component<Listener>();
  o->add_component<Animator>()->controller = ctl;
  const double dt = 1.0 / 60;
  world->step(dt);
  // The test derives the ambient step from the same world clock, so it can predict for every frame
  // whether the pose may change.
  long long step = ambient_step(world->time().time);
  float shown = probe->glow;
  int changes = 0, fired_at = -1;
  // The last frame puts the clip at 59/60, still inside its first pass. Glow therefore only rises,
  // and two different poses can never be equal by accident.
  for (int f = 1; f < 60; ++f) {
    world->step(dt);
    const long long now = ambient_step(world->time().time);
    if (now == step) {
      EXPECT_EQ(probe->glow, shown) << "held between steps, frame " << f;
    } else {
      EXPECT_NE(probe->glow, shown) << "moved in the step's first frame, frame " << f;
      ++changes;
    }
    if (fired_at < 0 && !listener->got.empty()) fired_at = f;
    step = now, shown = probe->glow;
  }
  EXPECT_NEAR(changes, kAmbientSteps - 1, 1) << "about twenty poses a second";
  EXPECT_EQ(fired_at, 31) << "the event fires when passed, not on a step";
  // The playhead ends at about 0.983, but at about twenty poses a second the one on show may be up
  // to about three frames old. Anything from roughly 0.93 to 0.98 is right, which the tolerance
  // covers.
  EXPECT_NEAR(probe->glow, 0.95f, 0.04f) << "the pose follows the clip's time";
}

TEST_F(AnimTest, TargetsResolveOncePerBindAndOnlyChangedValuesAreWritten) {
  clip("parts", R"({"length": 1, "loop": true, "curves": [
    {"path": "Still", "property": "Probe.level", "keys": [[0, 5], [1, 5]]},
    {"path": "Moving", "property": "Probe.level", "keys": [[0, 0], [1, 10]]}]})");
  // With a single state the default may be left out. The error table further down shows that two
  // states without one are refused.
  auto ctl = controller("parts", R"({"states": {"Main": {"clip": "animations/parts.anim.json"}}})");
  GameObject* root = world->create("Root");
  auto* still = world->create("Still", root)->add_component<Probe>();
  auto* moving = world->create("Moving", root)->add_component<Probe>();
  auto* animator = root->add_component<Animator>();
  animator->controller = ctl;
  steps(8);
  EXPECT_EQ(still->level_writes, 1) << "a constant value is written once";
  // The first step writes even though level is already 0, because nothing has been applied yet.
  // After that the values run 2.5, 5, 7.5, 0, 2.5, 5, 7.5, each different from the one before,
  // which makes eight writes.
  EXPECT_EQ(moving->level_writes, 8);
  EXPECT_NEAR(moving->level, 7.5f, 1e-4);

  // A new object under the same name is not seen until rebind.
  world->destroy(&still->game_object());
  steps(1);
  auto* fresh = world->create("Still", root)->add_component<Probe>();
  steps(2);
  EXPECT_EQ(fresh->level_writes, 0);
  // Looks up the curves' paths again and finds the new Still. Its constant 5 is then written once,
  // as it was for the first object.
  animator->rebind();
  steps(2);
  EXPECT_EQ(fresh->level_writes, 1);
  EXPECT_NEAR(fresh->level, 5, 1e-6);
}

TEST_F(AnimTest, DisabledAnimatorHoldsAndTimeScaleZeroFreezesScaledTimeOnly) {
  clip("ramp", R"({"length": 1, "loop": true,
    "curves": [{"property": "Probe.glow", "keys": [[0, 0], [1, 1]]}]})");
  auto ctl = controller("ramp", R"({"parameters": {"Go": "trigger"}, "default": "A",
    "states": {"A": {"clip": "animations/ramp.anim.json"}, "B": {}},
    "transitions": [{"from": "A", "to": "B", "conditions": [["Go", "trigger"]]}]})");
  GameObject* o = world->create("O");
  auto* probe = o->add_component<Probe>();
  auto* animator = o->add_component<Animator>();
  animator->controller = ctl;
  steps(2);
  EXPECT_NEAR(probe->glow, 0.25f, 1e-5);

  animator->set_enabled(false);
  // The trigger would lead to B if a disabled animator still looked at its transitions. It is
  // taken back before enabling, or the next step would leave A.
  animator->set_trigger("Go");
  steps(4);
  EXPECT_NEAR(probe->glow, 0.25f, 1e-5);
  EXPECT_TRUE(animator->is_in_state("A"));
  EXPECT_NEAR(animator->normalized_time(), 0.25f, 1e-5) << "a disabled animator keeps its time";
  animator->reset_trigger("Go");
  animator->set_enabled(true);
  steps(1);
  EXPECT_NEAR(probe->glow, 0.5f, 1e-5) << "and carries on where it was";

  // Both tweens run from 0 to 1, so -1 can only mean that the setter was never called.
  float scaled = -1, unscaled = -1;
  tween_value(
      0, 1, 1, [&](float v) { scaled = v; }, o);
  tween_value(
      0, 1, 1, [&](float v) { unscaled = v; }, o)
      .set_unscaled();
  world->set_time_scale(0);
  animator->set_trigger("Go");
  // Four steps are one second of unscaled time, enough to finish the unscaled tween, while the
  // scaled one does not even get its first call.
  steps(4);
  EXPECT_NEAR(probe->glow, 0.5f, 1e-5);
  EXPECT_TRUE(animator->is_in_state("A")) << "no transition while time stands still";
  EXPECT_EQ(scaled, -1);
  EXPECT_EQ(unscaled, 1);
  world->set_time_scale(1);
  // The trigger set while time stood still was kept, so the first step with time running takes the
  // transition.
  steps(1);
  EXPECT_TRUE(animator->is_in_state("B"));
  EXPECT_NEAR(scaled, 0.25f, 1e-5);
}

// Events reach the Animator itself (it binds SetTrigger) and may switch off their own object.
TEST_F(AnimTest, EventsMayDriveTheAnimatorAndHideTheirObject) {
  clip("wave", R"({"length": 1, "loop": true,
    "curves": [{"property": "Probe.glow", "keys": [[0, 0], [1, 1]]}],
    "events": [{"t": 0.5, "method": "SetTrigger", "arg": "Next"}]})");
  clip("bow", R"({"length": 1, "curves": [{"property": "Probe.glow", "keys": [[0, 7]]}],
    "events": [{"t": 0.25, "method": "Hide"}]})");
  auto ctl = controller("show", R"({"parameters": {"Next": "trigger"}, "default": "Wave",
    "states": {"Wave": {"clip": "animations/wave.anim.json"},
               "Bow": {"clip": "animations/bow.anim.json"}},
    "transitions": [{"from": "Wave", "to": "Bow", "conditions": [["Next", "trigger"]]}]})");
  GameObject* o = world->create("Dancer");
  auto* probe = o->add_component<Probe>();
  auto* animator = o->add_component<Animator>();
  animator->controller = ctl;
  steps(2);
  EXPECT_TRUE(animator->is_in_state("Wave"));
  // This step brings Wave to 0.5. Its event calls SetTrigger with "Next", and the transition is
  // checked after the events, so Bow is entered and shown before the step ends.
  steps(1);
  EXPECT_TRUE(animator->is_in_state("Bow")) << "the event's trigger is seen in the same step";
  EXPECT_NEAR(probe->glow, 7, 1e-6);
  // Bow reaches 0.25 and its event deactivates the object from inside the animation step. The
  // system has to cope with losing an animator while it is working, and holds none afterwards.
  steps(1);
  EXPECT_FALSE(o->active_self());
  EXPECT_EQ(world->subsystem<AnimationSystem>()->size(), 0u);
  steps(3);
  EXPECT_NEAR(animator->normalized_time(), 0.25f, 1e-5) << "an inactive object's animator holds";

  // A tween chained from on_complete starts in the next step and runs to its own end.
  float v = 0;
  int chained = 0;
  // The callbacks capture v and chained by reference, so both must outlive the tweens. The second
  // tween is created during the step that finishes the first and does not advance in it, so v
  // still reads 1 and one tween is left.
  tween_value(0, 1, 0.5f, [&](float x) { v = x; }).on_complete([&] {
    tween_value(1, 3, 0.5f, [&](float x) { v = x; }).on_complete([&] { chained++; });
  });
  steps(2);
  EXPECT_NEAR(v, 1, 1e-6);
  EXPECT_EQ(world->subsystem<TweenSystem>()->size(), 1u);
  // Halfway through its 0.5 seconds the second tween is halfway from 1 to 3.
  steps(1);
  EXPECT_NEAR(v, 2, 1e-6);
  steps(1);
  EXPECT_NEAR(v, 3, 1e-6);
  EXPECT_EQ(chained, 1);
}

// Every clip and controller the game ships parses (controllers load their clips too).
TEST(ShippedContent, AnimationFilesLoad) {
  // This test has no fixture, so it registers the classes and builds a world itself. The loaders
  // receive just an id relative to the content directory, so that world must be set up before they
  // are called.
  register_anim_classes();
  std::filesystem::path content = std::filesystem::path(SALON_SOURCE_DIR) / "content";
  WorldOptions o;
  o.content_dir = content;
  World world(o);
  int files = 0;
  // With an error code, a missing directory gives an empty iteration instead of an exception. The
  // count then stays 0 and the test is skipped, not failed.
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(content / "animations", ec)) {
    std::string name = entry.path().filename().string();
    std::string id = "animations/" + name, err;
    if (name.ends_with(".anim.json"))
      EXPECT_NE(load_animation_clip(id, &err), nullptr) << err;
    else if (name.ends_with(".controller.json"))
      EXPECT_NE(load_animator_controller(id, &err), nullptr) << err;
    else
      continue;
    files++;
  }
  if (files == 0) GTEST_SKIP() << "no animation files under " << content;
}

// Ends are compared exactly, so an eased tween can land precisely on its target. Between them a
// curve may overshoot, as OutBack does with about 1.088 at the middle.
TEST(Ease, EndsAreExactAndShapesDiffer) {
  struct Case {
    Ease e;
    float half;
  } cases[] = {{Ease::Linear, 0.5f},        {Ease::InQuad, 0.25f},   {Ease::OutQuad, 0.75f},
               {Ease::InOutQuad, 0.5f},     {Ease::InOutSine, 0.5f}, {Ease::OutBack, 1.0876975f},
               {Ease::OutBounce, 0.765625f}};
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.e));
    EXPECT_EQ(ease(c.e, 0), 0);
    EXPECT_EQ(ease(c.e, 1), 1);
    EXPECT_NEAR(ease(c.e, 0.5f), c.half, 1e-4);
  }
  // Several curves pass through 0.5 at the middle, so that point cannot tell InOutQuad from a
  // straight line. At 0.25 it gives 0.125 and at 0.75 it gives 0.875.
  EXPECT_LT(ease(Ease::InOutQuad, 0.25f), 0.25f);
  EXPECT_GT(ease(Ease::InOutQuad, 0.75f), 0.75f);
  // OutBounce is made of separate arcs, and 0.9 falls on a later one than the midpoint does:
  // 7.5625 * (0.9 - 2.25/2.75)^2 + 0.9375 = 0.988125.
  EXPECT_NEAR(ease(Ease::OutBounce, 0.9f), 0.988125f, 1e-4);
}

TEST_F(AnimTest, TweensReachTargetsEaseAndComplete) {
  GameObject* parent = world->create("P");
  parent->transform.local_position = {10, 0, 0};
  GameObject* o = world->create("O", parent);
  int done = 0;
  Tween t = tween_move(o, {0, 4, 0}, 1).on_complete([&] { done++; });
  Tween local = tween_move_local(o, {0, 0, 0}, 1);
  // Killed before its first step, or it would compete with the world space move for the same
  // position.
  local.kill();
  Tween spin = tween_rotate(o, {0, 0, 90}, 1).set_ease(Ease::OutQuad);
  Tween grow = tween_scale(o, {2, 2, 1}, 1);
  steps(9, 0.1);
  EXPECT_TRUE(t.is_active());
  EXPECT_TRUE(spin.is_playing());
  // OutQuad at 0.9 is 1 - 0.1 * 0.1 = 0.99, so the angle is about 89.1 degrees.
  EXPECT_NEAR(o->transform.local_rotation.z, 90 * ease(Ease::OutQuad, 0.9f), 1e-3);
  // 0.1 has no exact binary form, and ten of them added as doubles come out just under 1. The
  // tweens are still expected to be finished on this tenth step.
  steps(1, 0.1);
  EXPECT_NEAR(o->transform.position().x, 0, 1e-5) << "world target under a moved parent";
  EXPECT_NEAR(o->transform.position().y, 4, 1e-5);
  EXPECT_NEAR(o->transform.local_rotation.z, 90, 1e-5);
  EXPECT_NEAR(o->transform.local_scale.x, 2, 1e-5);
  EXPECT_FALSE(t.is_active());
  EXPECT_FALSE(grow.is_active());
  EXPECT_EQ(done, 1);
  steps(5, 0.1);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(local.is_active());

  auto* probe = o->add_component<Probe>();
  probe->color = {0.2f, 0.4f, 0.6f, 1};
  // Fades the alpha of the component's bound field named color, from its present 1 to 0. A
  // component without such a field gets an inactive handle back, as the Listener shows below.
  Tween fade = tween_fade(probe, 0, 1);
  steps(5, 0.1);
  EXPECT_NEAR(probe->color.a, 0.5f, 1e-5);
  EXPECT_NEAR(probe->color.g, 0.4f, 1e-6) << "a fade keeps the colour";
  EXPECT_TRUE(fade.is_playing());
  EXPECT_FALSE(tween_fade(o->add_component<Listener>(), 0, 1).is_active())
      << "no colour field, no tween";
  EXPECT_FALSE(tween_move(nullptr, {}, 1).is_active());
}

// Each pass lasts one second and each step half of one. Yoyo turns round at every pass, so three
// passes end on 1 and two on 0. Incremental starts each pass where the last ended and reaches 2.
// Restart shows the next pass's 0 at the one second mark, but the final pass ends on 1.
TEST_F(AnimTest, TweenLoopsFollowTheirType) {
  struct Case {
    int loops;
    LoopType type;
    std::vector<float> values;  // after each 0.5 s step; the last one completes
  } cases[] = {
      {3, LoopType::Yoyo, {0.5f, 1, 0.5f, 0, 0.5f, 1}},
      {2, LoopType::Yoyo, {0.5f, 1, 0.5f, 0}},
      {2, LoopType::Restart, {0.5f, 0, 0.5f, 1}},
      {2, LoopType::Incremental, {0.5f, 1, 1.5f, 2}},
  };
  GameObject* o = world->create("O");
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.loops) + " loops of type " + std::to_string(int(c.type)));
    float v = -1;
    int done = 0;
    Tween t = tween_value(
                  0, 1, 1, [&](float x) { v = x; }, o)
                  .set_loops(c.loops, c.type)
                  .on_complete([&] { done++; });
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // Checked before every step, so completing early fails here, and completing more than once
      // fails after the loop.
      EXPECT_EQ(done, 0);
      steps(1, 0.5);
      EXPECT_NEAR(v, c.values[i], 1e-5) << "step " << i;
    }
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(t.is_active());
  }
  float v = 0;
  // A count of -1 never runs out. At 11.25 seconds eleven passes are done, and the twelfth runs
  // backwards from 1, a quarter of the way along, hence 0.75. Ending that pass leaves 0, not 1.
  Tween forever = tween_value(
                      0, 1, 1, [&](float x) { v = x; }, o)
                      .set_loops(-1, LoopType::Yoyo);
  steps(45, 0.25);
  EXPECT_TRUE(forever.is_active());
  EXPECT_NEAR(v, 0.75f, 1e-5) << "11.25 s: the twelfth pass, going back";
  forever.kill(true);
  EXPECT_NEAR(v, 0, 1e-6) << "completing an endless tween ends its current pass";
}

TEST_F(AnimTest, TweenDelayKillAndDestroyedTargets) {
  GameObject* o = world->create("O");
  float v = -1;
  Tween delayed = tween_value(
                      0, 1, 1, [&](float x) { v = x; }, o)
                      .set_delay(0.5f);
  Tween move = tween_move_local(o, {4, 0, 0}, 1).set_delay(0.5f);
  steps(1);
  EXPECT_TRUE(delayed.is_active());
  EXPECT_FALSE(delayed.is_playing());
  EXPECT_EQ(v, -1);
  // Moved while the tween is still waiting. With the start read after the delay, the halfway point
  // is between 2 and 4, so 3; a start captured at creation would give 2.
  o->transform.local_position = {2, 0, 0};
  steps(3);
  EXPECT_TRUE(delayed.is_playing());
  EXPECT_NEAR(v, 0.5f, 1e-5);
  EXPECT_NEAR(o->transform.local_position.x, 3, 1e-5) << "the start is read when the delay ends";
  // Kills everything aimed at the object and returns how many tweens that was, here the value
  // tween and the move.
  EXPECT_EQ(kill_tweens(o), 2);
  EXPECT_FALSE(move.is_active());
  steps(4);
  EXPECT_NEAR(v, 0.5f, 1e-5);

  int done = 0;
  Tween plain = tween_value(
                    0, 1, 1, [&](float x) { v = x; }, o)
                    .on_complete([&] { done++; });
  steps(1);
  // A plain kill leaves the value where it was, at 0.25 after one step, and never calls
  // on_complete.
  plain.kill();
  steps(8);
  EXPECT_NEAR(v, 0.25f, 1e-5);
  EXPECT_EQ(done, 0);
  Tween completed = tween_value(
                        0, 1, 1, [&](float x) { v = x; }, o)
                        .on_complete([&] { done++; });
  steps(1);
  // Killing with true finishes the tween instead: the end value is applied inside the call, while
  // the callback is held back for the next step and then runs once.
  completed.kill(true);
  EXPECT_EQ(v, 1) << "the end value is shown at once";
  EXPECT_EQ(done, 0) << "on_complete waits for the animate step";
  EXPECT_FALSE(completed.is_active());
  steps(1);
  EXPECT_EQ(done, 1);
  steps(4);
  EXPECT_EQ(done, 1);

  // The target goes away mid-tween: its tweens end without touching it again.
  GameObject* doomed = world->create("Doomed");
  auto* probe = doomed->add_component<Probe>();
  int writes = 0;
  // The callback writes through a raw component pointer, so passing doomed as the target is what
  // ends the tween before that pointer goes stale.
  Tween owned = tween_value(
                    0, 1, 1,
                    [&, probe](float x) {
                      probe->glow = x;
                      writes++;
                    },
                    doomed)
                    .on_complete([&] { done++; });
  Tween fade = tween_fade(probe, 0, 1);
  Tween moving = tween_move(doomed, {5, 5, 0}, 1);
  steps(1);
  EXPECT_EQ(writes, 1);
  world->destroy(doomed);
  // Six steps are 1.5 seconds, beyond the end of all three tweens, so a late write or completion
  // would have shown up. The count of 1 in done comes from the tween before.
  steps(6);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(owned.is_active());
  EXPECT_FALSE(fade.is_active());
  EXPECT_FALSE(moving.is_active());
  moving.kill(true);  // a dead handle does nothing
  EXPECT_EQ(world->subsystem<TweenSystem>()->size(), 0u);
}

// Numbers past what their float holds are refused as the wrong kind of value, never converted.
TEST_F(AnimTest, NumbersPastAFloatAreRefused) {
  // A float ends near 3.4e38, so 1e39 is a valid double that the loaders must still turn down, in
  // lengths, key times, key values, event times and speeds. 1e400 does not fit a double either, so
  // it already fails in the JSON parser and has a different message.
  struct Case {
    std::string file, body, needle;
  } cases[] = {
      {"n1.anim.json", R"({"length": 1e39})", "length"},
      {"n2.anim.json", R"({"curves": [{"property": "Probe.glow", "keys": [[1e39, 0]]}]})",
       "curves[0].keys[0]: expected [t, value]"},
      {"n3.anim.json", R"({"curves": [{"property": "position", "keys": [[0, [1e39, 0]]]}]})",
       "curves[0].keys[0]"},
      {"n4.anim.json", R"({"length": 1, "events": [{"t": 1e300, "method": "Hit"}]})", "events[0]"},
      {"n5.anim.json", R"({"length": 1e400})", "malformed JSON"},
      {"n6.controller.json", R"({"states": {"A": {"speed": -1e39}}})", "states.A.speed"},
  };
  for (auto& c : cases) {
    std::string id = "animations/" + c.file;
    write(id, c.body);
    std::string err;
    // The file name chooses the loader: names containing ".anim." are clips, the others
    // controllers.
    bool loaded = c.file.find(".anim.") != std::string::npos
                      ? load_animation_clip(id, &err) != nullptr
                      : load_animator_controller(id, &err) != nullptr;
    EXPECT_FALSE(loaded) << id;
    // Matches only a part of the message, usually the path of the offending element, so the
    // surrounding wording is free to change.
    EXPECT_NE(err.find(c.needle), std::string::npos) << err;
  }
}

TEST_F(AnimTest, MalformedClipsAndControllersNameTheirFile) {
  // Not part of the error table; this valid file serves the caching checks at the end of the test.
  clip("ok", R"({"length": 1, "curves": [{"property": "Probe.glow", "keys": [[0, 0]]}]})");
  struct Case {
    std::string file, body, needle;
  } cases[] = {
      {"a.anim.json", R"({"length": )", "malformed JSON"},
      {"b.anim.json", R"({"curves": [{"property": "Probe.glow", "keys": [[1, 0], [0.5, 1]]}]})",
       "curves[0].keys[1]: key times must be ascending"},
      {"c.anim.json", R"({"curves": [{"property": "colour", "keys": [[0, 1]]}]})",
       "curves[0].property: unknown property \"colour\""},
      {"d.anim.json", R"({"curves": [{"property": "position", "keys": [[0, "x"]]}]})",
       "curves[0].keys[0]: expected [x, y] or [x, y, z]"},
      {"e.anim.json", R"({"curves": [{"property": "Probe.glow", "keys": [[0, 1], [1, [1, 2]]]}]})",
       "curves[0].keys: keys mix values of different sizes"},
      {"f.anim.json", R"({"length": 1, "events": [{"t": 5, "method": "Hit"}]})",
       "past the clip's length"},
      {"g.controller.json", "[", "malformed JSON"},
      {"h.controller.json",
       R"({"states": {"A": {}}, "transitions": [{"from": "A", "to": "A", "conditions": [["Nope", "if"]]}]})",
       "transitions[0].conditions[0]: no parameter named \"Nope\""},
      {"i.controller.json",
       R"({"parameters": {"S": "bool"}, "states": {"A": {}}, "transitions": [{"from": "any", "to": "A", "conditions": [["S", "greater", 1]]}]})",
       "mode \"greater\" does not apply to the bool parameter \"S\""},
      {"j.controller.json",
       R"({"states": {"A": {}}, "transitions": [{"from": "A", "to": "Nowhere"}]})",
       "transitions[0].to: no state named \"Nowhere\""},
      {"k.controller.json", R"({"states": {"A": {"clip": "animations/missing.anim.json"}}})",
       "states.A.clip: animations/missing.anim.json: file not found"},
      {"l.controller.json", R"({"states": {"A": {}, "B": {}}})", "default: missing"},
      {"m.controller.json", R"({"parameters": {"P": "string"}, "states": {"A": {}}})",
       "parameters.P: expected bool, trigger, int or float"},
  };
  for (auto& c : cases) {
    std::string id = "animations/" + c.file;
    write(id, c.body);
    std::string err;
    bool loaded = c.file.find(".anim.") != std::string::npos
                      ? load_animation_clip(id, &err) != nullptr
                      : load_animator_controller(id, &err) != nullptr;
    EXPECT_FALSE(loaded) << id;
    // Searching backwards from position 0 can match only at the very start, so this requires the
    // message to open with the file's id. A controller whose clip is missing therefore names
    // itself first, then the state, then the clip.
    EXPECT_EQ(err.rfind(id + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.needle), std::string::npos) << err;
  }
  std::string err;
  EXPECT_EQ(load_animation_clip("animations/none.anim.json", &err), nullptr);
  EXPECT_NE(err.find("animations/none.anim.json: file not found"), std::string::npos) << err;

  // Reuses the broken controller that the table loop left on disk. The scene's error must name the
  // component and field that refer to it, in front of the loader's own message.
  write("scenes/S.json", R"({"objects": [{"name": "A", "components": [
    {"type": "Animator", "controller": "animations/h.controller.json"}]}]})");
  std::vector<ContentError> errs;
  EXPECT_FALSE(world->load_scene_now("S", &errs));
  ASSERT_FALSE(errs.empty());
  EXPECT_NE(errs[0].to_string().find("Animator.controller: animations/h.controller.json"),
            std::string::npos)
      << errs[0].to_string();

  // Compares the shared pointers, so both loads must return the very same clip object and not
  // merely equal ones.
  EXPECT_EQ(load_animation_clip("animations/ok.anim.json"),
            load_animation_clip("animations/ok.anim.json"))
      << "loads are cached";
  // The same id must now give the new contents despite the cache. A clip without curves is valid,
  // so the load succeeds and the length alone shows which version was read.
  write("animations/ok.anim.json", R"({"length": 2})");
  auto changed = load_animation_clip("animations/ok.anim.json");
  ASSERT_TRUE(changed);
  EXPECT_FLOAT_EQ(changed->length, 2) << "a changed file is read again";
}

}  // namespace
