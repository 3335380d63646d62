// The hair scene controller and the strand: start-up, brush, tool buttons, bald head, faces,
// navigation, draw order, self-counting and the load-time value checks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include "harness.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"
#include "app/game_classes.h"

using namespace engine;
namespace fs = std::filesystem;
using C = HairControllManager::Controller;
using Hair = HairPropertyScript;

namespace {

// Shared set-up for the salon tests. `world` is declared after `prefs` and `dir`, and C++ destroys
// members in reverse order, so the world goes before the store it was given a pointer to. The raw
// pointers are filled by the make_ helpers and stay null in a test that does not call them; they
// must not be used once their object has been destroyed.
struct SalonTest : ::testing::Test {
  harness::GameStatics statics;
  harness::TempDir dir{"salon_ctl"};
  std::unique_ptr<Store> prefs = Store::open_in_memory();
  std::unique_ptr<World> world;
  HairControllManager* c = nullptr;
  GameObject* parents = nullptr;
  ToolsSoundsManager* sounds = nullptr;

  // The world is made only after the classes are registered and the content folder exists. The
  // `scenes` subfolder is where the load test writes its JSON files.
  void SetUp() override {
    salon::register_game_classes();
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    fs::create_directories(dir / "content" / "scenes");
    world = harness::make_world<UiSystem>(dir / "content", prefs.get());
    harness::add_main_camera(*world, "Camera");
  }

  // Inactive unless asked otherwise, so that when a test later finds a part active, something must
  // have switched it on.
  GameObject* child(GameObject* parent, const std::string& name, bool active = false) {
    GameObject* o = world->create(name, parent);
    o->set_active(active);
    return o;
  }
  // Each clip is a separate object, so a test can tell which sound was chosen by comparing a
  // source's `clip` pointer with these fields. The sources start without a clip, which lets a null
  // `clip` mean that nothing was assigned yet.
  ToolsSoundsManager* make_sounds() {
    GameObject* o = world->create("Sounds");
    sounds = o->add_component<ToolsSoundsManager>();
    for (auto* src : {&sounds->ToolSound, &sounds->OneShot, &sounds->RegisterOneShot,
                      &sounds->ButtonClickAudioSource})
      *src = child(o, "src", true)->add_component<AudioSource>();
    for (auto* clip :
         {&sounds->ToolPickUp, &sounds->indicator, &sounds->register_, &sounds->ButtonClick})
      *clip = std::make_shared<AudioClip>();
    return sounds;
  }
  // A strand at world point `at`, built inactive so the test can set its values first.
  Hair* add_strand(Vec3 at = {0, 0, 0}) {
    // The strand hangs under `parents`, so make_salon must have run first. The child count gives
    // names Hair0, Hair1 and so on.
    GameObject* s = world->create("Hair" + std::to_string(parents->children().size()), parents);
    s->transform.set_position(at);
    s->add_component<SpriteRenderer>();
    auto* h = s->add_component<Hair>();
    // 36 snaps per turn means steps of 360 / 36 = 10 degrees, which is what the expected brush
    // angles are built on. The two limits below are the lengths at which the cutting and growing
    // cases count a strand.
    h->snapdegrees = 36;
    h->baseAngle = 90;
    h->hairbrushSensitivity = 1;
    h->HairshortLimit = 0.2f;
    h->HairGrownlimit = 1.5f;
    return h;
  }
  // A controller with its face, trails, hands and shower head; `strands` strands under it.
  HairControllManager* make_salon(int strands) {
    GameObject* root = world->create("Salon");
    // The root stays inactive until every reference below is wired, so the controller does not
    // come alive with null parts or without its strands. Tests then need one step() before they
    // read what start-up produced, such as `allHairs`.
    root->set_active(false);
    c = root->add_component<HairControllManager>();
    parents = child(root, "Hairs", true);
    // Strands stand 0.1 units apart along x, with strand 0 at the world origin, the point that
    // kCentre maps to.
    for (int i = 0; i < strands; ++i) add_strand({0.1f * i, 0, 0});
    for (auto* f : {&c->SmileFace,          &c->SimpleFace,         &c->CloseFace,
                    &c->OpenFace,           &c->FullclosedEyes,     &c->fullOpeneye,
                    &c->midcloseeye,        &c->CuttingTrail,       &c->HairBrushTrail,
                    &c->TowelTrail,         &c->MachineTrial,       &c->Shower,
                    &c->handTutorial,       &c->handTutorialShower, &c->handTutorialHairdryer,
                    &c->HandHairGrowtut,    &c->HandRazertut,       &c->HandMachinetut,
                    &c->HandHairDryertut,   &c->HandStarightnertut, &c->HandCurlertut,
                    &c->ShampooBtnHand_tut, &c->Touch_trigger,      &c->Avatar})
      *f = child(root, "part");
    c->Hairsparents = parents;
    // Seven and six entries are the lengths the scene file in the load test supplies for these two
    // lists.
    c->HairColourBtns_Positions_01.resize(7);
    c->HairColourBtns_Positions_02.resize(6);
    root->set_active(true);
    return c;
  }
  // The pointer is fed before the step so that this very frame sees it. A fresh press-down takes a
  // released frame followed by a pressed one; two pressed frames in a row count as a held finger.
  void frame(Vec2 pointer, bool pressed) {
    world->input().feed_pointer(pointer, pressed);
    world->step();
  }
  void step() { world->step(); }
  // Works only after a step has filled `allHairs`; before that, a strand has to be reached through
  // `parents->children()`.
  Hair* strand(int i) { return c->allHairs[i]->get_component<Hair>(); }
  static bool on(const HairControllManager::Obj& o) { return o && o->active_self(); }
  // The order of this list is the contract for each expected face in the tests: changing it means
  // changing those literals too.
  std::vector<bool> face() const {
    return {on(c->midcloseeye), on(c->SmileFace),      on(c->OpenFace), on(c->SimpleFace),
            on(c->fullOpeneye), on(c->FullclosedEyes), on(c->CloseFace)};
  }
  // Switches off the renderer, not the object, so the strand keeps updating and can notice by
  // itself that it is hidden.
  void hide(Hair* h) { h->HairSpriteRenderer->set_enabled(false); }
};

// Screen y grows downward: pixel (270, 380) is 100 pixels above the centre, which is world (0, 2).
constexpr Vec2 kCentre{270, 480};  // world (0, 0) on the 540x960 screen, 50 pixels per unit

}  // namespace

