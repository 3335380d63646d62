#include "salon/HairControllManager.h"

#include <cmath>
#include <exception>

#include "ads/MobileToast.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "effects/FollowTouch.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "salon/DrawLines.h"
#include "salon/HairPropertyScript.h"
#include "salon/bubbleRemover.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

HairControllManager* HairControllManager::_instance = nullptr;

namespace {

using Obj = HairControllManager::Obj;

std::string scene_name() {
  return engine::world().scene_name();
}

std::string event_prefix() {
  return GameManager::_instance ? GameManager::_instance->EventSrt : std::string();
}

// The custom event, the primary analytics event and the design event for one gameplay moment.
void report(const std::string& key, const std::string& value, const std::string& event_name) {
  AppMatricaCustomFunc::ReportCustomEvent("User", key, value);
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(event_name);
  GameAnalyticsDesignEvent(event_name);
}

void click_sound() {
  if (auto* s = ToolsSoundsManager::_instance; s && s->ButtonClick)
    s->ButtonClickSound(s->ButtonClick);
}

void tool_pickup_sound() {
  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->ToolPickUp);
}

void stop_tool_sound() {
  if (auto* s = ToolsSoundsManager::_instance)
    if (auto* src = s->ToolSound.get()) src->stop();
}

// Every tools-animator bool `NothingSelected_btn` switches off, tools first, then the dyes.
constexpr const char* kToolBools[] = {"Dryer",  "Towel",           "HairBrush",  "HairGrow",
                                      "Sessor", "HairStraightner", "HairCurler", "Machine",
                                      "Razer",  "Shampoo",         "Shower"};
constexpr const char* kDyeBools[] = {
    "BrownColourBottle",      "LightBrownBottle",      "GreyColourBottle",  "uncleColour",
    "YellowColour",           "skybluecolour",         "yellowbrowncolour", "bluepurplecolour",
    "greenyellowbrowncolour", "lightpurplebluecolour", "pinkbluecolour",    "redyellowcolour",
    "yelloworangecolour"};

}  // namespace

// ---------------------------------------------------------------- lifecycle

namespace {
// Tells whether `_instance` still refers to a live controller.
engine::Handle<HairControllManager> live_instance;
}  // namespace

void HairControllManager::awake() {
  if (!_instance || !live_instance) {
    _instance = this;
    live_instance = this;
  }
}

void HairControllManager::on_destroy() {
  if (_instance == this) _instance = nullptr;
}

void HairControllManager::start() {
  engine::Store& st = engine::store();
  // The five free dyes.
  for (const char* k : {"HairColor1", "HairColor4", "HairColor7", "HairColor8", "HairColor11"})
    st.set_int(k, 1);
  if (st.get_int("Shampoo_Use_tut") == 0) {
    HideHands();
    show(ShampooBtnHand_tut, true);
  }
  allHairs.clear();
  if (Hairsparents)
    for (engine::GameObject* ch : Hairsparents->children()) allHairs.emplace_back(ch);
  startexpressions();
  Haircomparison = strand_count();
  st.set_int("Shampoo_Use_tut", 1);
  st.set_int("Towel_Use_tut", 1);
  st.set_int("Shower_Use_tut", 1);
  // The tool bar's page buttons stop calling for attention.
  if (auto* bar = pagemanager.get())
    for (const Obj& b : {bar->next_button, bar->previous_button})
      if (b) {
        for (auto* a : b->get_components<engine::Animator>()) a->set_enabled(false);
        for (auto* a : b->get_components<engine::LegacyAnimation>()) a->set_enabled(false);
      }
  lockingUnlockingFunc();
  if (GameManager::_instance) GameManager::_instance->bubble.clear();
  const std::string scene = scene_name();
  report("GameFlow", scene, event_prefix() + "_" + scene);
  for (std::size_t i = 0;
       i < HairColourBtns_01_Demo.size() && i < HairColourBtns_Positions_01.size(); ++i)
    HairColourBtns_Positions_01[i] = bottle_place(HairColourBtns_01_Demo[i]);
  for (std::size_t i = 0;
       i < HairColourBtns_02_Demo.size() && i < HairColourBtns_Positions_02.size(); ++i)
    HairColourBtns_Positions_02[i] = bottle_place(HairColourBtns_02_Demo[i]);
  if (st.get_int("StartShufflingColorBottles") == 1)
    engine::start_routine(*this, shuffle_later());
  else
    st.set_int("StartShufflingColorBottles", 1);
}

