// The touch probe, the shampoo foam, the shower head and the paint layer of the hair scenes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/SalonFeedback.h"
#include "harness.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "salon/bubbleRemover.h"
#include "salon/showertrigger.h"
#include "salon/triggertouch.h"
#include "shell/ToolsSoundsManager.h"
#include "app/game_classes.h"
#include "stand_in_controller.h"

using namespace engine;
using Tool = HairControllManager::Controller;

namespace {

// Loads a real clip from the source tree, so these tests need the content folder at
// SALON_SOURCE_DIR.
std::shared_ptr<AudioClip> clip(const std::string& name) {
  return load_audio_clip_file(std::string(SALON_SOURCE_DIR) + "/content/audio/" + name + ".wav",
                              name);
}

// A headless hair scene reduced to what the probe, the shower and the paint layer touch: a camera
// (540x960 screen, 0.02 world units per pixel), a salon controller that takes no steps of its own
// (the tests set its tool and press state), and the sound manager with its sources and clips.
struct SalonFixture : ::testing::Test {
  harness::GameStatics statics;
  // Declared after the statics, so the world is destroyed first, while they still exist.
  std::unique_ptr<World> world;
  PhysicsWorld* physics = nullptr;
  Camera* camera = nullptr;
  HairControllManager* ctl = nullptr;
  ToolsSoundsManager* sounds = nullptr;

  void SetUp() override {
    salon::register_game_classes();
    world = harness::make_world<PhysicsWorld, AudioSystem, TweenSystem>();
    physics = world->subsystem<PhysicsWorld>();
    camera = harness::add_main_camera(*world);

    GameObject* s = world->create("Sounds");
    // Inactive until the sources and clips are set, so the manager becomes active fully wired.
    s->set_active(false);
    sounds = s->add_component<ToolsSoundsManager>();
    sounds->ToolSound = s->add_component<AudioSource>();
    sounds->OneShot = s->add_component<AudioSource>();
    sounds->RegisterOneShot = s->add_component<AudioSource>();
    sounds->Razer = clip("Razer");
    sounds->HairBrush = clip("HairBrush");
    sounds->Towel = clip("Towel");
    sounds->Shampoo = clip("Shampoo");
    sounds->Shower = clip("Shower");
    sounds->register_ = clip("register");
    s->set_active(true);

    GameObject* c = world->create("HairControllManager");
    ctl = c->add_component<HairControllManager>();
    // Switched off so that its own step cannot overwrite the tool and press state that the tests
    // write into it.
    ctl->set_enabled(false);
    // Set by hand as the shared instance, since the probe, shower and paint layer are given no
    // reference to this controller.
    HairControllManager::_instance = ctl;
    ctl->mainCamera = camera;
  }

