// Grooming and styling tool operations of the hair scene controller: scissors, dryer, towel,
// shower, shampoo, grow spray, trimmer, razor, dyes, straightener and curler, and the selection
// handlers of the razor, trimmer, straightener and curler.
#include <cmath>
#include <functional>
#include <string>

#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/physics.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "shell/ToolsSoundsManager.h"

namespace {

using HCM = HairControllManager;
using Hair = HairPropertyScript;
using Obj = HCM::Obj;
using engine::GameObject;
using engine::Vec3;

// Cut pieces shorter than this are not worth dropping.
constexpr float kMinPiece = 0.03f;
// Falling pieces and shaved-off copies disappear after this many seconds.
constexpr float kFallSeconds = 2.0f;
// Colour step with which towel and dryer bring a wet strand back to white.
constexpr float kDryStep = 0.01f;
constexpr engine::Color kWhite{1, 1, 1, 1};

engine::Input& input() {
  return engine::input();
}

// ---- sounds -----------------------------------------------------------------------------------

ToolsSoundsManager* sounds() {
  return ToolsSoundsManager::_instance;
}

engine::AudioSource* tool_source() {
  ToolsSoundsManager* s = sounds();
  return s ? s->ToolSound.get() : nullptr;
}

engine::AudioSource* oneshot_source() {
  ToolsSoundsManager* s = sounds();
  return s ? s->OneShot.get() : nullptr;
}

bool playing(engine::AudioSource* src) {
  return src && src->is_playing();
}

void stop(engine::AudioSource* src) {
  if (src) src->stop();
}

// Starts a tool's looping sound unless the tool-sound source already plays, the finger is up or
// the pointer is over the interface.
void keep_tool_sound(const HCM& c, ToolsSoundsManager::Clip ToolsSoundsManager::*clip) {
  ToolsSoundsManager* s = sounds();
  if (!s || playing(tool_source()) || !c.mouseisdown || HCM::IsPointerOverUIObject()) return;
  s->ToolSoundPlay(s->*clip);
}

// The scissor snip, unless a one-shot sound is still going.
void snip() {
  ToolsSoundsManager* s = sounds();
  if (s && !playing(oneshot_source())) s->OneshotSound(s->Scissor);
}

void click() {
  if (ToolsSoundsManager* s = sounds()) s->ButtonClickSound(s->ToolPickUp);
}

// ---- strands ----------------------------------------------------------------------------------

engine::Camera* main_camera(const HCM& c) {
  if (engine::Camera* cam = c.mainCamera.get()) return cam;
  return c.game_object().world().main_camera();
}

engine::SpriteRenderer* renderer(Hair& h) {
  if (engine::SpriteRenderer* r = h.HairSpriteRenderer.get()) return r;
  return h.game_object().get_component<engine::SpriteRenderer>();
}

void set_visible(Hair& h, bool on) {
  if (engine::SpriteRenderer* r = renderer(h)) r->set_enabled(on);
}

void set_colour(Hair& h, engine::Color col) {
  if (engine::SpriteRenderer* r = renderer(h)) r->color = col;
}

// Where the finger is, at the depth the probe gave this strand when it first touched it.
Vec3 finger_point(const HCM& c, Hair& h) {
  return c.pointer_world(h.cameraZdistance);
}

// The length at which the strand's tip would reach `finger`.
float root_distance(Hair& h, Vec3 finger) {
  GameObject* anchor = h.WorldAnchor.get();
  Vec3 root = anchor ? anchor->transform.position() : h.transform().position();
  Vec3 d = finger - root;
  float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return dist / h.hairbrushSensitivity;
}

// Scale with a new length and the x and z of the scale at the start of the step.
void set_length(Hair& h, float len) {
  h.transform().local_scale = {h.initialscale.x, len, h.initialscale.z};
}

// Changes only the length, at once (the other axes keep their values).
void set_length_now(Hair& h, float len) {
  engine::Vec3& s = h.transform().local_scale;
  s.y = len;
}

// One drying step toward white; a strand already white (within the colour tolerance) is left.
void dry(Hair& h) {
  engine::SpriteRenderer* r = renderer(h);
  if (!r) return;
  engine::Color c = r->color;
  float dr = c.r - kWhite.r, dg = c.g - kWhite.g, db = c.b - kWhite.b, da = c.a - kWhite.a;
  if (dr * dr + dg * dg + db * db + da * da < 9.99999944e-11f) return;
  r->color = {c.r + kDryStep, c.g + kDryStep, c.b + kDryStep, 1};
}

// A copy of the strand at `at` with its world rotation, falling and gone after two seconds.
GameObject* drop_copy(Hair& h, Vec3 at) {
  GameObject& src = h.game_object();
  engine::World& w = src.world();
  Vec3 rotation = src.transform.euler_angles();
  GameObject* copy = w.clone(src, nullptr);
  copy->transform.set_position(at);
  copy->transform.set_euler_angles(rotation);
  for (auto* box : copy->get_components<engine::BoxCollider2D>()) box->set_enabled(false);
  copy->add_component<engine::Rigidbody2D>();
  w.destroy_after(copy, kFallSeconds);
  return copy;
}

// The cut-off part of a strand: its own length, no strand behaviour, so it never counts.
void falling_piece(Hair& h, Vec3 at, float len) {
  GameObject* copy = drop_copy(h, at);
  copy->transform.local_scale.y = len;
  if (auto* script = copy->get_component<Hair>()) {
    script->set_enabled(false);
    copy->world().destroy(script);
  }
}

// A whole strand taken off by trimmer or razor: it keeps its length, sprite and strand behaviour.
// The behaviour stays switched off: the copy is no longer on the head, and left running it would
// count itself toward the head's progress for whatever tool is chosen while it falls.
void shaved_copy(Hair& h, Vec3 at) {
  GameObject* copy = drop_copy(h, at);
  if (auto* script = copy->get_component<Hair>()) {
    script->enter = false;
    script->set_enabled(false);
  }
}

// Runs `fn` on the strands of a list in order, on the visible ones only when asked.
template <class Fn>
void each_strand(const std::vector<Obj>& list, bool visible_only, Fn fn) {
  for (const Obj& o : list) {
    Hair* h = HCM::strand(o);
    if (!h) continue;
    if (visible_only && !h->visible()) continue;
    fn(*h);
  }
}

void hide_all_smokes(HCM& c) {
  for (const Obj* smoke : c.dye_smokes()) HCM::show(*smoke, false);
}

bool tutorial_unread(const char* key) {
  return engine::store().get_int(key) != 1;
}

}  // namespace

