// The salon's tool operations on a small head built in code: scissors, dryer, towel, trimmer,
// razor, grow spray, dyes, straightener and curler, the sparkle on the strands they change, and
// the razor, trimmer and shape buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/SalonFeedback.h"
#include "harness.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "salon/StrandPicture.h"
#include "salon/register_salon.h"
#include "shell/ToolsSoundsManager.h"

using namespace engine;
using Tool = HairControllManager::Controller;
using Dye = HairControllManager::selectedcolour;
using Shape = HairControllManager::selectedHairShape;
using Colour = HairPropertyScript::HairColours;
using HairForm = HairPropertyScript::HairShape;

namespace {

constexpr float kShort = 0.2f;     // HairshortLimit
constexpr float kTowelMin = 0.3f;  // brushshortninglimit
constexpr float kGrown = 0.6f;     // HairGrownlimit
constexpr float kGrowStep = 0.1f;  // HairGrowspeed
// Looser than float equality because a finger position goes from world units to screen pixels
// before the controller turns it back into a length.
constexpr float kTol = 1e-4f;

// Opaque white in all texels, so whatever tint or dye a test sees was put there by the code under
// test. The pixels are written directly, hence the explicit dirty mark. Strands pass the pivot
// {0.5, 0} to have the sprite stand on its root instead of being centred on it.
std::shared_ptr<Sprite> solid_sprite(int w, int h, Vec2 pivot = {0.5f, 0.5f}) {
  auto tex = Texture::create(w, h);
  std::fill(tex->pixels().rgba.begin(), tex->pixels().rgba.end(), 255);
  tex->mark_all_dirty();
  return Sprite::from_texture(tex, pivot);
}

// Angle in (-180, 180].
float wrapped(float deg) {
  // fmod keeps the sign and leaves a value strictly between -360 and 360, so one correction either
  // way is enough: 270 becomes -90, and -180 becomes 180.
  float a = std::fmod(deg, 360.f);
  if (a > 180.f) a -= 360.f;
  if (a <= -180.f) a += 360.f;
  return a;
}

// Drives the hair controller frame by frame in a small world, with no scene file. The order
// matters: make the strands with strand(), then the controller with start(), then mark strands
// with touch(), and only then move the finger with press(), drag() and lift(), each of which runs
// one frame. Tests that loop over cases call fresh() first, so no strand, count or stored value
// carries over from one case to the next.
struct ToolsTest : ::testing::Test {
  harness::GameStatics statics;
  // Declared before the world, which is handed a raw pointer to it: members are destroyed in
  // reverse order, so the world goes first and the store outlives it.
  std::unique_ptr<Store> prefs;
  std::unique_ptr<World> world;
  // These raw pointers, and those in hairs, point into the world and dangle once it is reset.
  // fresh() clears or reassigns them; pointers a test took before calling it must not be used
  // afterwards.
  Camera* cam = nullptr;
  HairControllManager* c = nullptr;
  GameObject* head = nullptr;
  ToolsSoundsManager* sounds = nullptr;
  std::vector<HairPropertyScript*> hairs;
  Vec2 finger;

  void SetUp() override {
    register_core_classes();
    register_render_classes();
    register_physics_classes();
    register_audio_classes();
    salon::register_salon_classes();
    engine::register_class<ToolsSoundsManager>("ToolsSoundsManager");
    engine::register_class<StrandSparkle>();
    fresh();
  }

  // A new world with a camera 10 units in front of the head and the game's sound manager.
  void fresh() {
    hairs.clear();
    c = nullptr;
    // The old world has to go before prefs is replaced, since it still holds a pointer to the old
    // store.
    world.reset();
    prefs = Store::open_in_memory();
    world = harness::make_world<PhysicsWorld, TweenSystem, AudioSystem, UiSystem>(WorldOptions{},
                                                                                  prefs.get());
    cam = harness::add_main_camera(*world, "Camera");

    GameObject* snd = world->create("Sounds");
    // Kept inactive while the sources and clips are assigned, so the manager does not come to life
    // with null fields.
    snd->set_active(false);
    sounds = snd->add_component<ToolsSoundsManager>();
    auto source = [&](const char* name) {
      return world->create(name, snd)->add_component<AudioSource>();
    };
    sounds->ToolSound = source("ToolSound");
    sounds->ToolSound->loop = true;
    sounds->OneShot = source("OneShot");
    sounds->RegisterOneShot = source("RegisterOneShot");
    sounds->ButtonClickAudioSource = source("Click");
    // Clips are read from the source tree, so these tests need the content folder and not just the
    // built program.
    auto clip = [](const char* name) {
      return load_audio_clip_file(std::string(SALON_SOURCE_DIR) + "/content/audio/" + name + ".wav",
                                  name);
    };
    sounds->Scissor = clip("Scissor");
    sounds->Machine = clip("Machine");
    sounds->HairGrow = clip("HairGrow");
    sounds->ToolPickUp = clip("ToolPickUp");
    snd->set_active(true);
    head = world->create("Hairs");
  }

  // A strand standing on `root`, pointing up, `len` long, in the straight dark brown sprite.
  HairPropertyScript* strand(Vec3 root, float len = 1.0f) {
    // Strands hang under the head object that start() later gives to the controller. Their place
    // in hairs is also the number in their name.
    GameObject* o = world->create("Hair" + std::to_string(hairs.size()), head);
    o->tag = "hairs";
    o->transform.local_position = root;
    o->transform.local_scale = {1, len, 1};
    o->add_component<SpriteRenderer>();
    auto* box = o->add_component<BoxCollider2D>();
    // In local space the box reaches from the root at 0 to the tip at 1, and the y scale stretches
    // it to the strand's length. A strand made with len 0.4 thus has its tip 0.4 above its root,
    // and scale and length are the same number.
    box->size = {0.1f, 1};
    box->offset = {0, 0.5f};
    GameObject* anchor = world->create("Root", o);
    auto* h = o->add_component<HairPropertyScript>();
    h->WorldAnchor = anchor;
    // 36 steps a turn are 10 degrees each. The base angle of 90 is taken off the finger's
    // direction because an unrotated strand points up: a finger straight to the right, at 0
    // degrees, gives a rotation of -90.
    h->snapdegrees = 36;
    h->baseAngle = 90;
    h->HairColour = Colour::DarkBrown;
    h->Hairshape = HairForm::straight;
    h->HairshortLimit = kShort;
    h->brushshortninglimit = kTowelMin;
    h->HairGrownlimit = kGrown;
    h->hairbrushSensitivity = 1;
    h->HairGrowspeed = kGrowStep;
    hairs.push_back(h);
    return h;
  }