  // A strand: tagged "hairs", a box collider, a sprite renderer and a strand script that takes no
  // steps of its own.
  HairPropertyScript* strand(const std::string& name, Vec3 pos, Vec2 size = {0.2f, 1}) {
    GameObject* o = world->create(name);
    o->tag = "hairs";
    o->transform.local_position = pos;
    o->add_component<BoxCollider2D>()->size = size;
    auto* sr = o->add_component<SpriteRenderer>();
    auto* h = o->add_component<HairPropertyScript>();
    h->set_enabled(false);
    // Assigned here because the strand script is switched off and takes no step in which it could
    // look up its renderer.
    h->HairSpriteRenderer = sr;
    // The number of entries is also what the razor's completion is measured against, so each
    // strand made here is one more that HairsRegister must account for.
    ctl->allHairs.emplace_back(o);
    return h;
  }
  GameObject* area(const std::string& name, const std::string& tag, Vec3 pos, Vec2 size) {
    GameObject* o = world->create(name);
    o->tag = tag;
    o->transform.local_position = pos;
    o->add_component<BoxCollider2D>()->size = size;
    return o;
  }
  // Screen pixels of a world point.
  Vec2 screen(Vec3 p) const { return camera->world_to_screen(p).xy(); }
  void frames(int n) { harness::frames(*world, n); }
  void run(double seconds) { harness::run(*world, seconds); }
  // Accepts an unset source and reports it as silent.
  bool playing(const ToolsSoundsManager::Source& s) { return s && s->is_playing(); }
};

// ---------------------------------------------------------------------------
// Touch probe

struct ProbeTest : SalonFixture {
  triggertouch* probe = nullptr;
  void SetUp() override {
    SalonFixture::SetUp();
    GameObject* p = world->create("Touch_trigger");
    // A scale other than 1, so the value copied to a strand's initialscale can be recognised as
    // the probe's.
    p->transform.local_scale = {0.7f, 0.7f, 1};
    probe = p->add_component<triggertouch>();
    ctl->Touch_trigger = p;
  }
  // Moves the probe and the pointer together, so both agree on the place. The pointer takes its
  // press state from the controller, so mouseisdown should be set before this call.
  void put_probe(Vec3 pos) {
    probe->transform().local_position = pos;
    world->input().feed_pointer(screen(pos), ctl->mouseisdown);
  }
};

TEST_F(ProbeTest, MarksEachStrandUnderItOncePerPress) {
  HairPropertyScript* a = strand("a", {0, 0, 0});
  HairPropertyScript* far = strand("far", {3, 0, 0});
  HairPropertyScript* b = strand("b", {0.1f, 0, 0});
  ctl->selectedcontroller = Tool::brushing;
  ctl->mouseisdown = true;
  // Over a and b, whose boxes are 0.2 wide at x 0 and 0.1, and well away from the one at 3. The z
  // of 2 differs from the strands' 0, which shows that the depth recorded below is the probe's.
  put_probe({0.05f, 0.2f, 2});
  frames(3);

  ASSERT_EQ(ctl->selected.size(), 2u) << "each strand enters once, however long it stays under";
  EXPECT_EQ(ctl->selected[0].get(), &a->game_object());
  EXPECT_EQ(ctl->selected[1].get(), &b->game_object());
  EXPECT_TRUE(a->enter && b->enter);
  EXPECT_FALSE(far->enter);
  EXPECT_EQ(a->initialscale, (Vec3{0.7f, 0.7f, 1})) << "the probe's own scale";
  EXPECT_EQ(a->mainCamera.get(), camera);
  EXPECT_FLOAT_EQ(a->cameraZdistance, 12) << "the probe's screen depth";
  // hit lists everything under the probe in the current frame, while selected grows over the whole
  // press. The two agree here because the probe did not move.
  EXPECT_EQ(probe->hit.size(), 2u);
  EXPECT_EQ(probe->hitSingle.get(), a->game_object().get_component<Collider2D>());
}

TEST_F(ProbeTest, SelectsNothingWithoutPressOrWithTheWashTools) {
  // Three tools that must not select even when pressed, and one that selects but has no press. The
  // strand is shared by the rows, so its enter flag must stay clear right through.
  struct Case {
    Tool tool;
    bool down;
  } cases[] = {
      {Tool::dryer, true}, {Tool::shower, true}, {Tool::Shampoo, true}, {Tool::brushing, false}};
  HairPropertyScript* h = strand("h", {0, 0, 0});
  put_probe({0, 0, 0});
  for (const Case& c : cases) {
    ctl->selectedcontroller = c.tool;
    ctl->mouseisdown = c.down;
    frames(2);
    EXPECT_TRUE(ctl->selected.empty()) << "tool " << int(c.tool);
    EXPECT_FALSE(h->enter) << "tool " << int(c.tool);
  }
}

TEST_F(ProbeTest, DoesNothingWhilePaused) {
  strand("h", {0, 0, 0});
  ctl->selectedcontroller = Tool::Cutting;
  ctl->mouseisdown = true;
  put_probe({0, 0, 0});
  // A time scale of 0 is the pause. The probe must stop before it looks for colliders, hence the
  // check that hit is empty too.
  world->set_time_scale(0);
  frames(2);
  EXPECT_TRUE(ctl->selected.empty());
  EXPECT_TRUE(probe->hit.empty());
  world->set_time_scale(1);
  // The press was held through the pause, and the first running frame picks the strand up without
  // a new one.
  frames(1);
  EXPECT_EQ(ctl->selected.size(), 1u);
}

TEST_F(ProbeTest, RazorSoundRunsOnlyWhileTheFingerIsDownOverHair) {
  strand("h", {0, 0, 0});
  // A collider that is not hair. Moving the probe onto it shows that the razor sound depends on
  // the tag and not on touching just anything.
  area("scalp", "shave", {3, 0, 0}, {1, 1});
  ctl->selectedcontroller = Tool::Razer;
  ctl->mouseisdown = true;
  put_probe({0, 0, 0});
  frames(1);
  EXPECT_TRUE(playing(sounds->ToolSound));
  EXPECT_EQ(sounds->ToolSound->clip, sounds->Razer);

  put_probe({3, 0, 0});  // off the hair
  frames(1);
  EXPECT_FALSE(playing(sounds->ToolSound));

  put_probe({0, 0, 0});
  frames(1);
  EXPECT_TRUE(playing(sounds->ToolSound));
  ctl->mouseisdown = false;  // finger lifted
  frames(1);
  EXPECT_FALSE(playing(sounds->ToolSound));
}

TEST_F(ProbeTest, HairSoundsNeedHairAPressAndAMovingProbe) {
  strand("h", {0, 0, 0});
  ctl->selectedcontroller = Tool::Toweling;
  ctl->mouseisdown = true;
  put_probe({0, 0, 0});
  frames(1);
  EXPECT_TRUE(playing(sounds->OneShot));
  EXPECT_EQ(sounds->OneShot->clip, sounds->Towel);

  // Stopped by hand, so if it plays again something must have started it anew.
  sounds->OneShot->stop();
  frames(2);
  EXPECT_FALSE(playing(sounds->OneShot)) << "a probe held still plays nothing new";
  // A small move that stays on the strand, which reaches 0.5 up from its centre. Movement is the
  // one condition that changes.
  put_probe({0, 0.1f, 0});
  frames(1);
  EXPECT_TRUE(playing(sounds->OneShot));
}

// ---------------------------------------------------------------------------
// Shampoo foam

struct FoamTest : ProbeTest {
  GameObject* bubble_template = nullptr;
  void SetUp() override {
    ProbeTest::SetUp();
    bubble_template = world->create("shampoo_bubbles");
    // The tag keeps foam from being laid on foam: bubbles under the probe are not among the
    // surfaces it accepts.
    bubble_template->tag = "bubbles";
    // The template itself stays hidden, and the bubbles on the head are active copies of it.
    bubble_template->set_active(false);
    bubble_template->transform.local_scale = {0.8f, 0.8f, 1};
    auto* col = bubble_template->add_component<CircleCollider2D>();
    col->radius = 0.1f;
    col->is_trigger = true;
    bubble_template->add_component<bubbleRemover>();
    ctl->shampoo_bubbles = bubble_template;

    GameObject* bar = world->create("fill_bar");
    ctl->fill_bar = bar->add_component<UiImage>();
    ctl->fill_bar->set_fill_amount(0);
    ctl->handTutorial = world->create("handTutorial");
    ctl->selectedcontroller = Tool::Shampoo;
  }
};

TEST_F(FoamTest, CountClimbsTo101ThenAlternatesWithTheOldestMakingWay) {
  HairPropertyScript* h = strand("h", {0, 0, 0});
  // Turns the strand, so the test can see that a bubble takes on the rotation of the hair it
  // sticks to.
  h->game_object().transform.local_rotation = {0, 0, 30};
  put_probe({0, 0, 0});
  // One bubble is laid per frame, and the bar shows the count over 100, so 99 frames give 0.99.
  frames(99);
  auto& list = ctl->shampoo_bubblesList;
  ASSERT_EQ(list.size(), 99u);
  EXPECT_FLOAT_EQ(ctl->fill_bar->fill_amount(), 0.99f);
  GameObject* first = list[0].get();
  ASSERT_TRUE(first);
  // A handle can report that its object is gone, whereas the raw pointer must not be used once the
  // bubble has been removed.
  Handle<GameObject> oldest(first);
  EXPECT_EQ(first->parent(), &h->game_object()) << "foam sticks to the hair it was laid on";
  EXPECT_NEAR(first->transform.rotation_z(), 30, 1e-3);
  EXPECT_TRUE(first->active_self());
  EXPECT_EQ(store().get_int("Shampootut"), 1);
  EXPECT_FALSE(ctl->handTutorial->active_self());

  frames(1);
  EXPECT_EQ(list.size(), 100u);
  EXPECT_FLOAT_EQ(ctl->fill_bar->fill_amount(), 1.0f);
  frames(1);
  EXPECT_EQ(list.size(), 101u);
  EXPECT_FLOAT_EQ(ctl->fill_bar->fill_amount(), 1.0f) << "1.01 is held at 1";
  GameObject* second = list[1].get();

  // With 101 bubbles present, a frame removes the oldest and lays none, giving 100. The next frame
  // has room again and gives 101, so the count swings between the two.
  frames(1);
  EXPECT_EQ(list.size(), 100u);
  EXPECT_FALSE(oldest.alive()) << "the oldest bubble is removed";
  EXPECT_EQ(list[0].get(), second);
  frames(1);
  EXPECT_EQ(list.size(), 101u);
}

TEST_F(FoamTest, LaysFoamOnHairAndShaveAreasOnly) {
  struct Case {
    const char* tag;
    bool foam;
  } cases[] = {{"hairs", true}, {"shave", true}, {"bubbles", false}, {"Untagged", false}};
  float x = 0;
  for (const Case& c : cases) {
    ctl->shampoo_bubblesList.clear();
    area(c.tag, c.tag, {x, 0, 0}, {0.5f, 0.5f});
    put_probe({x, 0, 0});
    frames(1);
    EXPECT_EQ(ctl->shampoo_bubblesList.size(), c.foam ? 1u : 0u) << c.tag;
    // The next surface is two units further on, so its box of 0.5 cannot overlap the previous
    // ones, which stay in the world.
    x += 2;
  }
}

// The foam's picture: a puff child whose FoamPuff places it within the cloud at the bubble's spot.
struct FoamCloudTest : FoamTest {
  void SetUp() override {
    FoamTest::SetUp();
    register_render_classes();  // the bubbles copy the puff's renderer
    GameObject* puff = world->create("Puff", bubble_template);
    auto tex = Texture::create(60, 60);
    std::fill(tex->pixels().rgba.begin(), tex->pixels().rgba.end(), 255);
    puff->add_component<SpriteRenderer>()->sprite = Sprite::from_texture(tex, {0.5f, 0.5f});
    auto* f = puff->add_component<FoamPuff>();
    f->spread = 0.09f;
    f->max_spread = 0.9f;
    f->near = 0.3f;
    // Without growth over time a puff has its full size at once, so the measured area depends on
    // how the puffs are spread.
    f->grow_time = 0;
  }
  // The pictures of the bubbles on the head (the template's own is far off).
  std::vector<Rect> puffs() const {
    std::vector<Rect> out;
    for (const auto& b : ctl->shampoo_bubblesList)
      if (GameObject* p = b ? b->find("Puff") : nullptr)
        if (auto* r = p->get_component<SpriteRenderer>()) out.push_back(r->bounds());
    return out;
  }
  // World area the foam covers, counted on a grid of 0.02 units around the finger.
  float foam_area() const {
    // Collected once before the loops, because the grid has about 200 by 200 cells and would
    // otherwise rebuild the list for each.
    auto all = puffs();
    constexpr float kCell = 0.02f;
    int covered = 0;
    for (float y = -2; y < 2; y += kCell)
      for (float x = -2; x < 2; x += kCell)
        for (const Rect& r : all)
          if (r.contains({x, y})) {
            ++covered;
            // Stops at the first puff that covers the cell, so overlapping foam is not counted
            // twice.
            break;
          }
    // Each covered cell stands for 0.02 * 0.02 = 0.0004 square units.
    return covered * kCell * kCell;
  }
  bool covers(Vec2 p) const {
    for (const Rect& r : puffs())
      if (r.contains(p)) return true;
    return false;
  }
};

TEST_F(FoamCloudTest, FoamUnderAStillFingerSwellsIntoACloudThatKeepsItsMiddle) {
  strand("h", {0, 0, 0}, {0.2f, 2});
  put_probe({0, 0, 0});
  frames(11);  // ten bubbles have been placed; the eleventh is laid this frame
  float early = foam_area();
  ASSERT_GT(early, 0);
  // 11 + 80 = 91 frames, still below the limit of 101, so the growth is measured before any bubble
  // is removed.
  frames(80);
  float grown = foam_area();
  EXPECT_GT(grown, 2.5f * early) << "early " << early << ", grown " << grown;
  // The bubbles themselves must stay put, because the rinse finds them by their colliders. The
  // spreading is done by the puff child alone.
  for (const auto& b : ctl->shampoo_bubblesList) {
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->transform.position().x, 0, 1e-4) << "the bubble stays at the finger";
    EXPECT_NEAR(b->transform.position().y, 0, 1e-4);
  }
  // Past 101 bubbles the oldest make way for new ones, spread over the whole cloud.
  frames(200);
  EXPECT_TRUE(covers({0, 0})) << "the cloud keeps its middle";
  // The oldest puffs are being replaced now, so the area may shrink a little, but it has to keep
  // four fifths of its size.
  EXPECT_GT(foam_area(), 0.8f * grown);
}