// ---- grooming ----------------------------------------------------------------------------------

void HairControllManager::Cutting() {
  PressHooks p;
  p.release_inside = [] { stop(oneshot_source()); };
  p.release_after = [this] {
    character_bool("movement1", true);
    character_bool("Cutting", false);
    mouseisdown = false;
    startexpressions();
  };
  p.tutorial_key = "cutting_Tut";
  p.hand = handTutorial;
  p.character_bool = "Cutting";
  p.expression = &HCM::cuttingexpressions;
  if (!run_press_steps(p)) return;

  engine::Camera* cam = main_camera(*this);
  each_strand(selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(*this, h);
    h.initialscale = h.transform().local_scale;
    float len = h.length();
    float reach = root_distance(h, at);
    if (len > reach) {
      if (reach < h.HairshortLimit) {
        if (len > h.HairshortLimit) {
          if (len - reach >= kMinPiece) falling_piece(h, at, len - reach);
          snip();
        }
        set_length_now(h, h.HairshortLimit);
      } else {
        falling_piece(h, at, len - reach);
        snip();
        set_length_now(h, reach);
      }
    }
    h.Hairlengthdefault = h.length();
  });
}

void HairControllManager::Hairdryer() {
  if (input().pointer_down()) {
    mouseisdown = true;
    if (!shrink_bubbles()) return;
  }
  if (input().pointer_up()) {
    mouseisdown = false;
    startexpressions();
    character_bool("movement1", true);
    character_bool("Hairdryer", false);
    stop(tool_source());
  }
  if (!mouseisdown || IsPointerOverUIObject()) return;
  tutorial_done("DryerController", handTutorialHairdryer);
  if (ToolsSoundsManager* s = sounds(); s && !playing(tool_source()))
    s->ToolSoundPlay(s->HairDryer);
  character_bool("movement1", false);
  character_bool("Hairdryer", true);
  hairdryerexpressions();

  each_strand(allHairs, true, [&](Hair& h) {
    h.initialscale = h.transform().local_scale;
    float angle = pointer_angle_from(h.transform().position()) - HairDryerbaseAngle;
    h.transform().set_euler_angles({0, 0, snap_angle(angle, HairDryerdegrees)});
    set_length(h, h.Hairlengthdefault);
    dry(h);
    h.invoke("flip", 0.1f);
    if (auto* box = h.game_object().get_component<engine::BoxCollider2D>()) box->set_enabled(true);
  });
}