  // The controller over the strands made so far; runs the first frame.
  void start(Tool tool = Tool::None) {
    GameObject* o = world->create("Controller");
    // Inactive until its references are set, so that the first frame finds the head, the camera
    // and the sprites in place.
    o->set_active(false);
    c = o->add_component<HairControllManager>();
    c->Hairsparents = head;
    c->mainCamera = cam;
    c->Touch_trigger = world->create("Probe");
    c->HairDryerdegrees = 36;
    c->HairDryerbaseAngle = 90;
    // One separate sprite object per dye in both lists, at the index of the colour's enum value
    // minus one. Since they are distinct objects, comparing pointers is enough to tell which dye
    // and shape a strand was given.
    for (int i = 0; i < HairControllManager::kDyeCount; ++i) {
      c->StraightColours.push_back(solid_sprite(2, 8, {0.5f, 0}));
      c->TwistedColours.push_back(solid_sprite(2, 8, {0.5f, 0}));
    }
    o->set_active(true);
    step();
    // The tool is set directly, after the first frame and without the button handlers, so no
    // unlock state or pointer press is involved.
    c->selectedcontroller = tool;
  }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world->step();
  }
  Vec2 screen(Vec3 w) const {
    Vec3 s = cam->world_to_screen(w);
    return {s.x, s.y};
  }
  // The probe's part: the strand is touched in this press, at the probe's depth.
  void touch(HairPropertyScript* h) {
    // Needs a started controller. One call lasts for the whole press, however many frames it is
    // dragged; lifting the finger clears both the flag and the selected list, so a new press needs
    // new touches. The depth of 10 matches the camera's distance from the head.
    h->enter = true;
    h->cameraZdistance = 10;
    c->selected.emplace_back(&h->game_object());
  }
  void press(Vec3 w) {
    // Remembered so that lift() releases the pointer where it last was. The pointer also stays
    // down through plain step() calls until then.
    finger = screen(w);
    world->input().feed_pointer(finger, true);
    step();
  }
  // The same call as a press: feeding a pointer that is already down just moves it. After a lift
  // it would begin a new press instead.
  void drag(Vec3 w) { press(w); }
  void lift() {
    world->input().feed_pointer(finger, false);
    step();
  }
  // The falling copies now in the world (pieces and shaved-off strands).
  std::vector<GameObject*> falling() const {
    // strand() adds no Rigidbody2D, so having one is what marks a falling copy. If strands ever
    // get a body of their own, this has to tell them apart in another way.
    std::vector<GameObject*> out;
    for (auto* rb : world->find_all<Rigidbody2D>()) out.push_back(&rb->game_object());
    return out;
  }
  Color colour(HairPropertyScript* h) const { return h->HairSpriteRenderer->color; }
};

// ---- scissors ----------------------------------------------------------------------------------

TEST_F(ToolsTest, ScissorsCutWhereTheFingerCrossesAndDropThePiece) {
  struct Case {
    float len, finger_y, want_len, want_piece;  // want_piece 0: nothing falls
  };
  // A piece measures the old length minus the finger's height, not minus what is kept. Cutting 1.0
  // at 0.1 therefore leaves 0.2 and drops 0.9, which add up to more than the strand had. In the
  // two tiny cuts the piece would be 0.02 both times; whether the finger is above or below 0.2
  // decides if it falls.
  const Case cases[] = {
      {1.0f, 0.4f, 0.4f, 0.6f},    // an ordinary cut
      {1.0f, 0.1f, kShort, 0.9f},  // never shorter than the limit; the piece is all past the finger
      {0.23f, 0.21f, 0.21f, 0.02f},  // at or above the limit even a tiny piece falls
      {0.21f, 0.19f, kShort, 0},     // below the limit, pieces under 0.03 are not dropped
      {0.5f, 0.7f, 0.5f, 0},         // finger beyond the tip: nothing to cut
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("length " + std::to_string(k.len) + ", finger at " + std::to_string(k.finger_y));
    fresh();
    HairPropertyScript* h = strand({0, 0, 0}, k.len);
    start(Tool::Cutting);
    touch(h);
    press({0, k.finger_y, 0});
    EXPECT_NEAR(h->length(), k.want_len, kTol);
    // The rest length has to follow the cut, because the dryer and the towel bring a strand back
    // to that length and would otherwise undo the haircut.
    EXPECT_NEAR(h->Hairlengthdefault, k.want_len, kTol);
    auto pieces = falling();
    if (k.want_piece == 0) {
      EXPECT_TRUE(pieces.empty());
      continue;
    }
    ASSERT_EQ(pieces.size(), 1u);
    GameObject* piece = pieces[0];
    EXPECT_NEAR(piece->transform.local_scale.y, k.want_piece, kTol);
    EXPECT_NEAR(piece->transform.position().y, k.finger_y, kTol) << "the piece starts at the cut";
    EXPECT_EQ(piece->get_component<HairPropertyScript>(), nullptr) << "a piece is no strand";
    EXPECT_FALSE(piece->get_component<BoxCollider2D>()->enabled());
    EXPECT_EQ(piece->parent(), nullptr);
    EXPECT_TRUE(sounds->OneShot->is_playing());
    EXPECT_EQ(sounds->OneShot->clip, sounds->Scissor);

    // A handle, not the raw pointer, because the piece is destroyed during the steps below and the
    // check must still be able to ask about it.
    Handle<GameObject> gone(piece);
    float y0 = piece->transform.position().y;
    step(30);
    ASSERT_TRUE(gone.alive());
    EXPECT_LT(piece->transform.position().y, y0 - 0.5f) << "the piece falls";
    // Together with the 30 frames above this makes 125, a little over 2 s at 60 frames a second.
    step(95);
    EXPECT_FALSE(gone.alive()) << "pieces are removed after 2 s";
  }
}