// ---------------------------------------------------------------------------
// Shower head

struct ShowerTest : FoamTest {
  showertrigger* head = nullptr;
  BoxCollider2D* box = nullptr;
  void SetUp() override {
    FoamTest::SetUp();
    GameObject* o = world->create("Shower");
    o->transform.local_position = {3, 3, 0};
    box = o->add_component<BoxCollider2D>();
    // The resting box uses the constants of the shower head, the same values that a release must
    // restore.
    box->size = {0.6f, showertrigger::kRestHeight};
    box->offset = {0, showertrigger::kRestOffsetY};
    head = o->add_component<showertrigger>();
    // The place the head returns to after a release, equal to where it starts.
    head->startposition = {3, 3, 0};
    head->ShowerParticals = world->create("ShowerParticals");
    head->ShowerParticals->set_active(false);
    ctl->handTutorialShower = world->create("handTutorialShower");
    ctl->Shower = o;
    // The foam fixture leaves the shampoo chosen. Clearing it lets a test see the head choose the
    // shower by itself.
    ctl->selectedcontroller = Tool::None;
  }
  // Lays one foam bubble at `pos` as the probe would.
  GameObject* bubble(Vec3 pos) {
    GameObject* b = world->clone(*bubble_template);
    // The copy comes from a hidden template, so it has to be activated before the head can touch
    // it.
    b->set_active(true);
    b->transform.local_position = pos;
    // Entered in the controller's list as well, because rinsing must take a bubble out of the list
    // and the world.
    ctl->shampoo_bubblesList.emplace_back(b);
    return b;
  }
};