void HairControllManager::Toweling() {
  PressHooks p;
  // The towel completes only on strands touched within one press.
  p.release_inside = [this] { HairsRegister = 0; };
  p.release_after = [this] {
    stop(tool_source());
    mouseisdown = false;
    startexpressions();
    character_bool("movement1", true);
    character_bool("Towel", false);
  };
  p.tutorial_key = "Toweling_Tut";
  p.hand = handTutorial;
  p.character_bool = "Towel";
  p.expression = &HCM::Towelexpressions;
  if (!run_press_steps(p)) return;

  engine::Camera* cam = main_camera(*this);
  each_strand(selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(*this, h);
    h.initialscale = h.transform().local_scale;
    set_length(h, root_distance(h, at));
    if (h.length() < h.brushshortninglimit) set_length(h, h.brushshortninglimit);
    if (h.length() > h.Hairlengthdefault) set_length(h, h.Hairlengthdefault);
    dry(h);
    turn_toward_pointer(h);
  });
}

void HairControllManager::HairShower() {
  show(Shower, true);
}

void HairControllManager::Shampoo() {
  if (input().pointer_down()) {
    mouseisdown = true;
    cuttingexpressions();
    character_bool("movement1", false);
    character_bool("Cutting", true);
  }
  if (input().pointer_up()) {
    character_bool("movement1", true);
    character_bool("Cutting", false);
    mouseisdown = false;
    startexpressions();
    if (playing(oneshot_source())) stop(oneshot_source());
  }
}

// ---- styling -----------------------------------------------------------------------------------

void HairControllManager::Growing() {
  PressHooks p;
  p.press_extras = [this] {
    show(HairGrowParticals, true);
    show(HandHairGrowtut, false);
  };
  p.sound = [this] { keep_tool_sound(*this, &ToolsSoundsManager::HairGrow); };
  p.release_after = [this] {
    stop(tool_source());
    character_bool("movement1", true);
    show(HairGrowParticals, false);
    character_bool("Growing", false);
    mouseisdown = false;
    startexpressions();
  };
  p.tutorial_key = "GrowingController";
  p.hand = handTutorial;
  p.character_bool = "Growing";
  p.expression = &HCM::Growingexpressions;
  if (!run_press_steps(p)) return;
  // Grown-back hair can be trimmed and shaved to completion again. Written only when it changes,
  // so holding the spray does not commit the store every frame.
  for (const char* key : {"MachineRegister", "RazerRegister"})
    if (engine::store().get_int(key) != 0) engine::store().set_int(key, 0);
  if (!hairline) {
    // The hairline comes back whole, its rubbed-off count starting over.
    if (DrawLines* line = HairBlackLine.get()) {
      if (auto* r = line->game_object().get_component<engine::SpriteRenderer>();
          r && HairLineSprite)
        r->sprite = HairLineSprite;
      line->setTexture();
    }
    hairline = true;
  }

  each_strand(selected, false, [&](Hair& h) {
    h.initialscale = h.transform().local_scale;
    float len = h.length();
    if (len < h.HairGrownlimit) {
      if (!h.visible()) {
        set_visible(h, true);
        Haircomparison += 1;
      }
      engine::tween_scale(&h.game_object(),
                          {h.initialscale.x, len + h.HairGrowspeed, h.initialscale.z}, 0.2f);
    }
    h.Hairlengthdefault = h.length();
  });
}