TEST_F(SalonTest, StartCollectsStrandsInOrderAndPreparesTheVisit) {
  make_salon(40);
  step();
  ASSERT_EQ(c->allHairs.size(), 40u);
  // Compares identities, not just the count, so the list has to follow the child order under
  // `parents`.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(c->allHairs[i].get(), parents->children()[i]);
  EXPECT_FLOAT_EQ(c->Haircomparison, 40.0f);
  EXPECT_EQ(HairControllManager::_instance, c);
  Store& st = *prefs;
  for (const char* k :
       {"HairColor1", "HairColor4", "HairColor7", "HairColor8", "HairColor11", "Shampoo_Use_tut",
        "Towel_Use_tut", "Shower_Use_tut", "StartShufflingColorBottles"})
    EXPECT_EQ(st.get_int(k), 1) << k;
  // A control value: start-up marks certain colours only, and a key that was not stored reads as
  // 0.
  EXPECT_EQ(st.get_int("HairColor2"), 0);
  // First visit: the shampoo button's hand shows; the face rests.
  EXPECT_TRUE(on(c->ShampooBtnHand_tut));
  EXPECT_EQ(face(), (std::vector<bool>{0, 0, 0, 1, 1, 0, 0}));
  // No tool: the probe stays hidden and the strands show.
  EXPECT_FALSE(on(c->Touch_trigger));
  EXPECT_TRUE(parents->active_self());
}

TEST_F(SalonTest, SecondVisitKeepsTheShampooHandHidden) {
  // Must be stored before the controller starts, because start-up itself leaves this key at 1. The
  // hand therefore depends on the value found at start, not on the one left behind.
  prefs->set_int("Shampoo_Use_tut", 1);
  make_salon(2);
  step();
  EXPECT_FALSE(on(c->ShampooBtnHand_tut));
}

TEST_F(SalonTest, BrushTurnsTouchedStrandsTowardTheFingerInSnapSteps) {
  make_salon(1);
  step();
  Hair* h = strand(0);
  // Sets the tool directly instead of through its button, so the test covers the brush alone.
  c->selectedcontroller = C::brushing;
  struct Case {
    Vec2 finger;  // screen pixels; the strand's root is at the centre
    float rotation;
  } cases[] = {
      {{270, 380}, 0},     // straight above: atan2 gives 90, minus the base angle 90
      {{370, 480}, -90},   // to the right
      {{370, 380}, -40},   // 45 degrees up-right: -45 truncates toward zero to -40
      {{170, 380}, 40},    // up-left: 135 - 90 = 45 -> 40 (steps of 10)
      {{270, 580}, -180},  // below
  };
  // The press gets a frame of its own before the cases, which then run as one long drag with the
  // finger held down.
  frame(kCentre, true);  // press frame
  EXPECT_TRUE(c->mouseisdown);
  for (const Case& k : cases) {
    // Puts the strand into the selection by hand, so the result does not hinge on the touch probe
    // reaching it at each finger position.
    c->selected = {HairControllManager::Obj(&h->game_object())};
    frame(k.finger, true);
    // Rotations read back in [0, 360).
    EXPECT_NEAR(std::fmod(h->transform().rotation_z() - k.rotation + 720, 360), 0, 1e-3)
        << k.finger.x << "," << k.finger.y;
  }
  // With 36 snaps the step is 10: -45 / 10 = -4.5 truncates to -4, giving -40. Rounding down would
  // give -50.
  EXPECT_FLOAT_EQ(HairControllManager::snap_angle(-45, 36), -40);
  // With 8 snaps the step is 360 / 8 = 45: 47 / 45 truncates to 1, giving 45.
  EXPECT_FLOAT_EQ(HairControllManager::snap_angle(47, 8), 45);
  // Length is left alone; the strand remembers its scale and camera.
  EXPECT_FLOAT_EQ(h->length(), 1);
  EXPECT_EQ(h->mainCamera.get(), world->main_camera());
}