engine::Routine HairControllManager::shuffle_later() {
  co_await engine::wait(0.5);
  ShuffleButtonPositions_01();
  ShuffleButtonPositions_02();
}

void HairControllManager::update() {
  switch (selectedcontroller) {
    case Controller::None:
      break;
    case Controller::brushing:
      touchtriggerpos();
      hair_brush();
      break;
    case Controller::Cutting:
      touchtriggerpos();
      Cutting();
      break;
    case Controller::Growing:
      touchtriggerpos();
      Growing();
      break;
    case Controller::Toweling:
      touchtriggerpos();
      Toweling();
      break;
    case Controller::dryer:
      Hairdryer();
      break;
    case Controller::shower:
      HairShower();
      break;
    case Controller::HairColours:
      touchtriggerpos();
      HairsColour();
      break;
    case Controller::HairShape:
      touchtriggerpos();
      HairsShape();
      break;
    case Controller::machine:
      touchtriggerpos();
      Machine();
      break;
    case Controller::Razer:
      touchtriggerpos();
      shave();
      break;
    case Controller::Shampoo:
      touchtriggerpos();
      Shampoo();
      break;
  }
  eyepositionsetting();
  if (!mouseisdown) show(Touch_trigger, false);
  // A bald head shows no strands, except while the grow spray can bring them back.
  show(Hairsparents, static_cast<int>(allHairs.size()) != disableHairsNumber ||
                         selectedcontroller == Controller::Growing);
}

// ---------------------------------------------------------------- pointer and probe

bool HairControllManager::IsPointerOverUIObject() {
  return engine::pointer_over_ui();
}

static engine::Camera* camera_of(const engine::Handle<engine::Camera>& c) {
  if (auto* cam = c.get()) return cam;
  return engine::world().main_camera();
}

float HairControllManager::own_screen_depth() const {
  engine::Camera* cam = camera_of(mainCamera);
  return cam ? cam->world_to_screen(transform().position()).z : 0.f;
}

engine::Vec3 HairControllManager::pointer_world(float z) const {
  engine::Vec2 p = engine::input().pointer();
  engine::Camera* cam = camera_of(mainCamera);
  if (!cam) return {p.x, p.y, z};
  return cam->screen_to_world({p.x, p.y, z});
}

float HairControllManager::pointer_angle_from(engine::Vec3 world_point) const {
  engine::Camera* cam = camera_of(mainCamera);
  engine::Vec2 p = engine::input().pointer();
  engine::Vec3 s = cam ? cam->world_to_screen(world_point) : world_point;
  // Screen rows grow downwards; angles are measured with y pointing up.
  float dx = p.x - s.x;
  float dy = s.y - p.y;
  return std::atan2(dy, dx) * 57.29578f;
}

float HairControllManager::snap_angle(float angle, float steps) {
  float step = 360.f / steps;
  return angle - std::fmod(angle, step);
}

void HairControllManager::touchtriggerpos() {
  cameraZdistance = own_screen_depth();
  if (auto* probe = Touch_trigger.get()) {
    probe->transform.set_position(pointer_world(cameraZdistance));
    probe->set_active(true);
  }
}

void HairControllManager::eyepositionsetting() {
  if (IsPointerOverUIObject()) return;
  cameraZdistance = own_screen_depth();
  eyeposition = pointer_world(cameraZdistance);
}

// ---------------------------------------------------------------- press steps and brush

HairPropertyScript* HairControllManager::strand(const Obj& o) {
  return o ? o->get_component<HairPropertyScript>() : nullptr;
}

bool HairControllManager::shrink_bubbles() {
  for (std::size_t i = 0; i < shampoo_bubblesList.size(); ++i) {
    engine::GameObject* b = shampoo_bubblesList[i].get();
    if (!b) return false;
    auto* remover = b->get_component<bubbleRemover>();
    if (!remover) continue;
    float t = b->transform.local_scale.x > 0.5f ? 0.5f : 0.f;
    engine::start_routine(*this, remover->bubbledecrease(t));
  }
  return true;
}

void HairControllManager::tutorial_done(const char* key, const Obj& hand) {
  engine::Store& st = engine::store();
  if (st.get_int(key) == 1) return;
  show(hand, false);
  st.set_int(key, 1);
}