void HairControllManager::Machine() {
  PressHooks p;
  p.sound = [this] { keep_tool_sound(*this, &ToolsSoundsManager::Machine); };
  p.release_after = [this] {
    character_bool("movement1", true);
    character_bool("Machine", false);
    mouseisdown = false;
    startexpressions();
    stop(tool_source());
  };
  p.tutorial_key = "Machine";
  p.hand = handTutorial;
  p.character_bool = "Machine";
  p.expression = &HCM::Machinexpressions;
  if (!run_press_steps(p)) return;

  engine::Camera* cam = main_camera(*this);
  each_strand(selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(*this, h);
    h.initialscale = h.transform().local_scale;
    if (h.length() > h.HairshortLimit) {
      // Long hair is first cut where the finger crosses it, never below the short limit.
      float reach = root_distance(h, at);
      if (h.length() > reach) {
        float piece = h.length() - reach;
        if (piece >= kMinPiece) falling_piece(h, at, piece);
        set_length_now(h, reach);
        if (h.length() < h.HairshortLimit) set_length_now(h, h.HairshortLimit);
      }
    } else {
      shaved_copy(h, at);
      Haircomparison -= 1;
      set_visible(h, false);
      if (h.length() < h.HairshortLimit) set_length_now(h, h.HairshortLimit);
    }
    if (!h.visible()) set_colour(h, kWhite);
    h.Hairlengthdefault = h.length();
  });
}

void HairControllManager::shave() {
  PressHooks p;
  p.press_extras = [this] {
    hairline = false;
    Machinexpressions();
    character_bool("movement1", false);
    character_bool("Machine", true);
  };
  p.release_after = [this] {
    character_bool("movement1", true);
    character_bool("Machine", false);
    startexpressions();
    if (playing(tool_source())) stop(tool_source());
    mouseisdown = false;
  };
  // The face and the client were set on the press; holding the razor repeats the same values.
  p.tutorial_key = "Shaving";
  p.hand = handTutorial;
  p.character_bool = "Machine";
  if (!run_press_steps(p)) return;

  engine::Camera* cam = main_camera(*this);
  each_strand(selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(*this, h);
    h.initialscale = h.transform().local_scale;
    shaved_copy(h, at);
    Haircomparison -= 1;
    set_visible(h, false);
    set_length_now(h, h.HairshortLimit);
    set_colour(h, kWhite);
  });
}

void HairControllManager::HairsColour() {
  PressHooks p;
  p.press_extras = [this] {
    int dye = static_cast<int>(UserSelectedColour);
    auto smokes = dye_smokes();
    if (dye >= 0 && dye < static_cast<int>(smokes.size())) show(*smokes[dye], true);
  };
  p.sound = [this] { keep_tool_sound(*this, &ToolsSoundsManager::HairColour); };
  p.release_inside = [this] {
    character_bool("movement1", true);
    character_bool("Colouring", false);
  };
  p.release_after = [this] {
    stop(tool_source());
    startexpressions();
    mouseisdown = false;
    hide_all_smokes(*this);
  };
  p.tutorial_key = "HairColour_tut";
  p.hand = handTutorial;
  p.character_bool = "Colouring";
  p.expression = &HCM::HairColourexpressions;
  if (!run_press_steps(p)) return;

  int dye = static_cast<int>(UserSelectedColour);
  each_strand(selected, true, [&](Hair& h) {
    if (dye >= 0 && dye < kDyeCount) h.HairColour = static_cast<Hair::HairColours>(dye + 1);
    h.HairsShapeOrColour(h.Hairshape, h.HairColour);
  });
}

void HairControllManager::HairsShape() {
  PressHooks p;
  p.press_extras = [this] { show(HairSteamParticals, true); };
  p.release_after = [this] {
    character_bool("movement1", true);
    show(HairSteamParticals, false);
    character_bool("Ironing", false);
    mouseisdown = false;
    stop(tool_source());
    startexpressions();
  };
  // Either shape tool counts as the first use of both.
  p.tutorial_key = "TwistedHair_Tut";
  p.hand = handTutorial;
  p.character_bool = "Ironing";
  p.expression = &HCM::Ironingexpressions;
  if (!run_press_steps(p)) return;
  tutorial_done("StraightHair_Tut", handTutorial);

  each_strand(selected, true, [&](Hair& h) {
    if (UserSelectedShape == selectedHairShape::straight)
      h.Hairshape = Hair::HairShape::straight;
    else if (UserSelectedShape == selectedHairShape::Twisted)
      h.Hairshape = Hair::HairShape::Twisted;
    h.HairsShapeOrColour(h.Hairshape, h.HairColour);
  });
}

// ---- selection handlers
// --------------------------------------------------------------------------