// The brush changes the face only once it has a strand selected. The first half presses with an
// empty selection and expects the earlier face to survive; the second half adds a strand, then
// releases and expects the resting face, an empty selection and a cleared `enter`.
TEST_F(SalonTest, PressWithoutStrandsLeavesTheFaceAloneAndReleaseRestores) {
  make_salon(2);
  step();
  c->selectedcontroller = C::brushing;
  c->cuttingexpressions();  // a face the brush would not show
  frame(kCentre, true);
  frame(kCentre, true);
  EXPECT_EQ(face(), (std::vector<bool>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_TRUE(on(c->Touch_trigger));  // the probe follows the finger during the press

  Hair* h = strand(0);
  h->enter = true;
  // Selecting a strand in the middle of the press is enough: the next held frame switches the face
  // and stores the tutorial key, with no new press-down.
  c->selected = {HairControllManager::Obj(&h->game_object())};
  frame(kCentre, true);
  EXPECT_EQ(face(), (std::vector<bool>{1, 1, 0, 0, 0, 0, 0}));  // HairBrushexpressions
  EXPECT_EQ(prefs->get_int("HairBrushing"), 1);                 // tutorial done at first use

  frame(kCentre, false);  // release
  EXPECT_FALSE(c->mouseisdown);
  EXPECT_TRUE(c->selected.empty());
  EXPECT_FALSE(h->enter);
  EXPECT_EQ(face(), (std::vector<bool>{0, 0, 0, 1, 1, 0, 0}));
  // The probe is checked one frame after the release, unlike the face and the selection, which
  // must be restored in the release frame itself.
  step();
  EXPECT_FALSE(on(c->Touch_trigger));
}

// Runs each tool's button through the same script: first press chooses the tool, resets the
// counts, shows its own trail and hand; second press toggles it off. The towel is the exception,
// staying chosen on a second press.
TEST_F(SalonTest, ToolButtonsChooseShowTrailAndHandAndToggle) {
  make_sounds();
  make_salon(3);
  step();
  using M = void (HairControllManager::*)();
  // Pointers to members let one loop drive handlers and scene parts that differ per tool.
  struct Row {
    M handler;
    C tool;
    HairControllManager::Obj HairControllManager::*trail;  // nullptr: no trail
    HairControllManager::Obj HairControllManager::*hand;
    C after_second_press;
  } rows[] = {
      {&HairControllManager::HairBrushController_Btn, C::brushing,
       &HairControllManager::HairBrushTrail, &HairControllManager::handTutorial, C::None},
      {&HairControllManager::CuttingController_Btn, C::Cutting, &HairControllManager::CuttingTrail,
       &HairControllManager::handTutorial, C::None},
      {&HairControllManager::GrowingController_Btn, C::Growing, nullptr,
       &HairControllManager::handTutorial, C::None},
      {&HairControllManager::TowelingController_Btn, C::Toweling, &HairControllManager::TowelTrail,
       &HairControllManager::handTutorial, C::Toweling},
      {&HairControllManager::Shampoo_btn, C::Shampoo, nullptr, &HairControllManager::handTutorial,
       C::None},
  };
  for (const Row& r : rows) {
    // Starts each row from no tool, then makes a released frame and a pressed one, because the
    // handlers act only on a fresh press-down.
    c->NothingSelected_btn();
    frame(kCentre, false);
    frame(kCentre, true);
    // Leaves a stale count and a touched strand behind, so that the zero and the false below can
    // only come from the handler.
    c->HairsRegister = 2;
    strand(1)->enter = true;
    (c->*r.handler)();
    EXPECT_EQ(c->selectedcontroller, r.tool);
    EXPECT_EQ(c->HairsRegister, 0);
    EXPECT_FALSE(strand(1)->enter);
    // Exactly the row's own trail may be on. For a row with a null trail the comparison is false
    // for each of the four, so none may be on.
    for (auto t : {&HairControllManager::HairBrushTrail, &HairControllManager::CuttingTrail,
                   &HairControllManager::TowelTrail, &HairControllManager::MachineTrial})
      EXPECT_EQ(on(c->*t), t == r.trail) << int(r.tool);
    EXPECT_TRUE(on(c->*r.hand)) << int(r.tool);
    EXPECT_FALSE(on(c->ShampooBtnHand_tut));
    // A second press in a later frame.
    frame(kCentre, false);
    frame(kCentre, true);
    (c->*r.handler)();
    EXPECT_EQ(c->selectedcontroller, r.after_second_press) << int(r.tool);
  }
  // Without a fresh press-down (the finger is still held) a handler does nothing.
  c->NothingSelected_btn();
  // The loop ended on a pressed frame, so this second pressed frame is a hold and not a
  // press-down.
  frame(kCentre, true);
  c->HairBrushController_Btn();
  EXPECT_EQ(c->selectedcontroller, C::None);
}

// Covers the silent way out of the shampoo tool, which the button table above does not look at.
TEST_F(SalonTest, ShampooPressedAgainDeselectsWithoutTheClickSound) {
  make_sounds();
  make_salon(2);
  step();
  frame(kCentre, true);
  c->Shampoo_btn();
  ASSERT_EQ(c->selectedcontroller, C::Shampoo);
  // Empties the source after the first press. A click on the second press would put a clip back,
  // so a null at the end shows that deselecting stayed silent.
  sounds->ButtonClickAudioSource->clip.reset();
  frame(kCentre, false);
  frame(kCentre, true);
  c->Shampoo_btn();
  EXPECT_EQ(c->selectedcontroller, C::None);
  EXPECT_FALSE(sounds->ButtonClickAudioSource->clip);
}

// No ToolsSoundsManager is built here, so the shower button also has to work in a scene without
// one.
TEST_F(SalonTest, ShowerButtonTogglesTheShowerHead) {
  make_salon(2);
  step();
  frame(kCentre, true);
  c->Shower_btn();
  EXPECT_TRUE(on(c->Shower));
  EXPECT_TRUE(on(c->handTutorialShower));
  EXPECT_EQ(c->selectedcontroller, C::None);  // the head sets the tool when it is pressed
  frame(kCentre, false);
  frame(kCentre, true);
  c->Shower_btn();
  EXPECT_FALSE(on(c->Shower));
}

// The unlock flag in the store is read at press time: the same button does nothing before the key
// is set and chooses the dryer right after.
TEST_F(SalonTest, LockedDryerChoosesNothing) {
  make_salon(2);
  step();
  frame(kCentre, true);
  c->dryerController_Btn();
  EXPECT_EQ(c->selectedcontroller, C::None);
  prefs->set_int("HairDryer_Unlocked", 1);
  // No step lies between the two calls, so both see the same press-down and the unlock key is the
  // only difference.
  c->dryerController_Btn();
  EXPECT_EQ(c->selectedcontroller, C::dryer);
  EXPECT_TRUE(on(c->handTutorialHairdryer));
}

// When each strand is hidden, a tool that needs hair must refuse and point the player to the grow
// spray. The test follows the chain from strands counting themselves, through bald(), to the
// button's redirect, and then checks that growing brings the strands back.
TEST_F(SalonTest, BaldHeadRedirectsToTheGrowSpray) {
  make_sounds();
  make_salon(3);
  GameObject* bar = world->create("Bar");
  bar->add_component<RectTransform>();
  // The redirect scrolls a tool bar, so the test needs a real one: a ScrollSnap whose content
  // holds three pages, from which page index 1 is expected.
  auto* snap = bar->add_component<ScrollSnap>();
  GameObject* content = world->create("Content", bar);
  snap->content = content->add_component<RectTransform>();
  for (int i = 0; i < 3; ++i) world->create("Page", content)->add_component<RectTransform>();
  c->pagemanager = snap;
  step();
  for (int i = 0; i < 3; ++i) hide(strand(i));
  c->selectedcontroller = C::brushing;
  // This step lets the strands report themselves hidden; three hidden out of three makes the head
  // bald. The step after it is there for the controller to act on that and switch off the strands'
  // parent.
  step();
  EXPECT_EQ(c->disableHairsNumber, 3);
  EXPECT_TRUE(c->bald());
  step();
  EXPECT_FALSE(parents->active_self());  // a bald head shows no strands

  frame(kCentre, true);
  c->HairBrushController_Btn();
  EXPECT_EQ(c->selectedcontroller, C::None);
  // The refusal plays the `indicator` clip, not the `register_` clip that marks a finished tool.
  EXPECT_EQ(sounds->RegisterOneShot->clip, sounds->indicator);
  EXPECT_EQ(snap->current_screen(), 1);
  EXPECT_TRUE(on(c->HandHairGrowtut));

  // The grow spray has no bald test and shows the strands again.
  c->GrowingController_Btn();
  EXPECT_EQ(c->selectedcontroller, C::Growing);
  step();
  EXPECT_TRUE(parents->active_self());
}

// The rows run one after another with no reset, so each expression must also switch off what the
// last one left on. For example row 0 leaves the simple face and the open eyes showing, and row 1
// has to clear both while showing two other parts.
TEST_F(SalonTest, ExpressionsSetTheSevenFaceParts) {
  make_salon(1);
  step();
  using M = void (HairControllManager::*)();
  struct Row {
    M op;
    std::vector<bool> parts;  // midclose, smile, open, simple, fullopen, fullclosed, close
  } rows[] = {
      {&HairControllManager::startexpressions, {0, 0, 0, 1, 1, 0, 0}},
      {&HairControllManager::hairdryerexpressions, {1, 0, 1, 0, 0, 0, 0}},
      {&HairControllManager::cuttingexpressions, {0, 0, 0, 0, 0, 1, 1}},
      {&HairControllManager::Towelexpressions, {1, 0, 0, 1, 0, 0, 0}},
      {&HairControllManager::HairColourexpressions, {1, 0, 0, 1, 0, 0, 0}},
      {&HairControllManager::HairBrushexpressions, {1, 1, 0, 0, 0, 0, 0}},
      {&HairControllManager::Showerexpressions, {0, 0, 0, 0, 0, 1, 1}},
      {&HairControllManager::Machinexpressions, {0, 0, 1, 0, 1, 0, 0}},
      {&HairControllManager::Ironingexpressions, {0, 0, 0, 1, 1, 0, 0}},
      {&HairControllManager::Growingexpressions, {0, 1, 0, 0, 1, 0, 0}},
  };
  for (int i = 0; i < 10; ++i) {
    (c->*rows[i].op)();
    EXPECT_EQ(face(), rows[i].parts) << "row " << i;
  }
}

TEST_F(SalonTest, DeselectResetsTheToolStateAndShowsTheCameraButton) {
  make_salon(2);
  GameObject* cam_btn = child(c->game_object().parent(), "CameraBtn");
  c->camera_btn = cam_btn->add_component<Button>();
  step();
  c->selectedcontroller = C::HairColours;
  // Everything the deselect button is meant to clear is first set to a non-default value;
  // otherwise the checks below would pass without the button doing anything.
  c->UserSelectedColour = HairControllManager::selectedcolour::pinkblue;
  c->UserSelectedShape = HairControllManager::selectedHairShape::Twisted;
  c->HairsRegister = 5;
  c->BrushTrailFunc();
  c->Shower->set_active(true);
  c->NothingSelected_btn();
  EXPECT_EQ(c->selectedcontroller, C::None);
  EXPECT_EQ(c->UserSelectedColour, HairControllManager::selectedcolour::None);
  EXPECT_EQ(c->UserSelectedShape, HairControllManager::selectedHairShape::None);
  EXPECT_EQ(c->HairsRegister, 0);
  EXPECT_FALSE(on(c->HairBrushTrail));
  EXPECT_FALSE(on(c->Shower));
  EXPECT_TRUE(cam_btn->active_self());
}

TEST_F(SalonTest, EmptyAlbumStaysWithAToastAndAVibration) {
  make_salon(1);
  step();
  // The vibration log is reached through a free function, not through this test's world, so the
  // test measures growth from here instead of assuming an empty log.
  std::size_t before = device::vibrations().size();
  c->Album_Gallery();
  auto* ui = world->subsystem<UiSystem>();
  ASSERT_FALSE(ui->toast_history().empty());
  EXPECT_EQ(ui->toast_history().back(), "Album is empty , play complete level and save picture");
  ASSERT_EQ(device::vibrations().size(), before + 1);
  EXPECT_EQ(device::vibrations().back(), 70);
}

// At start a strand derives its draw order from its `layer` and its distance to the pointer. The
// three cases take a positive, a negative and a zero layer: the positive one rewrites both values,
// the negative one changes only the order, and zero leaves the order at 7 while the layer becomes
// 1.
TEST_F(SalonTest, LayerValueSetsDrawOrderFromThePointerDistance) {
  struct Case {
    int layer;
    int order_after;  // sorting order after start (starts at 7)
    int layer_after;
  } cases[] = {{3, 61, 61}, {-2, -6, -2}, {0, 7, 1}};
  for (const Case& k : cases) {
    // No strands are made here, because the one under test needs its layer and order set before
    // its first step.
    make_salon(0);
    world->input().feed_pointer(kCentre, false);  // the pointer rests on world (0, 0)
    Hair* h = add_strand({0.45f, 0, 0});
    h->layer = k.layer;
    h->game_object().get_component<SpriteRenderer>()->sorting_order = 7;
    step();
    // The stored distance is ten times the world distance: 0.45 units from the pointer gives 4.5.
    EXPECT_NEAR(h->distsnse, 4.5f, 1e-4);
    EXPECT_EQ(h->HairSpriteRenderer->sorting_order, k.order_after) << k.layer;
    EXPECT_EQ(h->layer, k.layer_after) << k.layer;
    // After this call the order equals the layer again, so the case with layer -2 goes from order
    // -6 back to -2.
    h->LayerValue(1);
    EXPECT_EQ(h->HairSpriteRenderer->sorting_order, h->layer);
    // Removes the old controller and steps once, so that the next round's make_salon does not
    // start beside a live `_instance`.
    world->destroy(&c->game_object());
    step();
  }
}

// Pins the mapping from strand group and rotation to draw order, including the angles at which a
// group keeps the order it has. The CharacterBehind group gets -41 at both angles tried.
TEST_F(SalonTest, DrawOrderFollowsTheAngleTable) {
  using L = Hair::HairLayer;
  struct Case {
    L layer;
    float angle;
    int order;  // 99: unchanged
  } cases[] = {
      {L::BackHairs, 0, 99},      {L::BackHairs, 45, -25},      {L::BackHairs, 90, 99},
      {L::BackHairs, 135, -27},   {L::BackHairs, 275, 99},      {L::BackHairs, 300, -25},
      {L::LeftHairs, 45, -25},    {L::LeftHairs, 300, -27},     {L::RightHair, 45, -27},
      {L::RightHair, 290, -25},   {L::RightHair, 300, 99},      {L::RightHair, 330, -27},
      {L::CenterHairs, 100, -27}, {L::CenterHairs, 160, 99},    {L::CenterHairs, 170, -25},
      {L::CenterHairs, 200, -27}, {L::CharacterBehind, 0, -41}, {L::CharacterBehind, 90, -41},
  };
  make_salon(1);
  step();
  Hair* h = strand(0);
  for (const Case& k : cases) {
    h->hairLayer = k.layer;
    // 99 is no value the table can produce, so still reading it after the step means the strand
    // left its order alone.
    h->HairSpriteRenderer->sorting_order = 99;
    h->transform().local_rotation.z = k.angle;
    step();
    EXPECT_EQ(h->HairSpriteRenderer->sorting_order, k.order) << int(k.layer) << " at " << k.angle;
  }
  // A rotation of -45 reads as 315.
  h->hairLayer = L::BackHairs;
  // 360 - 45 = 315, which gives the same -25 as the 300 degree case. The last table row left the
  // order at -41, so -25 can only come from this step.
  h->transform().local_rotation.z = -45;
  step();
  EXPECT_EQ(h->HairSpriteRenderer->sorting_order, -25);
}

TEST_F(SalonTest, HiddenStrandsAreCountedOnceEachWay) {
  make_salon(3);
  step();
  hide(strand(1));
  // Two steps after each change: counting once per frame would give 2 here, and -1 after the
  // strand is shown again.
  step();
  step();
  EXPECT_EQ(c->disableHairsNumber, 1);
  strand(1)->HairSpriteRenderer->set_enabled(true);
  step();
  step();
  EXPECT_EQ(c->disableHairsNumber, 0);
}

// Finishing the razor takes two things together: the strands hidden and the hairline fully rubbed
// off. Three shaves separate them: one pixel short, complete, and again after completion was
// stored.
TEST_F(SalonTest, RazorCompletesOnlyWithTheHairlineRubbedOff) {
  make_sounds();
  make_salon(40);
  GameObject* line = child(c->game_object().parent(), "Line");
  auto* dl = line->add_component<DrawLines>();
  c->HairBlackLine = dl;
  step();
  // Grows the head back (the grow spray keeps the strands running), then shaves it all in one
  // frame with the razor chosen.
  auto shave_all = [&](int rubbed) {
    c->selectedcontroller = C::Growing;
    for (int i = 0; i < 40; ++i) strand(i)->HairSpriteRenderer->set_enabled(true);
    // With the strands visible and another tool chosen, this step takes back their hidden count
    // and razor flags, so the next shave counts from scratch.
    step();
    c->selectedcontroller = C::Razer;
    c->HairsRegister = 0;
    // The line counts as erased when `pixelCount` reaches `totalPixel`: 3999 of 4000 is not
    // enough, 4000 is.
    dl->totalPixel = 4000;
    dl->pixelCount = rubbed;
    for (int i = 0; i < 40; ++i) hide(strand(i));
    step();
  };
  shave_all(3999);
  // The strands are counted even though the line is unfinished; only the stored key and the sound
  // wait for it.
  EXPECT_FLOAT_EQ(c->HairsRegister, 40);
  EXPECT_EQ(c->disableHairsNumber, 40);
  EXPECT_EQ(prefs->get_int("RazerRegister"), 0);  // the line is not yet erased
  EXPECT_FALSE(sounds->RegisterOneShot->clip);

  shave_all(4000);
  EXPECT_EQ(prefs->get_int("RazerRegister"), 1);
  EXPECT_EQ(sounds->RegisterOneShot->clip, sounds->register_);

  // Once stored, hidden strands are not counted at all.
  shave_all(4000);
  EXPECT_FLOAT_EQ(c->HairsRegister, 0);
}

// Coverage must come from a single press. Touching 29 strands, releasing and touching the
// thirtieth covers them all, yet the count ends at 1 and not 30.
TEST_F(SalonTest, TowelCountsOnlyStrandsTouchedInOnePress) {
  make_salon(30);
  step();
  c->selectedcontroller = C::Toweling;
  // The range excludes `to`, so touch(0, 29) leaves out strand 29, which touch(29, 30) then picks
  // up.
  auto touch = [&](int from, int to) {
    for (int i = from; i < to; ++i) strand(i)->enter = true;
  };
  touch(0, 29);
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 29);
  // The press ends: the towel restarts its count and the strands lose `enter`.
  auto release = [&] {
    c->HairsRegister = 0;
    for (int i = 0; i < 30; ++i) strand(i)->enter = false;
    // The strands need a frame with `enter` false to drop their own counted flags; without it,
    // touching them again in the last part would add nothing.
    step();
  };
  release();
  touch(29, 30);
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 1);
  // All thirty in one press reach the target.
  release();
  touch(0, 30);
  step();
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 30);  // counted once per press, not per frame
}