TEST_F(ShowerTest, PressDragAndReleaseTurnTheHeadIntoASprayAndBack) {
  frames(1);  // first-frame step finds the collider
  ASSERT_EQ(head->MyCollider2d.get(), box);
  // The pointer goes down on the head itself, and that grab is what chooses the shower and starts
  // the spray and its sound.
  world->input().feed_pointer(screen({3, 3, 0}), true);
  frames(1);
  EXPECT_TRUE(head->shower);
  EXPECT_EQ(ctl->selectedcontroller, Tool::shower);
  EXPECT_TRUE(head->ShowerParticals->active_self());
  EXPECT_TRUE(playing(sounds->ToolSound));

  world->input().feed_pointer(screen({0, 1, 0}), true);
  frames(1);
  // While dragged, the box is 1 high with its centre 0.5 below the origin. It thus reaches from
  // the head down to -1, the area under the spray.
  EXPECT_EQ(box->size, (Vec2{0.6f, 1}));
  EXPECT_EQ(box->offset, (Vec2{0, -0.5f}));
  EXPECT_TRUE(box->is_trigger);
  // The head glides to the finger over a moment and does not jump, so some time must pass before
  // its place is checked.
  run(0.2);
  EXPECT_NEAR(head->transform().position().x, 0, 1e-3) << "the head follows the finger";
  EXPECT_NEAR(head->transform().position().y, 1, 1e-3);

  world->input().feed_pointer(screen({0, 1, 0}), false);
  frames(1);
  EXPECT_FALSE(head->shower);
  EXPECT_FALSE(box->is_trigger);
  EXPECT_EQ(box->size, (Vec2{0.6f, showertrigger::kRestHeight}));
  EXPECT_EQ(box->offset, (Vec2{0, showertrigger::kRestOffsetY}));
  EXPECT_FALSE(head->ShowerParticals->active_self());
  EXPECT_FALSE(playing(sounds->ToolSound));
  run(0.6);
  EXPECT_NEAR(head->transform().position().x, 3, 1e-3) << "back at rest";
}