TEST_F(ToolsTest, ScissorsCountTheHeadCutWithinOnePress) {
  for (int i = 0; i < 3; ++i) strand({i * 0.02f, 0, 0});
  start(Tool::Cutting);
  for (auto* h : hairs) touch(h);
  // The finger at 0.1 is under the limit of 0.2, so all three strands end exactly at the limit.
  press({0.02f, 0.1f, 0});
  // The strands are still touched and still at the limit in this second frame, so a count that
  // added them again each frame would show 6 here instead of 3.
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 3) << "each strand at the limit counts once";
  lift();
  EXPECT_TRUE(c->selected.empty());
  for (auto* h : hairs) EXPECT_FALSE(h->enter);
}

// ---- dryer -------------------------------------------------------------------------------------

TEST_F(ToolsTest, DryerTurnsTheWholeHeadInStepsAndDriesIt) {
  HairPropertyScript* a = strand({0, 0, 0});
  HairPropertyScript* hidden = strand({0, 0, 0});
  start(Tool::dryer);
  // Only the scale is changed, not Hairlengthdefault, so the strand still has 1.0 to return to.
  // There is no touch() in this test: the dryer works on the whole head.
  a->transform().local_scale.y = 0.5f;  // pulled short; the dryer lets it fall back
  a->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
  hidden->HairSpriteRenderer->set_enabled(false);
  hidden->transform().local_rotation.z = 12;

  struct Case {
    Vec3 finger;
    float want;
  };
  // With 36 steps a turn and a base angle of 90: straight up is 0, right is -90, and 45 degrees
  // up-right truncates toward zero to -40.
  const Case cases[] = {{{0, 3, 0}, 0}, {{3, 0, 0}, -90}, {{2, 2, 0}, -40}, {{-2, 2, 0}, 40}};
  // The rotation is the finger's direction from the root less 90, in whole steps of 10. At (2, 2)
  // that is 45 - 90 = -45, or -4.5 steps, cut to -4 and so -40; at (-2, 2) it is 135 - 90 = 45,
  // cut to 40. Rounding down would give -50 for the first, so the two diagonals together pin the
  // truncation.
  press(cases[0].finger);
  for (const Case& k : cases) {
    drag(k.finger);
    EXPECT_NEAR(wrapped(a->transform().rotation_z()), k.want, 1e-3f);
  }
  EXPECT_NEAR(a->length(), 1.0f, kTol) << "back to its rest length";
  EXPECT_FLOAT_EQ(hidden->transform().local_rotation.z, 12) << "hidden strands are left";

  // The flip is collected over all the frames, since the sprite may be unflipped again by the last
  // one. The same frames dry the hair: the 0.4 missing from white is gained bit by bit in these 40
  // and the five frames before them.
  bool flipped = false;
  for (int i = 0; i < 40; ++i) {
    drag({0, 3, 0});
    flipped = flipped || a->HairSpriteRenderer->flip_x;
  }
  EXPECT_TRUE(flipped);
  Color dried = colour(a);
  EXPECT_NEAR(dried.r, 1.0f, 1e-4f) << "wet hair is white again after 40 dryer frames";
  drag({0, 3, 0});
  EXPECT_EQ(colour(a), dried) << "white hair is left alone";

  lift();
  EXPECT_FALSE(c->mouseisdown);
  float resting = a->transform().rotation_z();
  step(2);
  EXPECT_FLOAT_EQ(a->transform().rotation_z(), resting) << "nothing turns without a finger";

  // A panel of the interface along the right edge of the screen.
  GameObject* canvas = world->create("Canvas");
  canvas->add_component<Canvas>();
  GameObject* panel = world->create("Panel", canvas);
  auto* rt = panel->add_component<RectTransform>();
  // With anchors and pivot at zero, position and size are plain screen coordinates: the panel
  // covers x from 900 to 1080 over the full height of 1920.
  rt->anchor_min = rt->anchor_max = rt->pivot = {0, 0};
  rt->anchored_position = {900, 0};
  rt->size_delta = {180, 1920};
  panel->add_component<UiImage>();
  // Wet again, because on white hair drying could not be noticed. The angle is telling as well:
  // the strand rests at 0, while a finger this far right would turn it to about -90.
  a->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
  press({4.6f, 0, 0});
  drag({4.6f, 0.5f, 0});
  EXPECT_FLOAT_EQ(a->transform().rotation_z(), resting) << "the dryer ignores the interface";
  EXPECT_FLOAT_EQ(colour(a).r, 0.6f);
  lift();
}

// ---- towel -------------------------------------------------------------------------------------

TEST_F(ToolsTest, TowelDragsStrandsBetweenItsLimitAndTheRestLength) {
  struct Case {
    Vec3 finger;
    float want_len, want_angle;
  };
  // The length is the finger's distance from the root, held between 0.3 and the rest length: 0.05
  // becomes 0.3 and 4 becomes 1.0. The towel's lower limit differs from the scissors' 0.2 on
  // purpose, so using the wrong one fails the second case.
  const Case cases[] = {
      {{0, 0.5f, 0}, 0.5f, 0},        // the tip follows the finger
      {{0, 0.05f, 0}, kTowelMin, 0},  // at the root: no shorter than the towel's limit
      {{4, 0, 0}, 1.0f, -90},         // far away: never longer than at rest
  };
  for (const Case& k : cases) {
    fresh();
    HairPropertyScript* h = strand({0, 0, 0});
    start(Tool::Toweling);
    h->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
    touch(h);
    press(k.finger);
    EXPECT_NEAR(h->length(), k.want_len, kTol);
    EXPECT_NEAR(wrapped(h->transform().rotation_z()), k.want_angle, 1e-3f);
    // Exactly one frame has run since the wet tint was set: 0.6 plus 0.01.
    EXPECT_NEAR(colour(h).r, 0.61f, 1e-5f) << "the towel dries a little every frame";
  }
}