TEST_F(SalonTest, ShampooRegistersAtOneHundredBubbles) {
  make_sounds();
  make_salon(4);
  step();
  // Start-up has already set this key to 1, so it is put back to 0; reading 1 later then proves
  // that the hundredth bubble stored it.
  prefs->set_int("Shampoo_Use_tut", 0);
  c->selectedcontroller = C::Shampoo;
  auto bubbles = [&](int n) {
    // Only the length of the list matters here, so each entry points to the same object.
    c->shampoo_bubblesList.assign(n, HairControllManager::Obj(parents));
  };
  bubbles(99);
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 0);
  bubbles(100);
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 4);  // every strand in the same frame
  EXPECT_EQ(prefs->get_int("Shampoo_Use_tut"), 1);
  EXPECT_EQ(sounds->RegisterOneShot->clip, sounds->register_);
  // 101 bubbles: strands not yet counted still register, but no effect plays.
  sounds->RegisterOneShot->clip.reset();
  c->HairsRegister = 0;
  bubbles(101);
  // Clears the strands' own flags as well as the shared count; a strand still flagged from the 100
  // bubble step would not register again.
  for (int i = 0; i < 4; ++i) strand(i)->ShampooResgister = false;
  step();
  EXPECT_FLOAT_EQ(c->HairsRegister, 4);
  EXPECT_FALSE(sounds->RegisterOneShot->clip);
}