TEST_F(ShowerTest, SprayWetsEachStrandOnceAndKeepsDarkerTints) {
  HairPropertyScript* light = strand("light", {0, 0, 0});
  HairPropertyScript* dark = strand("dark", {0.3f, 0, 0});
  HairPropertyScript* hidden = strand("hidden", {-0.3f, 0, 0});
  // One tint is lighter than the wet value of 0.6 and one darker. The first drops from 0.9 to 0.6,
  // while the second stays at 0.5, since wetting must not lighten hair.
  light->HairSpriteRenderer->color = {0.9f, 0.8f, 0.7f, 1};
  dark->HairSpriteRenderer->color = {0.5f, 0.5f, 0.5f, 1};
  hidden->HairSpriteRenderer->set_enabled(false);
  for (auto* h : {light, dark, hidden}) {
    // The resting length of 1.5 differs from the current y scale of 0.8, so the change to hanging
    // hair can be seen.
    h->Hairlengthdefault = 1.5f;
    h->game_object().transform.local_scale = {1, 0.8f, 1};
  }
  // Puts the head into its spraying state directly, without a drag. The box of 1 by 1 at the
  // origin then covers the strands at -0.3, 0 and 0.3.
  head->shower = true;
  box->is_trigger = true;
  box->size = {1, 1};
  head->game_object().transform.local_position = {0, 0, 0};
  frames(2);

  EXPECT_TRUE(light->shower && light->enter);
  EXPECT_FLOAT_EQ(light->HairSpriteRenderer->color.r, 0.6f);
  EXPECT_FLOAT_EQ(light->game_object().transform.local_scale.y, 1.5f) << "wet hair hangs at rest";
  EXPECT_FLOAT_EQ(dark->HairSpriteRenderer->color.r, 0.5f) << "darker hair keeps its tint";
  EXPECT_TRUE(dark->shower);
  EXPECT_FALSE(hidden->shower) << "hidden strands are not wetted";
  EXPECT_TRUE(ctl->selected.empty()) << "the shower never selects";
  EXPECT_EQ(store().get_int("Shower_Tut"), 1);

  // Leaving the spray clears the flag; coming back in the same choice does not wet again.
  head->game_object().transform.local_position = {5, 5, 0};
  frames(1);
  EXPECT_FALSE(light->shower);
  // Made light again, so a second wetting would show as a fall to 0.6.
  light->HairSpriteRenderer->color = {0.9f, 0.9f, 0.9f, 1};
  head->game_object().transform.local_position = {0, 0, 0};
  frames(1);
  EXPECT_FLOAT_EQ(light->HairSpriteRenderer->color.r, 0.9f);
  EXPECT_FALSE(light->shower);
}

TEST_F(ShowerTest, SprayRinsesFoamOverHalfASecond) {
  GameObject* b = bubble({3, 3, 0});
  // Watched through a handle, since the bubble is destroyed before the last checks.
  Handle<GameObject> rinsed(b);
  GameObject* other = bubble({-4, -4, 0});
  frames(2);  // the head at rest rinses too
  auto* r = b->get_component<bubbleRemover>();
  // The flag is set when the shrinking starts, well before the bubble goes away, and marks it as
  // already taken.
  EXPECT_TRUE(r->deleted);
  EXPECT_FALSE(other->get_component<bubbleRemover>()->deleted);
  run(0.25);
  EXPECT_TRUE(b->alive());
  EXPECT_LT(b->transform.local_scale.x, 0.8f) << "shrinking";
  // 0.25 + 0.3 = 0.55 s, just past the half second that the rinse takes.
  run(0.3);
  EXPECT_FALSE(rinsed.alive());
  ASSERT_EQ(ctl->shampoo_bubblesList.size(), 1u);
  EXPECT_EQ(ctl->shampoo_bubblesList[0].get(), other);
}

TEST_F(ShowerTest, ABubbleAlreadyShrinkingIsNotStartedAgainAndAGoneOneLogsAnError) {
  GameObject* b = bubble({-4, -4, 0});
  Handle<GameObject> kept(b);
  auto* r = b->get_component<bubbleRemover>();
  r->deleted = true;  // another tool started it
  // Moves the marked bubble onto the resting head. A new rinse would have destroyed it within the
  // 0.6 s that follow.
  b->transform.local_position = {3, 3, 0};
  frames(1);
  run(0.6);
  EXPECT_TRUE(kept.alive()) << "nothing restarted it";

  // Counts the log lines that contain "error". Lines logged earlier stay in the history, so the
  // test compares the count before and after.
  auto errors = [] {
    int n = 0;
    for (auto& line : debug_log_history()) n += line.find("error") != std::string::npos;
    return n;
  };
  int before = errors();
  GameObject* c = bubble({-4, -4, 0});
  // The routine runs on the shower head, not on the bubble, so it goes on after the bubble is
  // destroyed. It must then notice the loss and log one error.
  start_routine(*head, c->get_component<bubbleRemover>()->bubbledecrease(0.5f));
  world->destroy(c);  // the scene's foam is cleared meanwhile
  run(0.6);
  EXPECT_EQ(errors(), before + 1);
}

// ---------------------------------------------------------------------------
// Paint layer

// A picture of w x h texels, opaque where `opaque(x, y)` holds (x, y from the bottom-left).
template <class F>
std::shared_ptr<Sprite> picture(int w, int h, F opaque) {
  Image img = make_image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Image rows count from the top while the callback counts from the bottom, so the row is
      // flipped: with h = 80, y = 0 is written to row 79.
      std::uint8_t* p = img.pixel(x, h - 1 - y);
      p[0] = 40;
      p[1] = 30;
      p[2] = 20;
      p[3] = opaque(x, y) ? 255 : 0;
    }
  // 100 pixels per unit with the pivot in the middle. tool_at_texel() depends on both when it
  // turns a texel into a world position.
  return Sprite::from_texture(Texture::from_image(std::move(img)), {0.5f, 0.5f}, 100);
}