bool HairControllManager::run_press_steps(const PressHooks& p) {
  engine::Input& in = engine::input();
  if (in.pointer_down()) {
    mouseisdown = true;
    if (p.press_extras) p.press_extras();
    if (!shrink_bubbles()) return false;
  }
  if (p.sound) p.sound();
  if (in.pointer_up()) {
    if (!selected.empty()) {
      for (const Obj& o : selected)
        if (auto* s = strand(o)) s->enter = false;
      if (p.release_inside) p.release_inside();
      selected.clear();
    }
    if (p.release_after) p.release_after();
  }
  if (selected.empty()) return false;
  tutorial_done(p.tutorial_key, p.hand);
  character_bool("movement1", false);
  character_bool(p.character_bool, true);
  if (p.expression) (this->*p.expression)();
  return true;
}

void HairControllManager::hair_brush() {
  PressHooks p;
  p.release_inside = [this] {
    character_bool("movement1", true);
    character_bool("HairBrush", false);
    startexpressions();
  };
  p.release_after = [this] {
    mouseisdown = false;
    stop_tool_sound();
  };
  p.tutorial_key = "HairBrushing";
  p.hand = handTutorial;
  p.character_bool = "HairBrush";
  p.expression = &HairControllManager::HairBrushexpressions;
  if (!run_press_steps(p)) return;
  engine::Camera* cam = camera_of(mainCamera);
  for (const Obj& o : selected) {
    HairPropertyScript* s = strand(o);
    if (!s || !s->visible()) continue;
    s->mainCamera = cam;
    s->initialscale = o->transform.local_scale;
    turn_toward_pointer(*s);
  }
}

void HairControllManager::turn_toward_pointer(HairPropertyScript& s) const {
  engine::Transform& t = s.transform();
  float angle = pointer_angle_from(t.position()) - s.baseAngle;
  float snapped = snap_angle(angle, static_cast<float>(s.snapdegrees));
  t.set_euler_angles({0, 0, snapped});
}

// ---------------------------------------------------------------- tool selection

void HairControllManager::NothingSelected_btn() {
  show(handTutorialHairdryer, false);
  show(handTutorial, false);
  show(handTutorialShower, false);
  HairsRegister = 0;
  selectedcontroller = Controller::None;
  TrailsFalse();
  UserSelectedColour = selectedcolour::None;
  UserSelectedShape = selectedHairShape::None;
  show(Shower, false);
  if (auto* line = HairBlackLine.get()) line->registered = false;
  HairColourFalse();
  HairGrowParticalsFalse();
  HairSteamParticalsFalse();
  for (const char* b : kToolBools) tools_bool(b, false);
  character_bool("Shower", false);
  for (const char* b : kDyeBools) tools_bool(b, false);
  for (const Obj* smoke : dye_smokes()) show(*smoke, false);
  show(ProgressBar, false);
  for (const Obj& h :
       {HandRazertut, HandCurlertut, HandMachinetut, HandHairDryertut, HandStarightnertut})
    show(h, false);
  if (auto* b = camera_btn.get()) b->game_object().set_active(true);
}

std::vector<const HairControllManager::Obj*> HairControllManager::dye_smokes() const {
  return {&PaintSmokeParticalDarkBrown,
          &PaintSmokeParticalGrey,
          &PaintSmokeParticalLightBrown,
          &smokeuncle,
          &smokeyellow,
          &smokeskyblue,
          &smokeyellowbrown,
          &smokebluepurple,
          &smokegreenyellowbrown,
          &smokelightpurpleblue,
          &smokepinkblue,
          &smokeredyellow,
          &smokeyelloworange};
}

void HairControllManager::BeforeAllFunctions() {
  HairsRegister = 0;
  for (const Obj& o : allHairs) {
    mouseisdown = false;
    if (auto* s = strand(o)) s->enter = false;
  }
}

void HairControllManager::GrowHairtextActive() {
  if (auto* s = ToolsSoundsManager::_instance) s->RegisterOneShotSound(s->indicator);
  if (auto* bar = pagemanager.get()) bar->GoToScreen(1);
  HideHands();
  show(HandHairGrowtut, true);
  NothingSelected_btn();
}

void HairControllManager::HideHands() {
  for (const Obj& h : {HandCurlertut, HandHairDryertut, HandHairGrowtut, HandMachinetut,
                       HandRazertut, HandStarightnertut})
    show(h, false);
}