// A dye flag holds only while the strand wears the colour that is chosen. Recolouring takes the
// flag away again, and the new colour earns no flag until it is the selected dye.
TEST_F(SalonTest, DyeFlagFollowsTheStrandColour) {
  make_salon(2);
  step();
  Hair* h = strand(0);
  h->HairColour = Hair::HairColours::Yellow;  // dye 4
  c->selectedcontroller = C::HairColours;
  c->UserSelectedColour = HairControllManager::selectedcolour::Yellow;
  step();
  EXPECT_TRUE(h->yellowregister);
  EXPECT_FLOAT_EQ(c->HairsRegister, 1);
  h->HairColour = Hair::HairColours::pinkblue;  // recoloured by another dye
  step();
  EXPECT_FALSE(h->yellowregister);
  EXPECT_FALSE(h->pinkblueregister);  // pinkblue is not the chosen dye
  // Grey (2) and LightBrown (3) keep their own flags.
  h->HairColour = Hair::HairColours::LightBrown;
  c->UserSelectedColour = HairControllManager::selectedcolour::lightbrown;
  step();
  EXPECT_TRUE(h->LightBrownRegister);
  EXPECT_FALSE(h->GreyRegister);
}

TEST_F(SalonTest, SpriteFollowsShapeAndColour) {
  make_salon(1);
  for (int i = 0; i < 13; ++i) {
    // Each sprite is a separate object, so comparing pointers shows exactly which list and index
    // was used.
    c->StraightColours.push_back(std::make_shared<Sprite>());
    c->TwistedColours.push_back(std::make_shared<Sprite>());
  }
  // Goes through the parent because `allHairs` is still empty before the first step.
  Hair* h = parents->children()[0]->get_component<Hair>();
  h->HairColour = Hair::HairColours::Skyblue;
  h->Hairshape = Hair::HairShape::Twisted;
  step();
  // The colour picks the index and the shape picks the list: Skyblue is entry 5 and DarkBrown,
  // below, is entry 0.
  EXPECT_EQ(h->HairSpriteRenderer->sprite, c->TwistedColours[5]);
  h->HairsShapeOrColour(Hair::HairShape::straight, Hair::HairColours::DarkBrown);
  EXPECT_EQ(h->HairSpriteRenderer->sprite, c->StraightColours[0]);
  h->HairsShapeOrColour(Hair::HairShape::straight, Hair::HairColours::None);
  // Neither the colour None nor a shape value outside the two lists may change the sprite, so
  // DarkBrown straight must survive both calls.
  h->HairsShapeOrColour(static_cast<Hair::HairShape>(2), Hair::HairColours::Grey);
  EXPECT_EQ(h->HairSpriteRenderer->sprite, c->StraightColours[0]);
  Color tint = h->HairSpriteRenderer->color;
  EXPECT_EQ(tint.r, 1);  // the colour is carried by the sprite alone
  h->flip();
  EXPECT_TRUE(h->HairSpriteRenderer->flip_x);
}

