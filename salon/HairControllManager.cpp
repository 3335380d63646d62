/*
 * Drives the salon scene around one selected tool. Each frame, update looks up the work that
 * belongs to selectedcontroller, moves the touch probe if that work wants it, runs the work, then
 * refreshes the eye target and the visibility of probe and strands. The tools' own behaviour sits
 * in the salon::tools tables, and bind registers their entries beside this class's fields and
 * methods. start must gather the strands and record the bottle places before the delayed shuffle
 * runs. NothingSelected_btn returns the shared selection state to None, and faces and hint hands
 * are switched through show.
 */
#include "salon/HairControllManager.h"

#include <cmath>
#include <exception>

#include "ads/MobileToast.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "salon/DrawLines.h"
#include "salon/HairPropertyScript.h"
#include "salon/tools/tool_kit.h"
#include "salon/tools/tool_table.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

// Set by awake and cleared by on_destroy, so it can be null before the first awake and after the
// owner is destroyed. It is a plain pointer and owns nothing.
HairControllManager* HairControllManager::_instance = nullptr;

namespace {

using Obj = HairControllManager::Obj;
namespace tools = salon::tools;

// Required list sizes checked when a scene loads.
constexpr int kBottlesPage1 = 7;
// Each page size is checked against both the button list and the position list of that page,
// because start pairs the two by index.
constexpr int kBottlesPage2 = 6;

}  // namespace

// ---------------------------------------------------------------- lifecycle

namespace {
// Tells whether `_instance` still refers to a live controller.
engine::Handle<HairControllManager> live_instance;

// The routine belongs to `c` and ends with it, so `c` outlives every resumption.
engine::Routine shuffle_later(HairControllManager& c) {
  // By the time this wait ends, start has filled both position lists, since it launches the
  // routine only after its recording loops.
  co_await engine::wait(0.5);
  c.ShuffleButtonPositions_01();
  c.ShuffleButtonPositions_02();
}
}  // namespace

// The first controller to wake becomes the instance and keeps the role while it is alive; a later
// one leaves the pointer alone. The handle is tested as well because a non-null raw pointer does
// not prove that its object still exists.
void HairControllManager::awake() {
  if (!_instance || !live_instance) {
    _instance = this;
    live_instance = this;
  }
  // Outside the condition, so a controller that did not become the instance listens too;
  // on_destroy ends the listening just as unconditionally.
  listen_to_game_manager();
}

void HairControllManager::on_destroy() {
  stop_listening_to_game_manager();
  // Only the owner clears the pointer. Without the test, destroying a second controller would cut
  // off the one still in use.
  if (_instance == this) _instance = nullptr;
}