struct PaintTest : SalonFixture {
  DrawLines* layer = nullptr;
  GameObject* tool = nullptr;
  // A hairline overlay at the origin whose "shave" collider covers its sprite exactly.
  void make_layer(std::shared_ptr<Sprite> sprite, int er, const std::string& tag = "shave") {
    // May be called more than once in a test. layer and tool then point to the newest pair, and
    // the older objects remain until the test destroys them.
    GameObject* o = world->create("HairBlackLine");
    o->tag = tag;
    o->add_component<SpriteRenderer>()->sprite = sprite;
    // Collider and sprite have the same size, so a contact point maps straight onto a texel.
    o->add_component<BoxCollider2D>()->size = sprite->world_size();
    layer = o->add_component<DrawLines>();
    layer->erSize = er;
    tool = world->create("RazerPoint");
    tool->transform.local_position = {50, 50, 0};  // away from the layer until a test moves it
    layer->Tool = tool;
    ctl->HairBlackLine = layer;
    // The first frame sets the layer up: it makes the editable copy and counts the opaque texels.
    frames(1);
  }
  // Moves the tool point over texel (x, y) of the layer (its centre).
  void tool_at_texel(int x, int y) {
    Vec2 size{layer->width() / 100.0f, layer->height() / 100.0f};
    // The origin is the middle of the picture, and the extra half aims at the centre of the texel,
    // so rounding cannot slip to a neighbour. Texel 80 of 100 gives -0.5 + 0.805 = 0.305.
    tool->transform.local_position = {-size.x / 2 + (x + 0.5f) / 100.0f,
                                      -size.y / 2 + (y + 0.5f) / 100.0f, 0};
  }
  void razor_down(bool down = true) {
    ctl->selectedcontroller = Tool::Razer;
    ctl->mouseisdown = down;
  }
  // Counts the rubbed texels in the layer's own colours, independently of pixelCount.
  int alpha_zero() const {
    int n = 0;
    for (auto& c : layer->m_Colors) n += c.a == 0;
    return n;
  }
};

TEST_F(PaintTest, SetUpCountsOpaqueTexelsLessTheMargin) {
  // 5000 opaque texels of 100 x 80.
  make_layer(picture(100, 80, [](int x, int y) { return y < 50; }), 10);
  // 5000 opaque texels less a margin of 1000, so the layer counts as done before the last texels
  // are rubbed off.
  EXPECT_EQ(layer->totalPixel, 4000);
  // A quarter of the 5000 opaque texels, taken before the margin comes off.
  EXPECT_EQ(layer->Step, 1250);
  EXPECT_EQ(layer->pixelCount, 0);
  EXPECT_EQ(layer->width(), 100);
  EXPECT_EQ(layer->height(), 80);
  ASSERT_TRUE(layer->m_Texture);
  auto* sr = layer->game_object().get_component<SpriteRenderer>();
  EXPECT_EQ(sr->sprite->texture, layer->m_Texture) << "the renderer shows the editable copy";
  EXPECT_EQ(sr->sprite->world_size(), (Vec2{1, 0.8f}));
  EXPECT_EQ(layer->m_Colors[0].a, 1.0f) << "bottom-left texel, opaque, kept as it was";
  // Top-left texel, transparent in the source, which proves together with the line above that the
  // rows are not upside down.
  EXPECT_EQ(layer->texel(0, 79).a, 0.0f);
}

TEST_F(PaintTest, StepRubsTheDiscAroundThePreviousContactAndRemembersTheNewOne) {
  make_layer(picture(100, 100, [](int, int) { return true; }), 10);
  // The step rubs around this remembered contact, not around the new one at (80, 80), which is
  // merely stored for the next step.
  layer->lastPos = {50, 50};
  razor_down();
  tool_at_texel(80, 80);
  frames(1);

  EXPECT_TRUE(layer->Drawing);
  EXPECT_EQ(layer->lastPos, (DrawLines::Texel{80, 80}));
  int expected = 0;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 100; ++y) {
      // The rim belongs to the disc: a texel exactly 10 away, such as (60, 50), is rubbed. That
      // makes 317 texels for radius 10.
      bool in_disc = (x - 50) * (x - 50) + (y - 50) * (y - 50) <= 100;
      expected += in_disc;
      EXPECT_EQ(layer->texel(x, y).a, in_disc ? 0.0f : 1.0f) << x << "," << y;
    }
  EXPECT_EQ(expected, 317);
  EXPECT_EQ(layer->pixelCount, 317);
  // The texture shows the rubbed texels (its rows count from the top).
  const Image& img = layer->m_Texture->pixels();
  EXPECT_EQ(img.pixel(50, 99 - 50)[3], 0);
  // Texel (50, 61) lies 11 above the centre, just outside the radius, so it must still be opaque.
  EXPECT_EQ(img.pixel(50, 99 - 61)[3], 255);
}

TEST_F(PaintTest, RubbingTheSameDiscTwiceCountsItsTexelsOnce) {
  make_layer(picture(100, 100, [](int, int) { return true; }), 5);
  razor_down();
  tool_at_texel(40, 40);
  frames(3);  // the first step rubs around (0, 0); the next two around (40, 40)
  int after = layer->pixelCount;
  // If a texel that was already clear were counted again, pixelCount would run ahead of the number
  // of clear texels.
  EXPECT_EQ(after, alpha_zero());
  frames(2);
  EXPECT_EQ(layer->pixelCount, after);
}