TEST_F(SalonTest, WetStrandRunsOneDropletRoutineAtATime) {
  make_salon(2);
  step();
  // The tint stands for wetness: a grey of 0.6 is wet enough to start the droplet routine, 0.9 is
  // not.
  strand(0)->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
  strand(1)->HairSpriteRenderer->color = {0.9f, 0.9f, 0.9f, 1};
  step();
  EXPECT_TRUE(strand(0)->dropletbool);
  EXPECT_FALSE(strand(1)->dropletbool);
  for (int i = 0; i < 60; ++i) step();  // 1 s: still pending
  EXPECT_TRUE(strand(0)->dropletbool);
  // At 60 steps a second the total is now 60 + 65 = 125 frames, about 2.08 seconds. The flag is
  // true again because the strand is still wet.
  for (int i = 0; i < 65; ++i) step();  // past 2 s the routine ends and a new one starts
  EXPECT_TRUE(strand(0)->dropletbool);
  EXPECT_FALSE(strand(1)->dropletbool);
}

TEST_F(SalonTest, SceneValuesThatMustBeSetAreCheckedOnLoad) {
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before a scene load reads it. Writing the same name again replaces the old content.
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir / "content" / "scenes" / (name + ".json")) << body;
  };
  // Builds a JSON array of nulls, for example n(3) gives [null,null,null]. The length check is the
  // target here, so the entries can be empty.
  auto n = [](int count) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) s += i ? ",null" : "null";
    return s + "]";
  };
  // Only the three arguments vary; the other lists have accepted lengths. Any `pos1` other than 7
  // yields a list with a single position.
  auto salon = [&](const std::string& dryer, int sprites, int pos1) {
    return R"({"objects": [{"name": "Salon", "components": [{"type": "HairControllManager",
      "HairDryerdegrees": )" +
           dryer + R"(, "StraightColours": )" + n(sprites) + R"(, "TwistedColours": )" + n(13) +
           R"(, "HairColourBtns": )" + n(13) + R"(, "HairColourBtns_Rewarded": )" + n(13) +
           R"(, "HairColourBtns_01_Demo": )" + n(7) + R"(, "HairColourBtns_02_Demo": )" + n(6) +
           R"(, "HairColourBtns_Positions_01": )" +
           std::string(pos1 == 7 ? "[[0,0],[0,0],[0,0],[0,0],[0,0],[0,0],[0,0]]" : "[[0,0]]") +
           R"(, "HairColourBtns_Positions_02": [[0,0],[0,0],[0,0],[0,0],[0,0],[0,0]]}]},
      {"name": "Hairs", "children": [{"name": "H1", "components": [{"type": "HairPropertyScript",
        "snapdegrees": 0, "hairbrushSensitivity": 0.5}]}]}]})";
  };
  // Plants four faults in one scene: dryer degrees 0, 12 sprites instead of 13, one position
  // instead of 7, and the strand's `snapdegrees` of 0. One load has to report them together
  // instead of stopping at the first.
  write("Bad", salon("0", 12, 1));
  std::vector<ContentError> errs;
  EXPECT_FALSE(world->load_scene_now("Bad", &errs));
  // A set makes the check independent of the order in which errors are reported.
  std::set<std::string> seen;
  for (auto& e : errs) seen.insert(e.object_path + " " + e.field + ": " + e.message);
  EXPECT_TRUE(seen.count("Salon HairControllManager.HairDryerdegrees: must not be 0"));
  EXPECT_TRUE(
      seen.count("Salon HairControllManager.StraightColours: must hold 13 entries, has 12"));
  EXPECT_TRUE(seen.count(
      "Salon HairControllManager.HairColourBtns_Positions_01: must hold 7 entries, has 1"));
  EXPECT_TRUE(seen.count("Hairs/H1 HairPropertyScript.snapdegrees: must not be 0"));
  // Exactly four, so the fields with valid values must not raise an error of their own.
  EXPECT_EQ(seen.size(), 4u);
  for (auto& e : errs) EXPECT_NE(e.to_string().find("Bad.json"), std::string::npos);

  // Sound values load.
  write("Good", salon("12", 13, 7));
  std::string good = salon("12", 13, 7);
  // 16 is the length of the text being replaced, from the opening quote of the key through the 0.
  good.replace(good.find("\"snapdegrees\": 0"), 16, "\"snapdegrees\": 36");
  write("Good", good);
  errs.clear();
  EXPECT_TRUE(world->load_scene_now("Good", &errs));
  EXPECT_TRUE(errs.empty());
}