void HairControllManager::start() {
  engine::Store& st = engine::store();
  // The five free dyes.
  for (const char* k : {"HairColor1", "HairColor4", "HairColor7", "HairColor8", "HairColor11"})
    st.set_int(k, 1);
  // The flag is read here and written as 1 further down, so the shampoo hand appears at the first
  // start and stays away once the 1 is stored. Moving the write above this test would keep the
  // hand from showing at all.
  if (st.get_int("Shampoo_Use_tut") == 0) {
    // HideHands does not cover the shampoo hand, which is why that one is switched separately.
    HideHands();
    show(ShampooBtnHand_tut, true);
  }
  // allHairs is also a bound field and may already hold entries. Emptying it first keeps a strand
  // from being listed twice, which would upset the size that update compares with
  // disableHairsNumber. With no Hairsparents the list stays empty.
  allHairs.clear();
  if (Hairsparents)
    for (engine::GameObject* ch : Hairsparents->children()) allHairs.emplace_back(ch);
  startexpressions();
  Haircomparison = strand_count();
  st.set_int("Shampoo_Use_tut", 1);
  // The towel and shower flags are set without being read here, so after one start all three
  // tutorial flags hold 1.
  st.set_int("Towel_Use_tut", 1);
  st.set_int("Shower_Use_tut", 1);
  // The tool bar's page buttons stop calling for attention.
  if (auto* bar = pagemanager.get())
    for (const Obj& b : {bar->next_button, bar->previous_button})
      if (b) {
        // Only the animating components are disabled, of both kinds; the button objects themselves
        // stay active.
        for (auto* a : b->get_components<engine::Animator>()) a->set_enabled(false);
        for (auto* a : b->get_components<engine::LegacyAnimation>()) a->set_enabled(false);
      }
  lockingUnlockingFunc();
  if (GameManager::_instance) GameManager::_instance->bubble.clear();
  const std::string scene = engine::world().scene_name();
  tools::report("GameFlow", scene, GameManager::event_prefix() + "_" + scene);
  // Stores the place of each first-page bottle at the same index as its button, before any shuffle
  // can move them. The loop stops at the shorter list, so a mismatch in size never indexes past
  // the end.
  for (std::size_t i = 0;
       i < HairColourBtns_01_Demo.size() && i < HairColourBtns_Positions_01.size(); ++i)
    HairColourBtns_Positions_01[i] = bottle_place(HairColourBtns_01_Demo[i]);
  // The second page is recorded in the same way into its own list, so the two pages keep separate
  // sets of places.
  for (std::size_t i = 0;
       i < HairColourBtns_02_Demo.size() && i < HairColourBtns_Positions_02.size(); ++i)
    HairColourBtns_Positions_02[i] = bottle_place(HairColourBtns_02_Demo[i]);
  // The first start finds no 1, leaves the bottles in their scene order and stores the flag; later
  // starts find it and shuffle.
  if (st.get_int("StartShufflingColorBottles") == 1)
    engine::start_routine(*this, shuffle_later(*this));
  else
    st.set_int("StartShufflingColorBottles", 1);
}

void HairControllManager::update() {
  // A null result means the selected controller has no per-frame work, and the frame goes straight
  // on to the eyes and visibility. The probe is placed before run_work so that the work meets it
  // at this frame's pointer position.
  if (const tools::Work* w = tools::work_of(selectedcontroller)) {
    if (w->probe) touchtriggerpos();
    tools::run_work(*this, *w);
  }
  eyepositionsetting();
  // Must follow the work above: touchtriggerpos activates the probe without looking at
  // mouseisdown, so this line is what takes it away again in a frame where nothing is pressed.
  if (!mouseisdown) show(Touch_trigger, false);
  // A bald head shows no strands, except while the grow spray can bring them back.
  show(Hairsparents, static_cast<int>(allHairs.size()) != disableHairsNumber ||
                         selectedcontroller == Controller::Growing);
}

// ---------------------------------------------------------------- pointer, probe and strands

bool HairControllManager::IsPointerOverUIObject() {
  return engine::pointer_over_ui();
}

// Cuts an angle down to a multiple of 360 / steps, toward zero and not to the nearest. With 8
// steps the step is 45: 100 leaves a remainder of 10 and gives 90, 89 gives 45, and -100 gives -90
// because fmod keeps the sign of the angle. steps must not be zero.
float HairControllManager::snap_angle(float angle, float steps) {
  float step = 360.f / steps;
  return angle - std::fmod(angle, step);
}

void HairControllManager::touchtriggerpos() {
  // Recomputed on each call, as eyepositionsetting does with the same field, so neither method
  // depends on the other having run first.
  cameraZdistance = tools::own_screen_depth(*this);
  if (auto* probe = Touch_trigger.get()) {
    // Moved before it is activated, so the probe does not come alive at the place where it was
    // last hidden.
    probe->transform.set_position(tools::pointer_world(*this, cameraZdistance));
    probe->set_active(true);
  }
}

void HairControllManager::eyepositionsetting() {
  // While the pointer is over the interface eyeposition keeps its last value, so the eye target
  // does not follow the pointer across buttons.
  if (IsPointerOverUIObject()) return;
  cameraZdistance = tools::own_screen_depth(*this);
  eyeposition = tools::pointer_world(*this, cameraZdistance);
}