TEST_F(ToolsTest, TowelCompletesOnlyWhenTheWholeHeadIsTouchedInOnePress) {
  for (int i = 0; i < 3; ++i) strand({i * 0.02f, 0, 0});
  start(Tool::Toweling);
  touch(hairs[0]);
  touch(hairs[1]);
  press({0, 0.5f, 0});
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 2);
  lift();
  EXPECT_FLOAT_EQ(c->HairsRegister, 0) << "lifting the towel starts the count over";
  // A frame with the pointer up keeps the two presses apart.
  step();

  // The third strand is the one the first press missed. If the count carried over it would reach 3
  // here and the head would pass as finished without having been towelled in one go.
  touch(hairs[2]);
  press({0, 0.5f, 0});
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 1) << "a strand from the earlier press does not count now";
  lift();
  step();

  for (auto* h : hairs) touch(h);
  press({0, 0.5f, 0});
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 3);
}

// ---- trimmer and razor -------------------------------------------------------------------------

TEST_F(ToolsTest, TrimmerShortensLongHairThenTakesShortHairOff) {
  struct Case {
    float finger_y, want_len, want_piece;
  };
  // As with the scissors, the piece is what lies beyond the finger: 1.0 - 0.5 = 0.5, and 1.0 - 0.1
  // = 0.9 although the strand itself stops at 0.2.
  const Case cases[] = {{0.5f, 0.5f, 0.5f}, {0.1f, kShort, 0.9f}};
  for (const Case& k : cases) {
    SCOPED_TRACE("finger at " + std::to_string(k.finger_y));
    fresh();
    HairPropertyScript* h = strand({0, 0, 0});
    start(Tool::machine);
    h->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
    touch(h);
    press({0, k.finger_y, 0});
    EXPECT_NEAR(h->length(), k.want_len, kTol);
    ASSERT_EQ(falling().size(), 1u);
    EXPECT_NEAR(falling()[0]->transform.local_scale.y, k.want_piece, kTol);
    EXPECT_EQ(falling()[0]->get_component<HairPropertyScript>(), nullptr);
    EXPECT_TRUE(h->visible());
    // Haircomparison is the number of strands still showing on the head; a shortened strand counts
    // in full.
    EXPECT_FLOAT_EQ(c->Haircomparison, 1);
    EXPECT_TRUE(sounds->ToolSound->is_playing());
    EXPECT_EQ(sounds->ToolSound->clip, sounds->Machine);

    drag({0, k.finger_y, 0});
    if (k.want_len > kShort) {
      EXPECT_TRUE(h->visible()) << "the finger is at the tip: nothing more comes off";
      EXPECT_EQ(falling().size(), 1u);
      continue;
    }
    // Already at the limit: the next frame of the same press takes the strand off.
    EXPECT_FALSE(h->visible());
    EXPECT_FLOAT_EQ(c->Haircomparison, 0);
    // The wet tint is cleared as the strand comes off, so it is white when the grow spray brings
    // it back.
    EXPECT_EQ(colour(h), (Color{1, 1, 1, 1}));
    EXPECT_NEAR(h->length(), kShort, kTol);
    ASSERT_EQ(falling().size(), 2u);
    // The first entry is the 0.9 piece from the frame before. Unlike such a piece, a shaved strand
    // falls as a copy of the whole strand and keeps its HairPropertyScript, so code that looks for
    // strands has to leave it out.
    GameObject* copy = falling()[1];
    EXPECT_NEAR(copy->transform.local_scale.y, kShort, kTol) << "the copy keeps its length";
    EXPECT_NE(copy->get_component<HairPropertyScript>(), nullptr);
    EXPECT_FALSE(copy->get_component<BoxCollider2D>()->enabled());
    // The number of hidden strands and the stored completion are checked one frame after the
    // strand came off.
    step();
    EXPECT_EQ(c->disableHairsNumber, 1);
    EXPECT_EQ(store().get_int("MachineRegister"), 1) << "the bald head completes the trimmer";
    lift();
    EXPECT_FALSE(sounds->ToolSound->is_playing());
    step(125);
    EXPECT_TRUE(falling().empty());
  }
}

TEST_F(ToolsTest, RazorTakesOffEveryTouchedStrandAtOnce) {
  for (int i = 0; i < 10; ++i) strand({i * 0.01f, 0, 0}, 0.8f);
  HairPropertyScript* untouched = strand({1, 0, 0}, 0.8f);
  start(Tool::Razer);
  // Set beforehand so that the razor clearing it can be seen.
  c->hairline = true;
  for (int i = 0; i < 10; ++i) {
    hairs[i]->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
    touch(hairs[i]);
  }
  press({0.05f, 0.4f, 0});
  EXPECT_FALSE(c->hairline) << "every razor press lets the hairline be restored again";
  EXPECT_FLOAT_EQ(c->Haircomparison, 1);
  EXPECT_EQ(falling().size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(hairs[i]->visible());
    // Shaving also resets the length, here from 0.8 to the limit, which is where the grow spray
    // will start from.
    EXPECT_NEAR(hairs[i]->length(), kShort, kTol);
    EXPECT_EQ(colour(hairs[i]), (Color{1, 1, 1, 1}));
  }
  EXPECT_TRUE(untouched->visible());
  drag({0.05f, 0.4f, 0});
  EXPECT_EQ(falling().size(), 10u) << "hidden strands are not shaved twice";
  EXPECT_FLOAT_EQ(c->Haircomparison, 1);
}

TEST_F(ToolsTest, ShavedOffCopiesNeverCountForTheNextTool) {
  for (int i = 0; i < 3; ++i) strand({i * 0.01f, 0, 0}, 0.8f);
  start(Tool::Razer);
  touch(hairs[0]);
  touch(hairs[1]);
  press({0, 0.4f, 0});
  lift();
  ASSERT_EQ(falling().size(), 2u);
  // The strands' own dye chosen while the copies still fall: only the strand left on the head
  // counts as dyed.
  c->NothingSelected_btn();
  c->selectedcontroller = Tool::HairColours;
  // This is the colour the strands already have, so they count as dyed without being touched. The
  // two falling copies carry the same colour in their scripts and would raise the count to 3; the
  // shaved strands themselves are hidden and do not count either.
  c->UserSelectedColour = Dye::darkbrown;
  // Five frames are far less than the 2 s the copies live, so they are still in the world when the
  // count is read.
  step(5);
  EXPECT_FLOAT_EQ(c->HairsRegister, 1);
}