bool HairControllManager::select_tool(const ToolRow& b) {
  engine::Input& in = engine::input();
  if (b.hide_hand_early) show(ShampooBtnHand_tut, false);
  if (!in.pointer_down()) return false;
  show(ShampooBtnHand_tut, false);
  if (b.bald_test && bald()) {
    GrowHairtextActive();
    return false;
  }
  if (b.keep_when_chosen && selectedcontroller == b.tool) return false;
  if (b.only_deselect_when_chosen && selectedcontroller == b.tool) {
    NothingSelected_btn();
    return false;
  }
  tool_pickup_sound();
  Controller before = selectedcontroller;
  NothingSelected_btn();
  if (before == b.tool) return false;
  BeforeAllFunctions();
  selectedcontroller = b.tool;
  if (b.trail) (this->*b.trail)();
  tools_bool(b.anim_bool, true);
  if (engine::store().get_int(b.tutorial_key) != 1) show(this->*b.hand, true);
  report_game_play(b.label);
  return true;
}

void HairControllManager::HairBrushController_Btn() {
  ToolRow b;
  b.tool = Controller::brushing;
  b.anim_bool = "HairBrush";
  b.trail = &HairControllManager::BrushTrailFunc;
  b.tutorial_key = "HairBrushing";
  b.label = "HairBrushTool";
  select_tool(b);
}

void HairControllManager::CuttingController_Btn() {
  ToolRow b;
  b.tool = Controller::Cutting;
  b.anim_bool = "Sessor";
  b.trail = &HairControllManager::CuttingTrailFunc;
  b.tutorial_key = "cutting_Tut";
  b.label = "CuttingTool";
  b.hide_hand_early = true;
  select_tool(b);
}

void HairControllManager::GrowingController_Btn() {
  ToolRow b;
  b.tool = Controller::Growing;
  b.anim_bool = "HairGrow";
  b.tutorial_key = "GrowingController";
  b.label = "GrowingSprayTool";
  b.bald_test = false;
  select_tool(b);
}

void HairControllManager::TowelingController_Btn() {
  ToolRow b;
  b.tool = Controller::Toweling;
  b.anim_bool = "Towel";
  b.trail = &HairControllManager::TowelTrailFunc;
  b.tutorial_key = "Toweling_Tut";
  b.label = "TowelTool";
  b.keep_when_chosen = true;
  select_tool(b);
}

void HairControllManager::dryerController_Btn() {
  if (!tool_unlocked(LockableTool::HairDryer)) {
    locked_tool_response(LockableTool::HairDryer);
    return;
  }
  show(ShampooBtnHand_tut, false);
  if (bald()) {
    GrowHairtextActive();
    return;
  }
  ToolRow b;
  b.tool = Controller::dryer;
  b.anim_bool = "Dryer";
  b.tutorial_key = "DryerController";
  b.hand = &HairControllManager::handTutorialHairdryer;
  b.label = "dryerTool";
  select_tool(b);
}

void HairControllManager::Shower_btn() {
  if (!engine::input().pointer_down()) return;
  show(ShampooBtnHand_tut, false);
  if (bald()) {
    GrowHairtextActive();
    return;
  }
  tool_pickup_sound();
  bool shown = Shower && Shower->active_self();
  NothingSelected_btn();
  BeforeAllFunctions();
  if (shown) {
    show(Shower, false);
    tools_bool("Shower", false);
    return;
  }
  show(Shower, true);
  tools_bool("Shower", true);
  if (engine::store().get_int("Shower_Tut") != 1) show(handTutorialShower, true);
  report_game_play("ShowerTool");
}

void HairControllManager::Shampoo_btn() {
  ToolRow b;
  b.tool = Controller::Shampoo;
  b.anim_bool = "Shampoo";
  b.tutorial_key = "Shampootut";
  b.label = "ShavingTool";
  b.only_deselect_when_chosen = true;
  select_tool(b);
}

// ---------------------------------------------------------------- faces, trails, effects

void HairControllManager::set_face(const bool (&v)[7]) {
  const Obj* parts[7] = {&midcloseeye, &SmileFace,      &OpenFace, &SimpleFace,
                         &fullOpeneye, &FullclosedEyes, &CloseFace};
  for (int i = 0; i < 7; ++i) show(*parts[i], v[i]);
}