TEST_F(PaintTest, NothingChangesWithoutARazorPressOnTheShaveArea) {
  struct Case {
    const char* what;
    Tool tool;
    bool down;
    const char* tag;
  } cases[] = {{"finger up", Tool::Razer, false, "shave"},
               {"another tool", Tool::machine, true, "shave"},
               {"another area", Tool::Razer, true, "Untagged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_layer(picture(60, 60, [](int, int) { return true; }), 8, c.tag);
    // Set beforehand, so the step has to clear it and cannot pass by leaving it untouched.
    layer->Drawing = true;
    ctl->selectedcontroller = c.tool;
    ctl->mouseisdown = c.down;
    tool_at_texel(30, 30);
    frames(2);
    EXPECT_FALSE(layer->Drawing);
    EXPECT_EQ(layer->pixelCount, 0);
    EXPECT_EQ(alpha_zero(), 0);
    // Removes this layer before the next pass makes another one in the same place.
    world->destroy(&layer->game_object());
    frames(1);
  }
}

TEST_F(PaintTest, RazorCompletionIsSignalledOnceWhenTexelsAndStrandsAreDone) {
  // 30 x 30 = 900 opaque texels: fewer than the margin, so the layer is done at once.
  make_layer(picture(30, 30, [](int, int) { return true; }), 3);
  // 900 - 1000 = -100, so a pixelCount of 0 is already past the goal.
  EXPECT_EQ(layer->totalPixel, -100);
  EXPECT_TRUE(layer->done());
  ctl->registerpartical = world->create("registerpartical")->add_component<ParticleSystem>();
  ctl->registerpartical->play_on_awake = false;
  // Far from the tool, so it is not touched. It exists to make the number of strands one.
  strand("h", {9, 9, 0});
  razor_down();
  tool_at_texel(15, 15);
  frames(1);
  EXPECT_FALSE(layer->registered) << "a strand is still to go";
  // Now equal to the one strand in the scene, the second half of the completion condition.
  ctl->HairsRegister = 1;
  frames(1);
  EXPECT_TRUE(layer->registered);
  EXPECT_EQ(store().get_int("RazerRegister"), 1);
  EXPECT_TRUE(ctl->registerpartical->is_playing());
  EXPECT_TRUE(playing(sounds->RegisterOneShot));
  // Stopped by hand, so a repeated signal would be heard in the next frame.
  sounds->RegisterOneShot->stop();
  frames(1);
  EXPECT_FALSE(playing(sounds->RegisterOneShot)) << "signalled once per razor choice";
}

TEST_F(PaintTest, TheRazorsCompletionOnTheHairlineBurstsTheScenesSparkle) {
  make_layer(picture(30, 30, [](int, int) { return true; }), 3);
  ctl->registerpartical = world->create("registerpartical")->add_component<ParticleSystem>();
  ctl->registerpartical->play_on_awake = false;
  GameObject* b = world->create("RegisterBurst");
  auto* glitter = world->create("Glitter", b)->add_component<ParticleSystem>();
  glitter->play_on_awake = false;
  glitter->burst_count = 5;
  // Neither the layer nor the controller is given this object, so the completion has to find the
  // scene's burst by itself.
  auto* burst = b->add_component<SparkleBurst>();
  burst->layers.emplace_back(glitter);
  strand("h", {9, 9, 0});
  razor_down();
  tool_at_texel(15, 15);
  ctl->HairsRegister = 1;
  frames(1);
  ASSERT_TRUE(layer->registered);
  EXPECT_EQ(burst->bursts(), 1);
  // One burst emits the burst_count of 5 set above.
  EXPECT_EQ(glitter->particle_count(), 5);
  frames(3);
  EXPECT_EQ(burst->bursts(), 1) << "one completion, one burst";
}

TEST_F(PaintTest, AStepUploadsOnlyTheBoxAroundTheLastTwoContacts) {
  world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
  make_layer(picture(200, 100, [](int, int) { return true; }), 6);
  world->subsystem<FrameRenderer>()->render();  // the GPU copy exists from here
  // Taken after the first render, so the upload of the whole picture is not part of the
  // difference.
  std::size_t before = layer->m_Texture->uploaded_bytes();
  // With radius 6 around (20, 30) and (50, 40) the box is 43 columns by 23 rows. At four bytes per
  // texel that makes 3956 bytes.
  layer->lastPos = {20, 30};
  razor_down();
  tool_at_texel(50, 40);
  frames(1);
  // Box x 14..56, y 24..46, both ends included.
  EXPECT_EQ(layer->m_Texture->uploaded_bytes() - before, std::size_t(43 * 23 * 4));
  EXPECT_EQ(layer->m_Texture->dirty_rect().w, 0) << "uploaded in the same step";
  // Near the edge the box is clamped to the picture.
  before = layer->m_Texture->uploaded_bytes();
  // 198 + 6 and 97 + 6 would pass the edges at 199 and 99, so the box is cut there. From 50 - 6 =
  // 44 and 40 - 6 = 34 it then spans 156 by 66 texels.
  tool_at_texel(198, 97);
  frames(1);
  EXPECT_EQ(layer->lastPos, (DrawLines::Texel{198, 97}));
  // x 44..199, y 34..99 around (50, 40) and (198, 97).
  EXPECT_EQ(layer->m_Texture->uploaded_bytes() - before, std::size_t(156 * 66 * 4));
}

TEST_F(PaintTest, ResetRestoresTexelsAlongTheLastSegmentWithoutUploading) {
  // Starts fully transparent, so each texel that the reset restores stands out.
  make_layer(picture(60, 40, [](int, int) { return false; }), 2);
  Collider2D* col = layer->game_object().get_component<Collider2D>();
  std::size_t uploaded = layer->m_Texture->uploaded_bytes();
  Rect dirty = layer->m_Texture->dirty_rect();
  tool_at_texel(30, 10);
  // The contact is filled in by hand, because resetTexture() is called directly and no step has
  // looked for one.
  layer->hit = {col, tool->transform.position().xy()};
  // While drawing, the stroke runs from lastPos to the contact, here from (10, 10) to (30, 10).
  layer->Drawing = true;
  layer->lastPos = {10, 10};
  layer->resetTexture();
  int restored = 0;
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 40; ++y) {
      // Distance to the segment (10, 10)-(30, 10).
      float dx = x < 10 ? 10.0f - x : (x > 30 ? x - 30.0f : 0.0f), dy = y - 10.0f;
      // Within radius 2 of the segment, ends included, so the restored shape is a bar with rounded
      // ends.
      bool near = dx * dx + dy * dy <= 4;
      restored += near;
      EXPECT_EQ(layer->texel(x, y).a, near ? 1.0f : 0.0f) << x << "," << y;
    }
  EXPECT_EQ(layer->pixelCount, restored);
  // The reset changes the layer's colours but not the texture, so pixels, upload count and dirty
  // area must be as they were.
  EXPECT_EQ(layer->m_Texture->pixels().pixel(20, 39 - 10)[3], 0) << "the texture is left as it was";
  EXPECT_EQ(layer->m_Texture->uploaded_bytes(), uploaded);
  EXPECT_EQ(layer->m_Texture->dirty_rect(), dirty);

  // Not drawing: the stroke starts at the contact, so only the disc around it comes back.
  layer->Drawing = false;
  // A place far from the contact, which must be ignored because no stroke is under way.
  layer->lastPos = {50, 30};
  layer->resetTexture();
  EXPECT_EQ(layer->lastPos, (DrawLines::Texel{30, 10}));
  EXPECT_EQ(layer->pixelCount, restored + 13)
      << "a disc of radius 2 around (30, 10), counted again";
}