// ---- grow spray --------------------------------------------------------------------------------

TEST_F(ToolsTest, GrowSprayBringsShavedHairBackAndGrowsItToTheLimit) {
  HairPropertyScript* h = strand({0, 0, 0}, 0.8f);
  HairPropertyScript* other = strand({0.5f, 0, 0}, 0.8f);
  start(Tool::Razer);
  touch(h);
  press({0, 0.3f, 0});
  lift();
  step();
  ASSERT_FALSE(h->visible());
  ASSERT_EQ(c->disableHairsNumber, 1);
  // Written by hand, since one of the two strands is still on the head and shaving did not
  // complete these tools. The spray setting them back to 0 is then visible.
  store().set_int("MachineRegister", 1);
  store().set_int("RazerRegister", 1);

  c->NothingSelected_btn();
  c->selectedcontroller = Tool::Growing;
  touch(h);
  press({0, 0.3f, 0});
  EXPECT_TRUE(h->visible());
  EXPECT_FLOAT_EQ(c->Haircomparison, 2);
  EXPECT_EQ(store().get_int("MachineRegister"), 0);
  EXPECT_EQ(store().get_int("RazerRegister"), 0);
  float before = h->length();
  // The finger is still down from the press, so these plain frames keep spraying the same strand.
  step(30);
  EXPECT_GT(h->length(), before);
  step(200);
  EXPECT_GE(h->length(), kGrown);
  // Growth may pass the limit by up to one step, as a strand just below it still grows: from 0.59
  // a step of 0.1 would lead to 0.69.
  EXPECT_LE(h->length(), kGrown + kGrowStep + kTol) << "growing stops at the limit";
  EXPECT_FLOAT_EQ(c->Haircomparison, 2) << "a strand comes back once";
  EXPECT_EQ(c->disableHairsNumber, 0);
  EXPECT_NEAR(other->length(), 0.8f, kTol) << "untouched strands do not grow";
}

TEST_F(ToolsTest, GrowSprayRestoresTheHairlineOncePerRazorPress) {
  HairPropertyScript* h = strand({0, 0, 0}, 0.4f);
  GameObject* line_obj = world->create("HairLine");
  line_obj->add_component<SpriteRenderer>()->sprite = solid_sprite(40, 40);  // 1600 texels
  auto* line = line_obj->add_component<DrawLines>();
  start(Tool::Razer);
  c->HairBlackLine = line;
  c->HairLineSprite = solid_sprite(50, 50);  // 2500 texels
  // The overlay's total is its texel count less 1000: 40 x 40 gives 600, and the 50 x 50 hairline
  // picture gives 1500. The two sizes differ so that the total shows which picture is in use.
  ASSERT_EQ(line->totalPixel, 600);

  touch(h);
  press({0, 0.2f, 0});
  lift();
  // Any value but zero will do; it makes the reset on restoring visible. The 42 below serves the
  // same way for the case where nothing may be reset.
  line->pixelCount = 300;  // rubbed meanwhile

  c->NothingSelected_btn();
  c->selectedcontroller = Tool::Growing;
  touch(h);
  press({0, 0.2f, 0});
  // This flag is what limits the restoring to once: the spray sets it, and a razor press clears it
  // again.
  EXPECT_TRUE(c->hairline);
  EXPECT_EQ(line->totalPixel, 1500) << "the overlay shows the hairline picture again";
  EXPECT_EQ(line->pixelCount, 0);
  lift();

  line->pixelCount = 42;
  touch(h);
  press({0, 0.2f, 0});
  lift();
  EXPECT_EQ(line->pixelCount, 42) << "without a razor press in between it is left alone";
}

// ---- dyes and shapes ---------------------------------------------------------------------------

TEST_F(ToolsTest, DyesAndShapeToolsGiveTouchedStrandsTheirSprite) {
  struct Case {
    const char* name;
    HairForm shape_before;
    Tool tool;
    Dye dye;
    Shape shape;
    Colour want_colour;
    HairForm want_shape;
  };
  const Case cases[] = {
      {"pink blue dye", HairForm::straight, Tool::HairColours, Dye::pinkblue, Shape::None,
       Colour::pinkblue, HairForm::straight},
      {"dye on curled hair", HairForm::Twisted, Tool::HairColours, Dye::Grey, Shape::None,
       Colour::Grey, HairForm::Twisted},
      {"no dye chosen", HairForm::straight, Tool::HairColours, Dye::None, Shape::None,
       Colour::DarkBrown, HairForm::straight},
      {"curler", HairForm::straight, Tool::HairShape, Dye::None, Shape::Twisted, Colour::DarkBrown,
       HairForm::Twisted},
      {"straightener", HairForm::Twisted, Tool::HairShape, Dye::None, Shape::straight,
       Colour::DarkBrown, HairForm::straight},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    HairPropertyScript* h = strand({0, 0, 0});
    HairPropertyScript* hidden = strand({0.1f, 0, 0});
    h->Hairshape = k.shape_before;
    start(k.tool);
    c->UserSelectedColour = k.dye;
    c->UserSelectedShape = k.shape;
    // The strand is touched like the other one, so being hidden is the sole reason for it to be
    // skipped.
    hidden->HairSpriteRenderer->set_enabled(false);
    auto hidden_sprite = hidden->HairSpriteRenderer->sprite;
    touch(h);
    touch(hidden);
    press({0, 0.5f, 0});
    EXPECT_EQ(h->HairColour, k.want_colour);
    EXPECT_EQ(h->Hairshape, k.want_shape);
    const auto& list = k.want_shape == HairForm::Twisted ? c->TwistedColours : c->StraightColours;
    // The colour's enum value minus one is its place in the list. A dye thus keeps the list of the
    // current shape, and a shape tool keeps the index of the current colour.
    EXPECT_EQ(h->HairSpriteRenderer->sprite, list[static_cast<int>(k.want_colour) - 1]);
    EXPECT_EQ(hidden->HairColour, Colour::DarkBrown) << "hidden strands are skipped";
    EXPECT_EQ(hidden->HairSpriteRenderer->sprite, hidden_sprite);
    step();
    // The count includes the visible strand that matches the chosen dye or shape. The hidden one
    // is left out, and with no dye chosen nothing can match.
    EXPECT_FLOAT_EQ(c->HairsRegister, k.tool == Tool::HairColours && k.dye == Dye::None ? 0 : 1);
  }
}