// Columns: midcloseeye, SmileFace, OpenFace, SimpleFace, fullOpeneye, FullclosedEyes, CloseFace.
void HairControllManager::startexpressions() {
  set_face({0, 0, 0, 1, 1, 0, 0});
}
void HairControllManager::hairdryerexpressions() {
  set_face({1, 0, 1, 0, 0, 0, 0});
}
void HairControllManager::cuttingexpressions() {
  set_face({0, 0, 0, 0, 0, 1, 1});
}
void HairControllManager::Towelexpressions() {
  set_face({1, 0, 0, 1, 0, 0, 0});
}
void HairControllManager::HairColourexpressions() {
  set_face({1, 0, 0, 1, 0, 0, 0});
}
void HairControllManager::HairBrushexpressions() {
  set_face({1, 1, 0, 0, 0, 0, 0});
}
void HairControllManager::Showerexpressions() {
  set_face({0, 0, 0, 0, 0, 1, 1});
}
void HairControllManager::Machinexpressions() {
  set_face({0, 0, 1, 0, 1, 0, 0});
}
void HairControllManager::Ironingexpressions() {
  set_face({0, 0, 0, 1, 1, 0, 0});
}
void HairControllManager::Growingexpressions() {
  set_face({0, 1, 0, 0, 1, 0, 0});
}

void HairControllManager::show_trail(const Obj* only) {
  for (const Obj* t : {&HairBrushTrail, &CuttingTrail, &TowelTrail, &MachineTrial})
    show(*t, t == only);
}

void HairControllManager::BrushTrailFunc() {
  show_trail(&HairBrushTrail);
}
void HairControllManager::CuttingTrailFunc() {
  show_trail(&CuttingTrail);
}
void HairControllManager::TowelTrailFunc() {
  show_trail(&TowelTrail);
}
void HairControllManager::MachineTrailFunc() {
  show_trail(&MachineTrial);
}
void HairControllManager::TrailsFalse() {
  show_trail(nullptr);
}

void HairControllManager::HairColourFalse() {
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

// ---------------------------------------------------------------- entrance and navigation

engine::Routine HairControllManager::AnimationSittingDelay() {
  engine::Handle<HairControllManager> self(this);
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
  character_bool("Gamestart", false);
  character_bool("movement1", true);
}

void HairControllManager::Home() {
  click_sound();
  if (GameManager::_instance) GameManager::_instance->SceneShiftFunc(3, 0.2f, "Selection_1");
  const std::string scene = scene_name();
  report("Game Play " + scene, "Home", event_prefix() + "_" + scene + "_Home");
}

void HairControllManager::frameBack() {
  click_sound();
  startexpressions();
  if (GameManager::_instance) GameManager::_instance->bubble.clear();
}

void HairControllManager::Album_Gallery() {
  if (engine::store().get_int("PhotoId") <= 0) {
    static const std::string kEmpty = "Album is empty , play complete level and save picture";
    engine::device::vibrate(70);
    MobileToast::Show(kEmpty, true);
    engine::debug_log(kEmpty);
    return;
  }
  click_sound();
  if (GameManager* gm = GameManager::_instance) {
    gm->pakkaAdd = true;
    gm->SceneShiftFunc(3, 0.2f, "Album");
  }
  if (GameManager* gm = GameManager::_instance) gm->RemoveBubbles();
  const std::string scene = scene_name();
  report("Game Play " + scene, "Album", event_prefix() + "_" + scene + "_Album");
}

// ---------------------------------------------------------------- small helpers

void HairControllManager::character_bool(const std::string& name, bool v) {
  if (auto* a = CharacterAnimator.get()) a->set_bool(name, v);
}

void HairControllManager::tools_bool(const std::string& name, bool v) {
  if (auto* a = ToolsAnimator.get()) a->set_bool(name, v);
}

void HairControllManager::report_game_play(const std::string& label) {
  const std::string scene = scene_name();
  report("Game Play " + scene, label, event_prefix() + "_" + scene + "_" + label);
}

void HairControllManager::show(const Obj& o, bool on) {
  if (auto* g = o.get(); g && g->active_self() != on) g->set_active(on);
}

// ---------------------------------------------------------------- binding

void HairControllManager::bind(engine::ClassBuilder<HairControllManager>& b) {
  using T = HairControllManager;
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
      .method("hair_brush", &T::hair_brush)
      .method("NothingSelected_btn", &T::NothingSelected_btn)
      .method("BeforeAllFunctions", &T::BeforeAllFunctions)
      .method("HairBrushController_Btn", &T::HairBrushController_Btn)
      .method("CuttingController_Btn", &T::CuttingController_Btn)
      .method("GrowingController_Btn", &T::GrowingController_Btn)
      .method("TowelingController_Btn", &T::TowelingController_Btn)
      .method("dryerController_Btn", &T::dryerController_Btn)
      .method("Shower_btn", &T::Shower_btn)
      .method("Shampoo_btn", &T::Shampoo_btn)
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
      .check_count("HairColourBtns_Positions_02", &T::HairColourBtns_Positions_02, kBottlesPage2);
  bind_tools(b);
  bind_locks(b);
}