// The wax scene's controller as the paint layer meets it through the scene controller seam.
struct WaxStandIn : StandInController {
  WaxStandIn() { paints_layers = true; }
};

TEST_F(PaintTest, AWaxLayerPaintsWithItsToolAndIsRubbedOtherwise) {
  auto* wax = world->create("WaxControllManager")->add_component<WaxStandIn>();
  wax->ProgressbarFill = world->create("ProgressbarFill")->add_component<UiImage>();
  wax->Tut_WorkingHand = world->create("Tut_WorkingHand");
  wax->selectedcontroller = 4;  // wax

  make_layer(picture(40, 40, [](int, int) { return true; }), 4, "Wax");
  EXPECT_TRUE(layer->paints());
  for (auto& c : layer->m_Colors) ASSERT_EQ(c.a, 0.3f) << "the faint preview";
  // 40 * 40 = 1600 texels less the margin of 1000. The wax controller's fill goal below is twice
  // this, 1200.
  EXPECT_EQ(layer->totalPixel, 600);
  EXPECT_FLOAT_EQ(wax->fillbarcompValue, 1200);

  DrawLines::Texel at{20, 20};
  layer->lastPos = at;
  tool_at_texel(at.x, at.y);
  layer->hit = {layer->game_object().get_component<Collider2D>(), tool->transform.position().xy()};
  // Called directly, with the last contact and the new one on the same texel, so exactly one disc
  // is painted.
  layer->UpdateTexture();
  EXPECT_EQ(layer->texel(20, 20).a, 1.0f);
  // Five texels from the centre with radius 4, so it keeps the faint preview.
  EXPECT_EQ(layer->texel(20, 25).a, 0.3f);
  // A disc of radius 4 holds 49 texels, and the controller's FillValue grows by the same number.
  EXPECT_EQ(layer->pixelCount, 49);
  EXPECT_FLOAT_EQ(wax->FillValue, 49);
  EXPECT_FLOAT_EQ(wax->ProgressbarFill->fill_amount(), 49.0f / 1200);
  EXPECT_FALSE(wax->Tut_WorkingHand->active_self());
  layer->UpdateTexture();
  EXPECT_EQ(layer->pixelCount, 49) << "painted texels are not counted again";

  // A layer with the same tag set up while the razor is chosen keeps its picture and is rubbed.
  wax->selectedcontroller = 5;
  // Whether a layer paints is decided by the tool chosen now, so the layer made for wax changes
  // its answer at once.
  EXPECT_FALSE(layer->paints());
  // Silences the source, so the razor sound found at the end must come from the rubbing below.
  sounds->ToolSound->stop();
  make_layer(picture(40, 40, [](int, int) { return true; }), 4, "Wax");
  // Set up with the razor chosen, the picture stays opaque and is not faded to the 0.3 preview,
  // although the tag is the same.
  for (auto& c : layer->m_Colors) ASSERT_EQ(c.a, 1.0f);
  layer->lastPos = at;
  tool_at_texel(at.x, at.y);
  layer->hit = {layer->game_object().get_component<Collider2D>(), tool->transform.position().xy()};
  layer->UpdateTexture();
  EXPECT_EQ(layer->texel(20, 20).a, 0.0f);
  EXPECT_EQ(layer->pixelCount, 49);
  EXPECT_TRUE(playing(sounds->ToolSound));
  EXPECT_EQ(sounds->ToolSound->clip, sounds->Razer);
}

}  // namespace