// ---- the sparkle on a changed strand ----------------------------------------------------------

struct SparkleTest : ToolsTest {
  ParticleSystem* sparkle = nullptr;
  // The scene's strand sparkle; it listens to the controller from its first frame on.
  void add_sparkle(int per_strand = 3, int per_frame = 24) {
    GameObject* o = world->create("StrandSparkle");
    sparkle = o->add_component<ParticleSystem>();
    // With no emission of its own, every particle counted comes from a strand that was changed.
    sparkle->play_on_awake = false;
    auto* s = o->add_component<StrandSparkle>();
    s->per_strand = per_strand;
    s->per_frame = per_frame;
  }
};

TEST_F(SparkleTest, OnlyAStrandAToolChangesSparklesAndOnTheStrand) {
  struct Case {
    const char* name;
    Tool tool;
    Colour colour_before;
    Dye dye;
    Shape shape;
    float len, finger_y;
    bool sparkles;
    float at_y;  // where the sparkle is, on the strand
  };
  // The sparkle sits at the finger's height but not beyond the tip: a finger at 1.6 on a strand of
  // length 1 sparkles at 1.0. After a cut at 0.4 that height is also the new tip.
  const Case cases[] = {
      {"dye of a new colour", Tool::HairColours, Colour::DarkBrown, Dye::pinkblue, Shape::None, 1,
       0.5f, true, 0.5f},
      {"dye of the colour it has", Tool::HairColours, Colour::pinkblue, Dye::pinkblue, Shape::None,
       1, 0.5f, false, 0},
      {"dye with the finger past the tip", Tool::HairColours, Colour::DarkBrown, Dye::Grey,
       Shape::None, 1, 1.6f, true, 1.0f},
      {"curler on straight hair", Tool::HairShape, Colour::DarkBrown, Dye::None, Shape::Twisted, 1,
       0.5f, true, 0.5f},
      {"straightener on straight hair", Tool::HairShape, Colour::DarkBrown, Dye::None,
       Shape::straight, 1, 0.5f, false, 0},
      {"scissors cut", Tool::Cutting, Colour::DarkBrown, Dye::None, Shape::None, 1, 0.4f, true,
       0.4f},
      {"scissors past the tip", Tool::Cutting, Colour::DarkBrown, Dye::None, Shape::None, 0.5f,
       0.7f, false, 0},
      {"brush", Tool::brushing, Colour::DarkBrown, Dye::None, Shape::None, 1, 0.5f, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    HairPropertyScript* h = strand({0, 0, 0}, k.len);
    h->HairColour = k.colour_before;
    start(k.tool);
    c->UserSelectedColour = k.dye;
    c->UserSelectedShape = k.shape;
    // No frame runs between this and the press, so the sparkle has to be listening already in its
    // first frame, the one in which the tool acts.
    add_sparkle();
    touch(h);
    press({0, k.finger_y, 0});
    if (!k.sparkles) {
      EXPECT_EQ(sparkle->particle_count(), 0);
      continue;
    }
    ASSERT_EQ(sparkle->particle_count(), 3);
    for (const Particle& p : sparkle->particles()) {
      EXPECT_NEAR(p.position.x, 0, kTol);
      EXPECT_NEAR(p.position.y, k.at_y, kTol);
    }
    // The strand is changed now: holding the tool on it does not sparkle again.
    drag({0, k.finger_y, 0});
    EXPECT_EQ(sparkle->particle_count(), 3);
  }
}

TEST_F(SparkleTest, ManyStrandsChangedInOneFrameShareOneFramesSparkle) {
  for (int i = 0; i < 20; ++i) strand({i * 0.01f, 0, 0});
  start(Tool::HairColours);
  c->UserSelectedColour = Dye::Yellow;
  add_sparkle(3, 24);
  for (auto* h : hairs) touch(h);
  press({0.1f, 0.5f, 0});
  for (auto* h : hairs) ASSERT_EQ(h->HairColour, Colour::Yellow);
  // 20 strands at 3 each would make 60. The cap holds back sparkles, not the dye: all strands were
  // checked to be yellow just above.
  EXPECT_EQ(sparkle->particle_count(), 24) << "20 strands, but a frame sparkles at most 24 times";
}

// ---- selection handlers ------------------------------------------------------------------------

struct ToolButtonsTest : ToolsTest {
  void SetUp() override {
    // Must come first, since it creates the store that the unlock keys are written to.
    ToolsTest::SetUp();
    for (const char* key :
         {"Razer_Unlocked", "Machine_Unlocked", "Straightner_Unlocked", "Curler_Unlocked"})
      store().set_int(key, 1);
    for (int i = 0; i < 3; ++i) strand({i * 0.1f, 0, 0});
    start();
    c->HandHairGrowtut = world->create("GrowHand");
    c->HandHairGrowtut->set_active(false);
  }
  // Presses a tool button: the handler runs in a frame in which the pointer went down.
  void tap(void (HairControllManager::*handler)()) {
    // The handlers ignore calls in a frame without a fresh pointer press, so the handler is called
    // after the step that saw it and before the release. The point (10, 10) is in a corner, away
    // from the strands.
    world->input().feed_pointer({10, 10}, true);
    step();
    (c->*handler)();
    world->input().feed_pointer({10, 10}, false);
    step();
  }
  void shave_all() {
    for (auto* h : hairs) h->HairSpriteRenderer->set_enabled(false);
    step();
    // A failed ASSERT leaves just this helper, not the calling test, which would go on with a head
    // that is not bald.
    ASSERT_TRUE(c->bald());
  }
};

TEST_F(ToolButtonsTest, ShapeButtonsChooseSwitchAndDeselect) {
  tap(&HairControllManager::StraightHairs_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::HairShape) << "the first press of a visit chooses";
  EXPECT_EQ(c->UserSelectedShape, Shape::straight);
  tap(&HairControllManager::StraightHairs_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);
  EXPECT_EQ(c->UserSelectedShape, Shape::None);

  tap(&HairControllManager::StraightHairs_Btn);
  tap(&HairControllManager::TwistedHairs_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::HairShape) << "straightener to curler directly";
  EXPECT_EQ(c->UserSelectedShape, Shape::Twisted);
  tap(&HairControllManager::TwistedHairs_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);

  (c->*(&HairControllManager::TwistedHairs_Btn))();  // no pointer went down this frame
  // Nothing was selected before the call, so a handler that did not check for the press would have
  // chosen the curler here.
  EXPECT_EQ(c->selectedcontroller, Tool::None);
}

TEST_F(ToolButtonsTest, TrimmerButtonTogglesAndABaldHeadPointsAtTheGrowSpray) {
  tap(&HairControllManager::machine_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::machine);
  tap(&HairControllManager::machine_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);

  shave_all();
  tap(&HairControllManager::machine_Btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);
  EXPECT_TRUE(c->HandHairGrowtut->active_self());
}

TEST_F(ToolButtonsTest, RazorOnABaldHeadWaitsForTheHairlineToBeRubbedOff) {
  GameObject* line_obj = world->create("HairLine");
  line_obj->add_component<SpriteRenderer>()->sprite = solid_sprite(40, 40);
  auto* line = line_obj->add_component<DrawLines>();
  c->HairBlackLine = line;
  shave_all();
  step();
  // Makes sure some hairline is left. If the two numbers were equal, the head would already count
  // as finished and the razor could not be chosen below.
  ASSERT_LT(line->pixelCount, line->totalPixel);

  tap(&HairControllManager::shaving_btn);
  EXPECT_EQ(c->selectedcontroller, Tool::Razer) << "the hairline is still there to shave";
  tap(&HairControllManager::shaving_btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);

  line->pixelCount = line->totalPixel;
  tap(&HairControllManager::shaving_btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);
  EXPECT_TRUE(c->HandHairGrowtut->active_self());
}

TEST_F(ToolButtonsTest, LockedToolsChooseNothing) {
  // All strands are still on the head, so the missing unlock is what stops the buttons, not
  // baldness.
  store().set_int("Machine_Unlocked", 0);
  store().set_int("Razer_Unlocked", 0);
  tap(&HairControllManager::machine_Btn);
  tap(&HairControllManager::shaving_btn);
  EXPECT_EQ(c->selectedcontroller, Tool::None);
}

}  // namespace