// An empty handle gives null, so callers have to test the result, as BeforeAllFunctions does.
HairPropertyScript* HairControllManager::strand(const Obj& o) {
  return o ? o->get_component<HairPropertyScript>() : nullptr;
}

void HairControllManager::show(const Obj& o, bool on) {
  // An empty handle is ignored, and set_active is reached only when the state really changes. That
  // lets update call this every frame for the same objects at little cost.
  if (auto* g = o.get(); g && g->active_self() != on) g->set_active(on);
}

// ---------------------------------------------------------------- putting tools away

void HairControllManager::NothingSelected_btn() {
  // The count and all three selections are reset before put_away_all, so whatever runs from there
  // already sees that no tool is selected. From the next update on, work is looked up for
  // Controller::None.
  HairsRegister = 0;
  selectedcontroller = Controller::None;
  UserSelectedColour = selectedcolour::None;
  UserSelectedShape = selectedHairShape::None;
  tools::put_away_all(*this);
  show(ProgressBar, false);
  // camera_btn refers to a component, so it is switched through its game object and cannot go
  // through show.
  if (auto* b = camera_btn.get()) b->game_object().set_active(true);
}

void HairControllManager::BeforeAllFunctions() {
  HairsRegister = 0;
  for (const Obj& o : allHairs) {
    mouseisdown = false;
    // Entries without the strand script are passed over.
    if (auto* s = strand(o)) s->enter = false;
  }
}

void HairControllManager::GrowHairtextActive() {
  if (auto* s = ToolsSoundsManager::_instance) s->RegisterOneShotSound(s->indicator);
  if (auto* bar = pagemanager.get()) bar->GoToScreen(1);
  // HideHands also hides the grow hand, so it has to come before the line that shows it.
  HideHands();
  show(HandHairGrowtut, true);
  NothingSelected_btn();
}

void HairControllManager::HideHands() {
  // Covers six tool hands only. The shampoo, shower and towel button hands are not in this list
  // and keep their state.
  for (const Obj& h : {HandCurlertut, HandHairDryertut, HandHairGrowtut, HandMachinetut,
                       HandRazertut, HandStarightnertut})
    show(h, false);
}

void HairControllManager::BrushTrailFunc() {
  // The trail to show is named by a pointer to member, so the trail methods share one helper;
  // TrailsFalse passes nullptr to name none.
  tools::show_trail(*this, &HairControllManager::HairBrushTrail);
}
void HairControllManager::CuttingTrailFunc() {
  tools::show_trail(*this, &HairControllManager::CuttingTrail);
}
void HairControllManager::TowelTrailFunc() {
  tools::show_trail(*this, &HairControllManager::TowelTrail);
}
void HairControllManager::MachineTrailFunc() {
  tools::show_trail(*this, &HairControllManager::MachineTrial);
}
void HairControllManager::TrailsFalse() {
  tools::show_trail(*this, nullptr);
}

void HairControllManager::HairColourFalse() {
  // Hides just these three smoke objects; the other smoke fields that bind registers are left as
  // they are.
  show(PaintSmokeParticalLightBrown, false);
  show(PaintSmokeParticalGrey, false);
  show(PaintSmokeParticalDarkBrown, false);
}

void HairControllManager::HairGrowParticalsFalse() {
  show(HairGrowParticals, false);
}
void HairControllManager::HairSteamParticalsFalse() {
  show(HairSteamParticals, false);
}

// ---------------------------------------------------------------- faces

namespace {
// Columns: midcloseeye, SmileFace, OpenFace, SimpleFace, fullOpeneye, FullclosedEyes, CloseFace.
void set_face(HairControllManager& c, const bool (&v)[7]) {
  // The order here must match the columns above, since each row of flags is applied by index.
  // Pointers avoid copying the handles.
  const Obj* parts[7] = {&c.midcloseeye, &c.SmileFace,      &c.OpenFace, &c.SimpleFace,
                         &c.fullOpeneye, &c.FullclosedEyes, &c.CloseFace};
  // Every part is set either on or off, so a new face needs no clearing of the previous one.
  for (int i = 0; i < 7; ++i) HairControllManager::show(*parts[i], v[i]);
}
}  // namespace