TEST_F(SalonTest, EntranceRoutineShowsTheClientAndOutlivesTheScene) {
  make_salon(1);
  step();
  GameObject* host = world->create("Host");
  auto* runner = host->add_component<Camera>();  // any live behaviour can carry the routine
  c->Avatar->set_active(false);
  // The routine runs up to its first wait inside this call: the avatar is visible below without
  // any step in between.
  RoutineId id = start_routine(*runner, c->AnimationSittingDelay());
  EXPECT_TRUE(on(c->Avatar));
  for (int i = 0; i < 30; ++i) step();
  // The scene goes away while the routine waits: it ends without touching the old controller.
  world->destroy(&c->game_object());
  for (int i = 0; i < 150; ++i) step();
  EXPECT_FALSE(routine_running(id));
  EXPECT_EQ(HairControllManager::_instance, nullptr);
}

// One script for six tool conditions: a strand that misses the condition is not counted, one that
// meets it is counted a single time and flagged, and a change of tool clears the flag.
TEST_F(SalonTest, EachToolCountsAStrandOnceWhileItsConditionHolds) {
  using Shape = HairControllManager::selectedHairShape;
  // `meet` and `miss` sit close to each limit. Cutting counts at a length of 0.2, which is
  // HairshortLimit, and not at 0.3; growing counts at 1.5, which is HairGrownlimit, and not at
  // 1.4.
  struct Case {
    const char* name;
    C tool;
    Shape shape;
    bool Hair::*flag;
    std::function<void(Hair*)> meet, miss;
  } cases[] = {
      {"cut", C::Cutting, Shape::None, &Hair::cuttingregister,
       [](Hair* h) { h->transform().local_scale.y = 0.2f; },
       [](Hair* h) { h->transform().local_scale.y = 0.3f; }},
      {"grow", C::Growing, Shape::None, &Hair::Growregister,
       [](Hair* h) { h->transform().local_scale.y = 1.5f; },
       [](Hair* h) { h->transform().local_scale.y = 1.4f; }},
      {"trim", C::machine, Shape::None, &Hair::MachineRegister,
       [](Hair* h) { h->HairSpriteRenderer->set_enabled(false); },
       [](Hair* h) { h->HairSpriteRenderer->set_enabled(true); }},
      {"straighten", C::HairShape, Shape::straight, &Hair::StraightnerRegister,
       [](Hair* h) { h->Hairshape = Hair::HairShape::straight; },
       [](Hair* h) { h->Hairshape = Hair::HairShape::Twisted; }},
      {"curl", C::HairShape, Shape::Twisted, &Hair::CurlerRegister,
       [](Hair* h) { h->Hairshape = Hair::HairShape::Twisted; },
       [](Hair* h) { h->Hairshape = Hair::HairShape::straight; }},
      {"shower", C::shower, Shape::None, &Hair::ShowerResgister,
       [](Hair* h) {
         // The shower's limit includes 0.6 itself; the 0.61 used for the miss is just too bright
         // to count.
         h->HairSpriteRenderer->color = {0.6f, 0.6f, 0.6f, 1};
       },
       [](Hair* h) {
         h->HairSpriteRenderer->color = {0.61f, 0.61f, 0.61f, 1};
       }},
  };
  for (const Case& k : cases) {
    make_salon(2);
    step();
    Hair* h = strand(0);
    c->selectedcontroller = k.tool;
    c->UserSelectedShape = k.shape;
    // Both strands start on the wrong side of the condition, so the count is known to be 0 before
    // strand 0 alone is moved across.
    k.miss(h);
    k.miss(strand(1));  // the other strand stays out of the count
    step();
    EXPECT_FLOAT_EQ(c->HairsRegister, 0) << k.name;
    k.meet(h);
    step();
    step();
    EXPECT_FLOAT_EQ(c->HairsRegister, 1) << k.name;  // once, not once per frame
    EXPECT_TRUE(h->*k.flag) << k.name;
    // Choosing another tool clears the flag, so the tool counts afresh next time.
    c->selectedcontroller = C::Growing;
    // The growing case needs a different tool to switch to, since choosing Growing again would be
    // no change and the flag would stay.
    if (k.tool == C::Growing) c->selectedcontroller = C::Cutting;
    step();
    EXPECT_FALSE(h->*k.flag) << k.name;
    world->destroy(&c->game_object());
    step();
  }
}