// ---- the strand's picture ----------------------------------------------------------------------

namespace {

// Where the far end of a strand's drawn lock is, in the world.
Vec2 lock_tip(HairPropertyScript* h) {
  const Strip& s = *h->HairSpriteRenderer->strip;
  Affine m = h->transform().world_matrix();
  // The lock's points are already in world units, in a frame that turns and moves with the strand
  // but is not stretched with it. Dividing the x axis by its length and taking its perpendicular
  // as the y axis keeps the rotation and drops the scale; the full matrix would draw a strand of
  // length 10 ten times too long. Needs a strip with at least one point.
  float len = std::hypot(m.a, m.b);
  Affine frame{m.a / len, m.b / len, -m.b / len, m.a / len, m.tx, m.ty};
  return frame.apply(s.points.back().position);
}

float degrees_of(Vec2 v) {
  return std::atan2(v.y, v.x) * kRadToDeg;
}

}  // namespace

TEST_F(ToolsTest, StrandsAreDrawnAsBentLocksWithoutChangingTheStrand) {
  HairPropertyScript* h = strand({0, 0, 0}, 10.0f);
  h->transform().local_rotation.z = -60;  // laid leaning right, 30 degrees above the horizontal
  start();
  step(10);
  const auto* sr = h->HairSpriteRenderer.get();
  ASSERT_TRUE(sr->strip);
  ASSERT_GE(sr->strip->points.size(), 2u);
  EXPECT_EQ(sr->strip->points.front().position, (Vec2{0, 0})) << "the lock starts at the root";
  EXPECT_FLOAT_EQ(h->transform().local_rotation.z, -60);
  EXPECT_FLOAT_EQ(h->length(), 10.0f);
  EXPECT_EQ(h->game_object().get_component<BoxCollider2D>()->size, (Vec2{0.1f, 1}));

  // At rest it leaves the root the way it was laid and its weight bends the end down.
  Vec2 tip = lock_tip(h);
  // The first point is at the origin, so the second one is the direction in which the lock leaves
  // the root. It is in the strand's own frame; the matrix below is the rotation by -60, with 0.5
  // and -0.866 as its cosine and sine.
  Vec2 root_dir = sr->strip->points[1].position;
  EXPECT_NEAR(degrees_of(Affine{0.5f, -0.866f, 0.866f, 0.5f, 0, 0}.apply(root_dir)), 30, 6);
  EXPECT_LT(degrees_of(tip), 30 - 5) << "sags below the way the strand points";
  EXPECT_GT(degrees_of(tip), -90);
  EXPECT_LT(tip.length(), 0.8f + 1e-3f) << "no longer than the strand (0.08 x 10)";

  // Turned by a tool, its end follows the strand's new angle; the angle stays the tool's.
  h->transform().local_rotation.z = 40;
  step(90);
  const auto& pts = h->HairSpriteRenderer->strip->points;
  Vec2 end = pts.back().position - pts[pts.size() - 2].position;
  EXPECT_NEAR(degrees_of(Affine{0.766f, 0.643f, -0.643f, 0.766f, 0, 0}.apply(end)), 130, 25);
  EXPECT_FLOAT_EQ(h->transform().local_rotation.z, 40);

  // The rigid sprite, as before, when bending is switched off.
  salon::set_bent_strands(false);
  step();
  EXPECT_FALSE(h->HairSpriteRenderer->strip);
  salon::set_bent_strands(true);
  step();
  EXPECT_TRUE(h->HairSpriteRenderer->strip);
}