void HairControllManager::startexpressions() {
  // As in every row below, exactly one eye part and one face part are on: here columns 3 and 4,
  // SimpleFace with fullOpeneye. A row without one of each would leave the head lacking eyes or a
  // mouth, or drawing two at once.
  set_face(*this, {0, 0, 0, 1, 1, 0, 0});
}
void HairControllManager::hairdryerexpressions() {
  set_face(*this, {1, 0, 1, 0, 0, 0, 0});
}
void HairControllManager::cuttingexpressions() {
  set_face(*this, {0, 0, 0, 0, 0, 1, 1});
}
void HairControllManager::Towelexpressions() {
  set_face(*this, {1, 0, 0, 1, 0, 0, 0});
}
void HairControllManager::HairColourexpressions() {
  // Same face as Towelexpressions, kept as its own row so either can change alone.
  set_face(*this, {1, 0, 0, 1, 0, 0, 0});
}
void HairControllManager::HairBrushexpressions() {
  set_face(*this, {1, 1, 0, 0, 0, 0, 0});
}
void HairControllManager::Showerexpressions() {
  set_face(*this, {0, 0, 0, 0, 0, 1, 1});
}
void HairControllManager::Machinexpressions() {
  set_face(*this, {0, 0, 1, 0, 1, 0, 0});
}
void HairControllManager::Ironingexpressions() {
  // Same row as startexpressions, so ironing shows the resting face.
  set_face(*this, {0, 0, 0, 1, 1, 0, 0});
}
void HairControllManager::Growingexpressions() {
  set_face(*this, {0, 1, 0, 0, 1, 0, 0});
}

// ---------------------------------------------------------------- entrance and navigation

engine::Routine HairControllManager::AnimationSittingDelay() {
  // The controller may be gone after a wait, so each step tests this handle again before touching
  // a member.
  engine::Handle<HairControllManager> self(this);
  // Each step has its own try, so an exception is logged and the later steps still run. In order:
  // Gamestart goes on, one wait later it goes off and movement1 on, and after a second wait the
  // unlock dialogue is set.
  try {
    if (self && self->Avatar) self->Avatar->set_active(true);
    if (self && self->CharacterAnimator) self->CharacterAnimator->set_bool("Gamestart", true);
  } catch (const std::exception& e) {
    engine::debug_log_error(std::string("entrance: ") + e.what());
  }
  co_await engine::wait(1);
  try {
    if (self && self->CharacterAnimator) {
      self->CharacterAnimator->set_bool("Gamestart", false);
      self->CharacterAnimator->set_bool("movement1", true);
    }
  } catch (const std::exception& e) {
    engine::debug_log_error(std::string("entrance: ") + e.what());
  }
  co_await engine::wait(1);
  try {
    if (self) self->SetUnlockDialogue();
  } catch (const std::exception& e) {
    engine::debug_log_error(std::string("entrance: ") + e.what());
  }
}

void HairControllManager::AnimationSitting() {
  // Puts the character directly into the state that the second step of AnimationSittingDelay
  // reaches, without the waits.
  tools::character_bool(*this, "Gamestart", false);
  tools::character_bool(*this, "movement1", true);
}

void HairControllManager::Home() {
  ToolsSoundsManager::click();
  // Without a GameManager there is no scene change, but the click and the report still happen.
  if (GameManager::_instance) GameManager::_instance->SceneShiftFunc(3, 0.2f, "Selection_1");
  const std::string scene = engine::world().scene_name();
  // The label is prefix, scene and button joined by underscores: a prefix "P" in a scene "Salon"
  // gives "P_Salon_Home".
  tools::report("Game Play " + scene, "Home", GameManager::event_prefix() + "_" + scene + "_Home");
}

void HairControllManager::frameBack() {
  ToolsSoundsManager::click();
  startexpressions();
  if (GameManager::_instance) GameManager::_instance->bubble.clear();
}

