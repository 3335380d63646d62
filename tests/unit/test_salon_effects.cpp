// Ambient behaviours: eyes, tilting and spinning sprites, blinking loops, breathing, background
// cars, the dryer's aim, the letterboxing camera, timed removal and the event-system guard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "effects/AmbientEffects.h"
#include "effects/Blinking.h"
#include "effects/FollowTouch.h"
#include "effects/Rotate.h"
#include "harness.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "app/game_classes.h"
#include "stand_in_controller.h"

using namespace engine;

namespace {

// Each test gets a fresh world with a tween system and a main camera, adds the behaviour it checks
// and sets its fields by hand. It then steps the world by frames or seconds and reads back
// transforms, enabled flags or the viewport. The eye tests also need a controller, which they
// publish themselves, and one of them names the scene because the choice of controller depends on
// it. Timings are measured by sampling once per step, so their limits leave room for about a
// frame.
struct EffectsTest : ::testing::Test {
  harness::GameStatics statics;
  std::unique_ptr<World> world;
  Camera* camera = nullptr;

  void SetUp() override {
    salon::register_game_classes();
    world = harness::make_world<TweenSystem>();
    camera = harness::add_main_camera(*world);
  }
  void frames(int n) { harness::frames(*world, n); }
  void run(double seconds) { harness::run(*world, seconds); }
  GameObject* point(const std::string& name, Vec3 p) {
    GameObject* o = world->create(name);
    o->transform.local_position = p;
    return o;
  }
  // The controller is switched off once added, so it serves as plain data whose fields the tests
  // write. Storing it in the static _instance is what lets the eye find it, as no test hands it
  // over.
  HairControllManager* salon_controller() {
    auto* c = world->create("HairControllManager")->add_component<HairControllManager>();
    c->set_enabled(false);
    HairControllManager::_instance = c;
    return c;
  }
  // Names this world's scene (the behaviours pick their controller by it).
  void name_scene(const std::string& name) {
    // An empty object list is enough, since only the name matters. A failed ASSERT here leaves
    // this helper but not the test that called it.
    std::vector<ContentError> errors;
    ASSERT_TRUE(world->load_scene_json(name, nlohmann::json{{"objects", nlohmann::json::array()}},
                                       name + ".json", &errors));
  }
};

// ---------------------------------------------------------------------------
// Eyes

struct EyeTest : EffectsTest {
  FollowTouch* eye = nullptr;
  GameObject *pupil = nullptr, *ball = nullptr, *rest = nullptr;
  // Pupil and eyeball share a centre, while the rest point sits 0.1 right and 0.1 down from it. A
  // pupil at rest can therefore be told from one merely centred.
  void make_eye() {
    ball = point("Eyeball", {1, 2, 0.5f});
    pupil = point("Pupil", {1, 2, 0.5f});
    rest = point("eyeballPos", {1.1f, 1.9f, 0.5f});
    eye = world->create("Eye")->add_component<FollowTouch>();
    eye->Pupil = pupil;
    eye->Eyeball = ball;
    eye->eyeballPos = rest;
  }
};

TEST_F(EyeTest, PupilOffsetIsClampedToTheRadiusAndHalvedSideways) {
  // The clamp comes before the halving. The first target is 3 away along (0.6, 0.8): cut to length
  // 1 that is (0.6, 0.8), then halving x gives (0.3, 0.8). Halving first would give a different
  // direction.
  struct Case {
    Vec3 target;
    float radius;
    Vec2 offset;
  } cases[] = {
      {{1 + 3 * 0.6f, 2 + 3 * 0.8f, 0}, 1, {0.5f * 0.6f, 0.8f}},          // 3 away: at the radius
      {{1 + 0.4f * 0.6f, 2 - 0.4f * 0.8f, 9}, 1, {0.2f * 0.6f, -0.32f}},  // 0.4 away: as it is
      {{1, 2, 0}, 1, {0, 0}},                                             // on the centre
      {{1 - 2, 2, 0}, 0.5f, {-0.25f, 0}},
      {{1.000001f, 2, 0}, 0, {0, 0}},  // a tiny offset with radius 0 gives nothing, not NaN
  };
  for (const Case& c : cases) {
    // Depth plays no part in the distance: the targets have z 0 or 9 against the centre's 0.5, yet
    // the offsets follow from x and y alone.
    Vec2 d = FollowTouch::pupil_offset(c.target, {1, 2, 0.5f}, c.radius);
    EXPECT_NEAR(d.x, c.offset.x, 1e-5) << c.target.x << "," << c.target.y;
    EXPECT_NEAR(d.y, c.offset.y, 1e-5) << c.target.x << "," << c.target.y;
  }
}

TEST_F(EyeTest, FollowsThePressAndRestsOtherwise) {
  HairControllManager* c = salon_controller();
  make_eye();
  // Again 3 away along (0.6, 0.8), so with the eye's default radius the offset is (0.3, 0.8) and
  // the pupil lands at (1.3, 2.8). The z of -4 is there to show that it is not copied.
  c->eyeposition = {1 + 3 * 0.6f, 2 + 3 * 0.8f, -4};
  frames(1);
  EXPECT_EQ(pupil->transform.position(), rest->transform.position()) << "no finger down";

  c->mouseisdown = true;
  frames(1);
  Vec3 p = pupil->transform.position();
  EXPECT_NEAR(p.x, 1.3f, 1e-5);
  EXPECT_NEAR(p.y, 2.8f, 1e-5);
  EXPECT_FLOAT_EQ(p.z, 0.5f) << "the pupil never changes depth";

  // The finger is still down here, so the photo flag alone has to send the pupil back to rest.
  c->Photoshot = true;
  frames(1);
  EXPECT_EQ(pupil->transform.position(), rest->transform.position()) << "the photo shoot began";
}

// The wax scene's controller, as the eyes meet it through the scene controller seam.
using WaxEyes = StandInController;

TEST_F(EyeTest, InTheWaxSceneTheWaxControllerLeads) {
  name_scene("WaxHair");
  HairControllManager* salon = salon_controller();
  // The two controllers disagree on purpose: first only the wax one is pressed, then only the
  // salon one. An eye that listened to the wrong controller would fail both halves.
  salon->mouseisdown = false;
  auto* wax = world->create("WaxControllManager")->add_component<WaxEyes>();
  wax->mouseisdown = true;
  // The 2 units are clamped to 1, which puts the pupil at (1, 2 - 1). The sideways halving has
  // nothing to act on, as x does not differ.
  wax->eyeposition = {1, 0, 0};  // straight down, 2 away
  make_eye();
  frames(1);
  EXPECT_NEAR(pupil->transform.position().x, 1, 1e-5);
  EXPECT_NEAR(pupil->transform.position().y, 1, 1e-5);

  wax->mouseisdown = false;
  salon->mouseisdown = true;
  frames(1);
  EXPECT_EQ(pupil->transform.position(), rest->transform.position());
}

// ---------------------------------------------------------------------------
// Turning sprites

TEST_F(EffectsTest, RotateTiltsTenDegreesPerWorldUnitWhilePressed) {
  auto* r = world->create("Tool")->add_component<Rotate>();
  // Any value other than 0.4 would do; it shows that the component overwrites what was set
  // beforehand.
  r->_sensitivity = 3;
  Vec2 at = camera->world_to_screen({1.5f, 0.7f, 0}).xy();
  world->input().feed_pointer(at, true);
  frames(1);  // press frame: starts rotating
  EXPECT_TRUE(r->_isRotating);
  EXPECT_FLOAT_EQ(r->_sensitivity, 0.4f) << "set before the first frame";
  // The pointer has not moved since the press, yet the tilt is 1.5 * -10 = -15 degrees. The angle
  // thus comes from the pointer's world x, not from the distance dragged, and the height of 0.7
  // adds nothing.
  frames(1);
  EXPECT_FLOAT_EQ(r->_rotation.z, -15);
  // The remainder compares angles modulo 360, so 345 and -15 count as equal.
  EXPECT_NEAR(std::remainder(r->transform().rotation_z() + 15, 360.0f), 0, 1e-3);
  EXPECT_NEAR(r->_mouseOffset.x, 15, 1e-3);

  // World x of -0.5 gives +5 degrees, so the tilt changes sign with the side of the origin.
  world->input().feed_pointer(camera->world_to_screen({-0.5f, 0, 0}).xy(), true);
  frames(1);
  EXPECT_NEAR(std::remainder(r->transform().rotation_z() - 5, 360.0f), 0, 1e-3);

  world->input().feed_pointer(at, false);
  frames(1);
  EXPECT_FALSE(r->_isRotating);
  EXPECT_NEAR(std::remainder(r->transform().rotation_z(), 360.0f), 0, 1e-4) << "upright on release";
}

TEST_F(EffectsTest, AutoRotateSpriteTurnsSixDegreesPerSecondPerTurnPerMinute) {
  GameObject* wheel = world->create("Wheel");
  auto* a = world->create("Spinner")->add_component<AutoRotateSprite>();
  a->rotationObj = wheel;
  a->speed = 10;
  // Ten turns a minute is 10 * 360 / 60 = 60 degrees in this one second, applied to the wheel and
  // not to the spinner itself.
  run(1);
  EXPECT_NEAR(wheel->transform.local_rotation.z, 60, 1e-2);
}

TEST_F(EffectsTest, DryerParticlesAimTheirEmittingAxisAtTheTarget) {
  GameObject* head = point("Head", {3, 3, 0});
  auto* d = point("Dryer", {0, 0, 0})->add_component<HairDryerParticals>();
  d->target = head;
  frames(1);
  // The emitting axis is the object's local up. Towards (3, 3) the unit direction is (0.707,
  // 0.707), whatever the distance.
  Vec2 up = d->transform().up();
  EXPECT_NEAR(up.x, std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(up.y, std::sqrt(0.5f), 1e-4);
}

// ---------------------------------------------------------------------------
// Timed loops

// The lengths of the off and on spans of a switch sampled every frame over `seconds`, starting
// in the frame it has just been switched off.
struct Spans {
  std::vector<double> off, on;
};
// The caller must start in the off state, because the first span is filed as off. A span still
// running when the time is up is dropped, so a cut-off length never reaches the limits.
template <class F>
Spans spans(EffectsTest& t, double seconds, F is_on) {
  Spans s;
  double dt = t.world->options().fixed_dt, since = 0;
  bool state = false;
  for (double time = 0; time < seconds; time += dt) {
    t.world->step();
    since += dt;
    // At a change, `state` still holds the old value, so the elapsed time goes to the list of the
    // span that just ended.
    if (bool now = is_on(); now != state) {
      (state ? s.on : s.off).push_back(since);
      state = now;
      since = 0;
    }
  }
  return s;
}

TEST_F(EffectsTest, BlinkingLoopsKeepTheirTimings) {
  struct Case {
    const char* what;
    double off_min, off_max, on_min, on_max;
  } cases[] = {{"eyes", 1.2, 1.4, 0.2, 0.3}, {"video light", 0.2, 0.9, 0.2, 0.3}};
  double dt = world->options().fixed_dt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::function<bool()> on;
    double first_off = -1;
    if (std::string(c.what) == "eyes") {
      auto* l = world->create("L")->add_component<SpriteRenderer>();
      auto* r = world->create("R")->add_component<SpriteRenderer>();
      auto* b = world->create("Blink")->add_component<Blink_Effect_Varnel>();
      b->lefteye = l;
      b->righteye = r;
      // The pointers are captured by value because `on` is called after this block has ended. Each
      // sample also checks that both eyes switch together.
      on = [l, r] {
        EXPECT_EQ(l->enabled(), r->enabled());
        return l->enabled();
      };
    } else {
      auto* img = world->create("Light")->add_component<UiImage>();
      world->create("Icon")->add_component<rewardvideoIcon>()->Light_blinking = img;
      on = [img] { return img->enabled(); };
    }
    // Time is taken relative to now, since the second case starts in a world that has already run
    // for over 30 seconds. Waiting for the first switch-off also leaves the light off, as spans()
    // requires.
    double t0 = world->time().time;
    while (on()) world->step();
    first_off = world->time().time - t0;
    EXPECT_NEAR(first_off, 0.2 + dt, dt + 1e-9) << "first switch-off after 0.2 s";
    Spans s = spans(*this, 30, on);
    // Even the slowest cycle, 1.4 + 0.3 seconds, fits about 17 times into 30 seconds, so five is a
    // modest demand that keeps the loops below from passing on empty lists.
    ASSERT_GE(s.off.size(), 5u);
    ASSERT_GE(s.on.size(), 5u);
    // A change is only seen on a frame, so a span may read up to one frame long but not short.
    // Hence only the upper limit gets the extra dt.
    for (double v : s.off) {
      EXPECT_GE(v, c.off_min - 1e-9);
      EXPECT_LE(v, c.off_max + dt + 1e-9);
    }
    for (double v : s.on) {
      EXPECT_GE(v, c.on_min - 1e-9);
      EXPECT_LE(v, c.on_max + dt + 1e-9);
    }
  }
}

TEST_F(EffectsTest, BackgroundCarsComeAtStartThenEveryThreeToNineSeconds) {
  // The templates are children of the road and so are not among the world's roots. Spawned cars
  // are roots that keep the template's name, which is how the count below tells them apart.
  GameObject* road = world->create("Road");
  road->transform.local_position = {0, -3, 0};
  GameObject* t1 = world->create("CarA", road);
  t1->transform.local_position = {-6, 0, 0};
  GameObject* t2 = world->create("CarB", road);
  t2->transform.local_position = {6, 0, 0};
  auto* s = world->create("Spanner")->add_component<BgCarSpanner>();
  s->Cars = {t1, t2};
  auto cars = [&] {
    int n = 0;
    for (GameObject* r : world->roots()) n += r->name == "CarA" || r->name == "CarB";
    return n;
  };
  frames(1);
  ASSERT_EQ(cars(), 1);
  for (GameObject* r : world->roots())
    if (r->name == "CarA" || r->name == "CarB") {
      EXPECT_FLOAT_EQ(r->transform.position().y, -3) << "at the template's own placement";
    }

  std::vector<double> arrivals;
  int seen = 1;
  // An hour's worth of seconds is not needed: 3600 frames make one minute at 60 a second. With
  // gaps of at most 9 seconds, six arrivals take 54 seconds, which is why six can be demanded.
  for (int f = 0; f < 60 * 60; ++f) {
    world->step();
    if (cars() != seen) {
      seen = cars();
      arrivals.push_back(world->time().time);
    }
  }
  ASSERT_GE(arrivals.size(), 6u);
  // The first car came in the first frame, so the first gap is measured from there.
  double last = 1.0 / 60;
  for (double t : arrivals) {
    double gap = t - last;
    // The tolerance is slightly more than one frame of 1/60 second, about 0.0167.
    EXPECT_NEAR(gap, std::round(gap), 0.02) << "whole seconds";
    EXPECT_GE(std::round(gap), 3);
    EXPECT_LE(std::round(gap), 9);
    last = t;
  }
}

TEST_F(EffectsTest, BreathingScalesToOnePointZeroTwoAndBackEverySecond) {
  auto* b = world->create("Chest")->add_component<breathingeffects>();
  run(1);
  EXPECT_NEAR(b->transform().local_scale.y, 1.02f, 1e-3);
  run(1);
  EXPECT_NEAR(b->transform().local_scale.x, 1.0f, 1e-3);
  // At 2.5 seconds the scale is on its way up for the second time, which a single up-and-down
  // would not show.
  run(0.5);
  EXPECT_GT(b->transform().local_scale.x, 1.005f) << "and again, forever";
  // It moves in the ambient steps the hair's sway takes, and holds still between them.
  long long step = engine::ambient_step(world->time().time);
  float shown = b->transform().local_scale.x;
  for (int f = 0; f < 30; ++f) {
    run(1.0 / 60);
    const long long now = engine::ambient_step(world->time().time);
    if (now == step) {
      // Equality is exact on purpose: within one ambient step the scale must not be touched at
      // all.
      EXPECT_EQ(b->transform().local_scale.x, shown) << "frame " << f;
    }
    step = now, shown = b->transform().local_scale.x;
  }
}

TEST_F(EffectsTest, ObjectDestroyerRemovesItsObjectAfterItsTime) {
  auto* d = world->create("Puff")->add_component<Object_destroyer>();
  d->destroy_time = 0.5f;
  // A handle can still be asked whether the object is alive after its removal, when `d` no longer
  // points to anything.
  Handle<GameObject> o(&d->game_object());
  run(0.45);
  EXPECT_TRUE(o.alive());
  run(0.1);
  EXPECT_FALSE(o.alive());
}

// ---------------------------------------------------------------------------
// Camera and UI

TEST_F(EffectsTest, FixAspectLetterboxesToNineBySixteen) {
  // At 1080 wide, 9:16 needs 1920 of the 2400 rows: 0.8 of the height, with 0.1 left at each end.
  // At 2048 high it needs 1152 of 1536 columns: 0.75, with 0.125 on each side.
  struct Case {
    int w, h;
    Rect viewport;
  } cases[] = {
      {1080, 2400, {0, 0.1f, 1, 0.8f}},     // narrower: bars above and below
      {1536, 2048, {0.125f, 0, 0.75f, 1}},  // wider: bars left and right
      {1080, 1920, {0, 0, 1, 1}},           // exactly 9:16
  };
  for (const Case& c : cases) {
    // The size is set before each new camera is made, so its first frame already sees the right
    // shape.
    world->set_screen_size(c.w, c.h);
    auto* cam = world->create("Cam")->add_component<Camera>();
    cam->game_object().add_component<fixAspect>();
    frames(1);
    Rect v = cam->viewport;
    EXPECT_NEAR(v.x, c.viewport.x, 1e-5) << c.w << "x" << c.h;
    EXPECT_NEAR(v.y, c.viewport.y, 1e-5) << c.w << "x" << c.h;
    EXPECT_NEAR(v.w, c.viewport.w, 1e-5) << c.w << "x" << c.h;
    EXPECT_NEAR(v.h, c.viewport.h, 1e-5) << c.w << "x" << c.h;
  }
}

TEST_F(EffectsTest, OnlyTheFirstEventSystemRuns) {
  auto make = [&](const std::string& name, bool active) {
    GameObject* o = world->create(name);
    // The object stays inactive while it is put together, so the enabler does not wake before its
    // two fields are set.
    o->set_active(false);
    auto* es = o->add_component<Canvas>();  // any component stands for the event system
    auto* input = o->add_component<Text>();
    auto* en = o->add_component<EventSystemEnabler>();
    en->m_EventSystem = es;
    en->m_InputModule = input;
    if (active) o->set_active(true);
    return en;
  };
  // No frame is stepped in this test: the choice must already be made when the object becomes
  // active.
  EventSystemEnabler* first = make("EventSystem", true);
  EXPECT_TRUE(first->m_EventSystem->enabled());
  // The later one switches off its own event system and input module and leaves the first alone.
  EventSystemEnabler* second = make("EventSystem (2)", true);
  EXPECT_FALSE(second->m_EventSystem->enabled());
  EXPECT_FALSE(second->m_InputModule->enabled());
  EXPECT_TRUE(first->m_EventSystem->enabled());
}

}  // namespace