// A lock no tool touches sways, calms down when a finger lands and sways again when it lifts,
// but its picture changes only in the world's ambient steps: the frames between keep it.
TEST_F(ToolsTest, ALockNoToolTouchesChangesOnlyInTheAmbientSteps) {
  HairPropertyScript* h = strand({0, 0, 0}, 10.0f);
  start();
  step(30);
  // The same strip is followed through all the frames, and its version number tells whether the
  // picture was redrawn.
  const Strip* s = h->HairSpriteRenderer->strip.get();
  ASSERT_TRUE(s);
  long long at = engine::ambient_step(world->time().time);
  std::uint64_t version = s->version;
  int changes = 0;
  for (int f = 0; f < 120; ++f) {
    // The finger comes down in a corner with no tool chosen, so it touches no strand, yet it makes
    // the lock calm down and later sway again. Those transitions must keep to the ambient steps
    // too.
    if (f == 20) world->input().feed_pointer({5, 5}, true);
    if (f == 70) world->input().feed_pointer({5, 5}, false);
    step();
    const long long now = engine::ambient_step(world->time().time);
    if (now == at) {
      EXPECT_EQ(s->version, version) << "frame " << f << " between two steps";
    }
    changes += s->version != version;
    // Both are updated each frame, so a redraw is compared with the frame just before it and not
    // with the start.
    at = now, version = s->version;
  }
  // Without this a lock that stood still would pass, as its version would never change between
  // steps.
  EXPECT_GT(changes, 10) << "it does sway";
}

TEST_F(ToolsTest, WetLocksDarkenInTheHueOfTheirDye) {
  const std::string pink =
      R"({"fill":{"{{COLOR}}":"#FF8DB8","{{COLOR_DARK}}":"#4D7AD1","{{COLOR_LIGHT}}":"#FFD3E4"},)"
      R"("svg":"art/salon/strand_straight.svg"})";
  HairPropertyScript* h = strand({0, 0, 0}, 10.0f);
  start();
  auto dyed = solid_sprite(2, 8, {0.5f, 0});
  // The colours are read from the fill written in the sprite's id, not from its pixels, which are
  // plain white here. 8D is 141, so green comes out as 141 / 255, about 0.55.
  dyed->id = pink;
  auto p = salon::palette_of(*dyed);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->main.r, 1.0f, 1e-3f);
  EXPECT_NEAR(p->main.g, 0x8d / 255.0f, 1e-3f);
  EXPECT_NEAR(p->dark.b, 0xd1 / 255.0f, 1e-3f);
  EXPECT_FALSE(salon::palette_of(*solid_sprite(2, 2))) << "a sprite without a fill";

  h->HairSpriteRenderer->sprite = dyed;
  // The middle of the lock's texture, across and along.
  auto middle = [&] {
    // The texture is drawn anew in this frame from the sprite and tint set before it, so reading
    // without the step would give the previous colours.
    step();
    const Image& img = h->HairSpriteRenderer->strip->texture->pixels();
    const std::uint8_t* px = img.pixel(img.width / 2, img.height / 2);
    return std::array<int, 3>{px[0], px[1], px[2]};
  };
  auto dry = middle();
  h->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};  // the shower's wet tint
  auto wet = middle();
  // This c is a sampled colour and hides the fixture's controller inside the loop.
  for (auto c : {dry, wet}) {
    EXPECT_GT(c[0], c[1]) << "pink: red above green";
    EXPECT_GT(c[0], c[2]) << "and above blue, wet or dry";
  }
  // The 60 is summed over three channels, about 20 levels each, so a barely visible darkening does
  // not pass.
  EXPECT_LT(wet[0] + wet[1] + wet[2], dry[0] + dry[1] + dry[2] - 60) << "wet is darker";
}

TEST_F(ToolsTest, ALockTakesTheColoursOfTheSpriteItHasNow) {
  // A scene's sprites are freed when it closes and the next scene's are often made at the same
  // addresses: each new sprite must be drawn in its own colours.
  auto svg = [](const char* main) {
    return std::string(R"({"fill":{"{{COLOR}}":")") + main +
           R"("},"svg":"art/salon/strand_straight.svg"})";
  };
  HairPropertyScript* h = strand({0, 0, 0}, 10.0f);
  start();
  auto middle_red = [&] {
    step();
    const Image& img = h->HairSpriteRenderer->strip->texture->pixels();
    const std::uint8_t* px = img.pixel(img.width / 2, img.height / 2);
    // Red minus blue, so a single number tells the dyes apart: the plain colours give 32 - 224 =
    // -192 and 224 - 32 = 192. The margin of 60 leaves room for the shading of the lock.
    return int(px[0]) - int(px[2]);
  };
  for (int round = 0; round < 4; ++round) {
    auto blue = solid_sprite(2, 8, {0.5f, 0});
    blue->id = svg("#2040E0");
    h->HairSpriteRenderer->sprite = blue;
    EXPECT_LT(middle_red(), -60) << "round " << round << ": blue";
    // Both the local and the renderer's reference are dropped before the red sprite is made, which
    // gives it the chance to land at the same address. That is up to the allocator, hence several
    // rounds.
    blue.reset();
    h->HairSpriteRenderer->sprite.reset();
    auto red = solid_sprite(2, 8, {0.5f, 0});
    red->id = svg("#E04020");
    h->HairSpriteRenderer->sprite = red;
    EXPECT_GT(middle_red(), 60) << "round " << round << ": red";
  }
}

TEST_F(ToolsTest, CutPiecesFallAsLocksOfTheirOwnLength) {
  HairPropertyScript* h = strand({0, 0, 0}, 1.0f);
  start(Tool::Cutting);
  touch(h);
  // The strand stops at 0.2 while the piece gets all that lies past the finger, 1.0 - 0.04 = 0.96,
  // so its lock should be about 0.08 x 0.96 = 0.077 long.
  press({0, 0.04f, 0});
  auto pieces = falling();
  ASSERT_EQ(pieces.size(), 1u);
  auto* sr = pieces[0]->get_component<SpriteRenderer>();
  ASSERT_TRUE(sr->strip);
  const Strip& s = *sr->strip;
  ASSERT_GE(s.points.size(), 2u);
  // The straight distance between the ends, which falls short of the lock's length if it bends;
  // the tolerance allows for a slight curve.
  float drawn = (s.points.back().position - s.points.front().position).length();
  EXPECT_NEAR(drawn, 0.08f * pieces[0]->transform.local_scale.y, 0.01f);
  EXPECT_NE(sr->strip, h->HairSpriteRenderer->strip) << "its own lock, not the strand's";
}