void HairControllManager::Album_Gallery() {
  // With no stored photo the method ends here: the player gets a vibration and a message, but no
  // click sound, scene change or report.
  if (engine::store().get_int("PhotoId") <= 0) {
    static const std::string kEmpty = "Album is empty , play complete level and save picture";
    engine::device::vibrate(70);
    MobileToast::Show(kEmpty, true);
    engine::debug_log(kEmpty);
    return;
  }
  ToolsSoundsManager::click();
  if (GameManager* gm = GameManager::_instance) {
    // Set before the scene change is requested, so the flag is already up when SceneShiftFunc
    // runs.
    gm->pakkaAdd = true;
    gm->SceneShiftFunc(3, 0.2f, "Album");
  }
  // The instance is read again instead of reusing the earlier pointer, so the call goes to
  // whichever manager is current after SceneShiftFunc returns.
  if (GameManager* gm = GameManager::_instance) gm->RemoveBubbles();
  const std::string scene = engine::world().scene_name();
  tools::report("Game Play " + scene, "Album",
                GameManager::event_prefix() + "_" + scene + "_Album");
}

// ---------------------------------------------------------------- binding

void HairControllManager::bind(engine::ClassBuilder<HairControllManager>& b) {
  using T = HairControllManager;
  // The strings are the names by which members are found from outside, so their spelling has to
  // stay even if a C++ member is renamed. The checks in the same chain guard what the code relies
  // on, for example 7 buttons and 7 positions for the first bottle page.
  b.field("allHairs", &T::allHairs)
      .field("StraightColours", &T::StraightColours)
      .field("TwistedColours", &T::TwistedColours)
      .field("Razer_Btn_items", &T::Razer_Btn_items)
      .field("Machine_Btn_items", &T::Machine_Btn_items)
      .field("HairDryer_Btn_items", &T::HairDryer_Btn_items)
      .field("Straigtner_Btn_items", &T::Straigtner_Btn_items)
      .field("curler_Btn_items", &T::curler_Btn_items)
      .field("Razer_Btn_Lock", &T::Razer_Btn_Lock)
      .field("Machine_Btn_Lock", &T::Machine_Btn_Lock)
      .field("HairDryer_Btn_Lock", &T::HairDryer_Btn_Lock)
      .field("Straigtner_Btn_Lock", &T::Straigtner_Btn_Lock)
      .field("curler_Btn_Lock", &T::curler_Btn_Lock)
      .field("mainCamera", &T::mainCamera)
      .field("cameraZdistance", &T::cameraZdistance)
      .field("Hairsparents", &T::Hairsparents)
      .field("selected", &T::selected)
      .field("mouseisdown", &T::mouseisdown)
      .field("selectedcontroller", &T::selectedcontroller)
      .field("HairDryerdegrees", &T::HairDryerdegrees)
      .field("HairDryerbaseAngle", &T::HairDryerbaseAngle)
      .field("CuttingTrail", &T::CuttingTrail)
      .field("HairBrushTrail", &T::HairBrushTrail)
      .field("TowelTrail", &T::TowelTrail)
      .field("MachineTrial", &T::MachineTrial)
      .field("Shower", &T::Shower)
      .field("SmileFace", &T::SmileFace)
      .field("SimpleFace", &T::SimpleFace)
      .field("CloseFace", &T::CloseFace)
      .field("OpenFace", &T::OpenFace)
      .field("FullclosedEyes", &T::FullclosedEyes)
      .field("fullOpeneye", &T::fullOpeneye)
      .field("midcloseeye", &T::midcloseeye)
      .field("head", &T::head)
      .field("HairDrop", &T::HairDrop)
      .field("Avatar", &T::Avatar)
      .field("growHairText", &T::growHairText)
      .field("Tools_scroller", &T::Tools_scroller)
      .field("shampoo_bubblesList", &T::shampoo_bubblesList)
      .field("lefteyeball_script", &T::lefteyeball_script)
      .field("righteyeball_script", &T::righteyeball_script)
      .field("IroningSmokePartical", &T::IroningSmokePartical)
      .field("PaintSmokeParticalGrey", &T::PaintSmokeParticalGrey)
      .field("PaintSmokeParticalDarkBrown", &T::PaintSmokeParticalDarkBrown)
      .field("PaintSmokeParticalLightBrown", &T::PaintSmokeParticalLightBrown)
      .field("smokeuncle", &T::smokeuncle)
      .field("smokeyellow", &T::smokeyellow)
      .field("smokeskyblue", &T::smokeskyblue)
      .field("smokeyellowbrown", &T::smokeyellowbrown)
      .field("smokebluepurple", &T::smokebluepurple)
      .field("smokegreenyellowbrown", &T::smokegreenyellowbrown)
      .field("smokelightpurpleblue", &T::smokelightpurpleblue)
      .field("smokepinkblue", &T::smokepinkblue)
      .field("smokeredyellow", &T::smokeredyellow)
      .field("smokeyelloworange", &T::smokeyelloworange)
      .field("HairSteamParticals", &T::HairSteamParticals)
      .field("HairGrowParticals", &T::HairGrowParticals)
      .field("ToolsAnimator", &T::ToolsAnimator)
      .field("CharacterAnimator", &T::CharacterAnimator)
      .field("HairLineSprite", &T::HairLineSprite)
      .field("pagemanager", &T::pagemanager)
      .field("UserSelectedColour", &T::UserSelectedColour)
      .field("UserSelectedShape", &T::UserSelectedShape)
      .field("eyeposition", &T::eyeposition)
      .field("Touch_trigger", &T::Touch_trigger)
      .field("shampoo_bubbles", &T::shampoo_bubbles)
      .field("handTutorial", &T::handTutorial)
      .field("handTutorialShower", &T::handTutorialShower)
      .field("handTutorialHairdryer", &T::handTutorialHairdryer)
      .field("HandHairGrowtut", &T::HandHairGrowtut)
      .field("HandRazertut", &T::HandRazertut)
      .field("HandMachinetut", &T::HandMachinetut)
      .field("HandHairDryertut", &T::HandHairDryertut)
      .field("HandStarightnertut", &T::HandStarightnertut)
      .field("HandCurlertut", &T::HandCurlertut)
      .field("ShampooBtnHand_tut", &T::ShampooBtnHand_tut)
      .field("ShowerBtnHand_tut", &T::ShowerBtnHand_tut)
      .field("TowelBtnHand_tut", &T::TowelBtnHand_tut)
      .field("camera_btn", &T::camera_btn)
      .field("menu_btn", &T::menu_btn)
      .field("Album_btn", &T::Album_btn)
      .field("Framemenu_btn", &T::Framemenu_btn)
      .field("RewardVideo_btn", &T::RewardVideo_btn)
      .field("HairColourBtns", &T::HairColourBtns)
      .field("HairColourBtns_Rewarded", &T::HairColourBtns_Rewarded)
      .field("HairColourBtns_01_Demo", &T::HairColourBtns_01_Demo)
      .field("HairColourBtns_02_Demo", &T::HairColourBtns_02_Demo)
      .field("HairColourBtns_Positions_01", &T::HairColourBtns_Positions_01)
      .field("HairColourBtns_Positions_02", &T::HairColourBtns_Positions_02)
      .field("Photoshot", &T::Photoshot)
      .field("HairBlackLine", &T::HairBlackLine)
      .field("HairsRegister", &T::HairsRegister)
      .field("Haircomparison", &T::Haircomparison)
      .field("disableHairsNumber", &T::disableHairsNumber)
      .field("tutorialTowelValue", &T::tutorialTowelValue)
      .field("registerpartical", &T::registerpartical)
      .field("ProgressBar", &T::ProgressBar)
      .field("Shampoo_Icon", &T::Shampoo_Icon)
      .field("Towel_Icon", &T::Towel_Icon)
      .field("Shower_Icon", &T::Shower_Icon)
      .field("fill_bar", &T::fill_bar)
      .field("CurrentlyPlayingCharacterNumber", &T::CurrentlyPlayingCharacterNumber)
      .field("hairline", &T::hairline)
      .field("headDryerbaseAngle", &T::headDryerbaseAngle)
      .field("HeadDryerdegrees", &T::HeadDryerdegrees)
      .field("showAd", &T::showAd)
      .method("touchtriggerpos", &T::touchtriggerpos)
      .method("eyepositionsetting", &T::eyepositionsetting)
      .method("NothingSelected_btn", &T::NothingSelected_btn)
      .method("BeforeAllFunctions", &T::BeforeAllFunctions)
      .method("GrowHairtextActive", &T::GrowHairtextActive)
      .method("HideHands", &T::HideHands)
      .method("startexpressions", &T::startexpressions)
      .method("hairdryerexpressions", &T::hairdryerexpressions)
      .method("cuttingexpressions", &T::cuttingexpressions)
      .method("Towelexpressions", &T::Towelexpressions)
      .method("HairColourexpressions", &T::HairColourexpressions)
      .method("HairBrushexpressions", &T::HairBrushexpressions)
      .method("Showerexpressions", &T::Showerexpressions)
      .method("Machinexpressions", &T::Machinexpressions)
      .method("Ironingexpressions", &T::Ironingexpressions)
      .method("Growingexpressions", &T::Growingexpressions)
      .method("BrushTrailFunc", &T::BrushTrailFunc)
      .method("CuttingTrailFunc", &T::CuttingTrailFunc)
      .method("TowelTrailFunc", &T::TowelTrailFunc)
      .method("MachineTrailFunc", &T::MachineTrailFunc)
      .method("TrailsFalse", &T::TrailsFalse)
      .method("HairColourFalse", &T::HairColourFalse)
      .method("HairGrowParticalsFalse", &T::HairGrowParticalsFalse)
      .method("HairSteamParticalsFalse", &T::HairSteamParticalsFalse)
      .method("AnimationSitting", &T::AnimationSitting)
      .method("Home", &T::Home)
      .method("frameBack", &T::frameBack)
      .method("Album_Gallery", &T::Album_Gallery)
      .check_nonzero("HairDryerdegrees", &T::HairDryerdegrees)
      .check_count("StraightColours", &T::StraightColours, kDyeCount)
      .check_count("TwistedColours", &T::TwistedColours, kDyeCount)
      .check_count("HairColourBtns", &T::HairColourBtns, kDyeCount)
      .check_count("HairColourBtns_Rewarded", &T::HairColourBtns_Rewarded, kDyeCount)
      .check_count("HairColourBtns_01_Demo", &T::HairColourBtns_01_Demo, kBottlesPage1)
      .check_count("HairColourBtns_02_Demo", &T::HairColourBtns_02_Demo, kBottlesPage2)
      .check_count("HairColourBtns_Positions_01", &T::HairColourBtns_Positions_01, kBottlesPage1)
      .check_count("HairColourBtns_Positions_02", &T::HairColourBtns_Positions_02, kBottlesPage2)
      .method("lockingUnlockingFunc", &T::lockingUnlockingFunc)
      .method("ShuffleButtonPositions_01", &T::ShuffleButtonPositions_01)
      .method("ShuffleButtonPositions_02", &T::ShuffleButtonPositions_02)
      .method("SetUnlockDialogue", &T::SetUnlockDialogue)
      .method("Show_Rewarded_Video", &T::Show_Rewarded_Video)
      .method("Show_Rewarded_Video_Hairs", &T::Show_Rewarded_Video_Hairs)
      .method("Offer_Locked_Dye", &T::Offer_Locked_Dye)
      .method("hairColour", &T::hairColour)
      .method("hairColourAutoAfterRewardedAd", &T::hairColourAutoAfterRewardedAd);
  // Every tool button and every kind of per-frame work, by the name its row gives.
  for (const tools::Tool& t : tools::tools())
    if (t.entry) b.method(t.button, t.entry);
  // Tool rows without an entry are skipped above, while each work row is registered as it stands
  // and so is expected to carry one.
  for (const tools::Work& w : tools::works()) b.method(w.method, w.entry);
}