void HairControllManager::machine_Btn() {
  if (!tool_unlocked(LockableTool::Trimmer)) {
    locked_tool_response(LockableTool::Trimmer);
    return;
  }
  ToolRow b;
  b.tool = Controller::machine;
  b.anim_bool = "Machine";
  b.trail = &HCM::MachineTrailFunc;
  b.tutorial_key = "Machine";
  b.label = "MachineTool";
  select_tool(b);
}

void HairControllManager::shaving_btn() {
  if (!tool_unlocked(LockableTool::Razor)) {
    locked_tool_response(LockableTool::Razor);
    return;
  }
  if (!input().pointer_down()) return;
  click();
  // A bald head still takes the razor while hairline is left to rub off.
  DrawLines* line = HairBlackLine.get();
  if (bald() && (!line || line->pixelCount >= line->totalPixel)) {
    show(Hairsparents, false);
    GrowHairtextActive();
    return;
  }
  Controller before = selectedcontroller;
  NothingSelected_btn();
  if (before == Controller::Razer) return;
  BeforeAllFunctions();
  selectedcontroller = Controller::Razer;
  tools_bool("Razer", true);
  if (tutorial_unread("Shaving")) show(handTutorial, true);
  report_game_play("ShavingTool");
}

void HairControllManager::StraightHairs_Btn() {
  if (!tool_unlocked(LockableTool::Straightener)) {
    locked_tool_response(LockableTool::Straightener);
    return;
  }
  if (!input().pointer_down()) return;
  show(ShampooBtnHand_tut, false);
  if (bald()) {
    GrowHairtextActive();
    return;
  }
  click();
  BeforeAllFunctions();
  // The chosen shape counts only while a shape tool is chosen, so the first press of a visit
  // always chooses.
  bool chosen = selectedcontroller == Controller::HairShape &&
                UserSelectedShape == selectedHairShape::straight;
  HairsRegister = 0;
  if (chosen) {
    selectedcontroller = Controller::None;
    UserSelectedShape = selectedHairShape::None;
    NothingSelected_btn();
    return;
  }
  NothingSelected_btn();
  selectedcontroller = Controller::HairShape;
  UserSelectedShape = selectedHairShape::straight;
  tools_bool("HairCurler", false);
  tools_bool("HairStraightner", true);
  if (tutorial_unread("StraightHair_Tut")) show(handTutorial, true);
  report_game_play("StraightnerTool");
}

void HairControllManager::TwistedHairs_Btn() {
  if (!tool_unlocked(LockableTool::Curler)) {
    locked_tool_response(LockableTool::Curler);
    return;
  }
  show(ShampooBtnHand_tut, false);
  if (!input().pointer_down()) return;
  if (bald()) {
    GrowHairtextActive();
    return;
  }
  click();
  BeforeAllFunctions();
  bool chosen = selectedcontroller == Controller::HairShape &&
                UserSelectedShape == selectedHairShape::Twisted;
  if (chosen) {
    selectedcontroller = Controller::None;
    UserSelectedShape = selectedHairShape::None;
    NothingSelected_btn();
    return;
  }
  NothingSelected_btn();
  selectedcontroller = Controller::HairShape;
  UserSelectedShape = selectedHairShape::Twisted;
  tools_bool("HairStraightner", false);
  tools_bool("HairCurler", true);
  if (tutorial_unread("TwistedHair_Tut")) show(handTutorial, true);
  report_game_play("CurlerTool");
}

// ---- binding -----------------------------------------------------------------------------------

void HairControllManager::bind_tools(engine::ClassBuilder<HairControllManager>& b) {
  using T = HairControllManager;
  b.method("Cutting", &T::Cutting)
      .method("Toweling", &T::Toweling)
      .method("Hairdryer", &T::Hairdryer)
      .method("HairShower", &T::HairShower)
      .method("Shampoo", &T::Shampoo)
      .method("Growing", &T::Growing)
      .method("Machine", &T::Machine)
      .method("shave", &T::shave)
      .method("HairsColour", &T::HairsColour)
      .method("HairsShape", &T::HairsShape)
      .method("machine_Btn", &T::machine_Btn)
      .method("shaving_btn", &T::shaving_btn)
      .method("StraightHairs_Btn", &T::StraightHairs_Btn)
      .method("TwistedHairs_Btn", &T::TwistedHairs_Btn);
}
