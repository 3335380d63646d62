/*
 * Turns the state of one strand into progress on a counter shared by the head. On every frame
 * update() runs a fixed chain of steps, and the tool steps compare the strand's visibility,
 * length, tint, shape or colour with the tool selected in HairControllManager. When a step's test
 * first passes, it sets the strand's own flag, adds one to HairsRegister, and may fire the
 * completion effect if that addition finished the job. The flags stop a strand from counting again
 * on the next frame, and letting go of the tool clears them. Drawing follows in late_update(),
 * which passes the strand to its StrandPicture.
 */
#include "salon/HairPropertyScript.h"

#include <cmath>

#include "platform/bind.h"
#include "platform/particles.h"
#include "platform/store.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"
#include "salon/tools/tool_kit.h"
#include "shell/ToolsSoundsManager.h"

using Controller = HairControllManager::Controller;

// ---------------------------------------------------------------- set-up and sprite

void HairPropertyScript::start() {
  // The renderer has to be found first: HairsShapeOrColour and LayerValue both write through this
  // handle and skip the write when it is empty.
  HairSpriteRenderer = game_object().get_component<engine::SpriteRenderer>();
  if (HairSpriteRenderer) HairsShapeOrColour(Hairshape, HairColour);
  // Remembers the vertical scale the strand has at start-up, before update() has run any tool
  // step.
  Hairlengthdefault = length();
  LayerValue(0);
}

// The controller keeps one sprite list per shape, and the colour picks the entry. Colours count
// from 1 while the lists count from 0, so Grey (2) shows entry 1.
void HairPropertyScript::HairsShapeOrColour(HairShape hairShape, HairColours hairColour) {
  HairControllManager* c = HairControllManager::_instance;
  if (!c) return;
  const std::vector<std::shared_ptr<engine::Sprite>>* list = nullptr;
  if (hairShape == HairShape::Twisted)
    list = &c->TwistedColours;
  else if (hairShape == HairShape::straight)
    list = &c->StraightColours;
  else
    return;
  int k = static_cast<int>(hairColour);
  // Rejects None (0) and also a list shorter than the colour number, so the index k - 1 below
  // stays within the list.
  if (k < 1 || k > 13 || static_cast<std::size_t>(k) > list->size()) return;
  if (auto* r = HairSpriteRenderer.get()) r->sprite = (*list)[k - 1];
}

// With 0, the sign of layer picks the rule: positive takes an order from the pointer distance,
// zero only becomes 1, and negative lowers the order by the distance. Other values do nothing.
// Orders set here last only until step_draw_order finds a rule for the strand's angle.
void HairPropertyScript::LayerValue(int idVal) {
  auto* r = HairSpriteRenderer.get();
  if (idVal == 1) {
    if (r) r->sorting_order = layer;
    return;
  }
  if (idVal != 0) return;
  auto* c = HairControllManager::_instance;
  engine::Camera* cam = c ? salon::tools::main_camera(*c) : engine::world().main_camera();
  engine::Vec2 p = engine::input().pointer();
  // Without a camera the pointer's screen coordinates stand in for world coordinates, so a
  // distance is still produced.
  engine::Vec3 w = cam ? cam->screen_to_world({p.x, p.y, 0}) : engine::Vec3{p.x, p.y, 0};
  engine::Vec3 me = transform().position();
  // Distance in the plane, in tenths of a world unit. A pointer 1.25 units away gives 12.5, which
  // truncates to 12, and a positive layer then becomes 65 - 12 = 53.
  distsnse = std::hypot(w.x - me.x, w.y - me.y) * 10.f;
  int d = static_cast<int>(distsnse);  // truncated toward zero
  if (layer >= 1) {
    if (r) {
      r->sorting_order = 65 - d;
      // The result replaces layer, so a later call with 0 starts from it. At 7 units, d is 70 and
      // layer becomes -5, which sends the next call to the negative branch.
      layer = r->sorting_order;
    } else {
      layer = 65 - d;
    }
  } else if (layer == 0) {
    layer = 1;
  } else {
    if (r) r->sorting_order = layer - d;
  }
}

void HairPropertyScript::flip() {
  if (auto* r = HairSpriteRenderer.get()) r->flip_x = !r->flip_x;
}

// ---------------------------------------------------------------- helpers

bool HairPropertyScript::visible() const {
  // A missing renderer counts as hidden, so callers need no null check of their own.
  auto* r = HairSpriteRenderer.get();
  return r && r->enabled();
}

float HairPropertyScript::angle() const {
  // fmod keeps the sign of its input, so -30 stays -30 here and becomes 330 after the correction
  // below.
  float a = std::fmod(transform().local_rotation.z, 360.f);
  if (a < 0) a += 360.f;
  // A tiny negative angle plus 360 can round to exactly 360 in float; this folds it back to 0 and
  // keeps the range half open.
  if (a >= 360.f) a = 0;
  return a;
}

// Gives step_dyes one way to reach thirteen separate members. The pointer refers into this object,
// so writing through it changes the strand's own flag.
bool* HairPropertyScript::dye_flag(int k) {
  switch (static_cast<HairColours>(k)) {
    case HairColours::DarkBrown:
      return &DarkBrownRegister;
    case HairColours::Grey:
      return &GreyRegister;
    case HairColours::LightBrown:
      return &LightBrownRegister;
    case HairColours::unclehairs:
      return &uncleregister;
    case HairColours::Yellow:
      return &yellowregister;
    case HairColours::Skyblue:
      return &skyblueregister;
    case HairColours::YellowBrown:
      return &yellowbrownregister;
    case HairColours::BluePurple:
      return &bluepurpleregister;
    case HairColours::GreenYellowBrown:
      return &greenyellowbrownregister;
    case HairColours::lightpurpleblue:
      return &lightpurpleblueregister;
    case HairColours::pinkblue:
      return &pinkblueregister;
    case HairColours::redyellow:
      return &redyellowregister;
    case HairColours::yelloworange:
      return &yelloworangeregister;
    default:
      return nullptr;
  }
}

// Both ends of each range are excluded, so an angle exactly on a boundary returns false and leaves
// order untouched. RightHair at 280 gives -25, at 310 gives -27, and at exactly 300 gives nothing.
// CharacterBehind ignores the angle.
bool HairPropertyScript::order_for_angle(HairLayer l, float a, int& order) {
  auto in = [a](float lo, float hi) { return a > lo && a < hi; };
  switch (l) {
    case HairLayer::BackHairs:
      if (in(0, 90) || in(275, 360)) return order = -25, true;
      if (in(90, 180) || in(180, 275)) return order = -27, true;
      return false;
    case HairLayer::LeftHairs:
      if (in(0, 90)) return order = -25, true;
      if (in(90, 180) || in(180, 275) || in(275, 360)) return order = -27, true;
      return false;
    case HairLayer::RightHair:
      if (in(275, 300)) return order = -25, true;
      if (in(0, 90) || in(90, 180) || in(180, 275) || in(300, 360)) return order = -27, true;
      return false;
    case HairLayer::CenterHairs:
      if (in(160, 180)) return order = -25, true;
      if (in(0, 160) || in(180, 360)) return order = -27, true;
      return false;
    case HairLayer::CharacterBehind:
      return order = -41, true;
  }
  return false;
}

void HairPropertyScript::count_one(HairControllManager& c) {
  // Steps of one stay exact in a float up to 16,777,216, which is why the steps can compare this
  // counter with == and !=.
  c.HairsRegister += 1.0f;
}

void HairPropertyScript::completion_effect(HairControllManager& c) {
  // The particles and the sound are optional and skipped when absent, but the completed event is
  // raised either way.
  if (auto* p = c.registerpartical.get()) p->play();
  if (auto* s = ToolsSoundsManager::_instance) s->RegisterOneShotSound(s->register_);
  c.completed.raise();
}

// ---------------------------------------------------------------- per-frame steps

void HairPropertyScript::update() {
  HairControllManager* c = HairControllManager::_instance;
  // The steps below use the controller by reference, and some dereference the renderer without
  // checking it, so both must exist before any of them runs.
  if (!c || !HairSpriteRenderer) return;
  // Read once so that all tool steps of this frame work against the same total.
  const float strands = c->strand_count();
  step_hidden_count(*c);
  step_draw_order();
  // A red component below 0.9 is treated as wet. dropletbool keeps a second routine from starting
  // while one is waiting.
  if (HairSpriteRenderer->color.r < 0.9f && hairLayer != HairLayer::CharacterBehind && !dropletbool)
    droplet();
  step_razor(*c, strands);
  step_grow(*c, strands);
  step_cut(*c, strands);
  step_machine(*c, strands);
  step_towel(*c, strands);
  step_shape(*c, strands);
  step_shower(*c, strands);
  step_shampoo(*c, strands);
  step_dyes(*c, strands);
}

void HairPropertyScript::late_update() {
  // A hidden strand's picture is not advanced, so its spring, curl and wetness resume from where
  // they stopped when it is shown again.
  if (visible()) picture_.update(*this, float(engine::time().delta));
}

// disablehaircheck records whether this strand is currently included in disableHairsNumber. The
// shared number therefore changes only when visibility flips, not on every frame.
void HairPropertyScript::step_hidden_count(HairControllManager& c) {
  if (visible() && disablehaircheck) {
    c.disableHairsNumber -= 1;
    disablehaircheck = false;
  }
  if (!visible() && !disablehaircheck) {
    c.disableHairsNumber += 1;
    disablehaircheck = true;
  }
}

void HairPropertyScript::step_draw_order() {
  // Left unset on purpose: it is read only when order_for_angle returns true, and otherwise the
  // previous sorting order stays.
  int order;
  if (order_for_angle(hairLayer, angle(), order)) HairSpriteRenderer->sorting_order = order;
}

void HairPropertyScript::step_razor(HairControllManager& c, float strands) {
  const bool vis = visible();
  const Controller tool = c.selectedcontroller;
  // The razor's work shows as a hidden strand, so invisibility is the test. The comparison with
  // strands stops counting at the full total, and a stored 1 stops it altogether.
  if (!vis && !razerregister && tool == Controller::Razer && c.HairsRegister != strands &&
      engine::store().get_int("RazerRegister") == 0) {
    razerregister = true;
    count_one(c);
    // Without a hairline overlay there is nothing left to rub off.
    DrawLines* line = c.HairBlackLine.get();
    if (c.HairsRegister == strands && (!line || line->pixelCount >= line->totalPixel)) {
      engine::store().set_int("RazerRegister", 1);
      completion_effect(c);
    }
  } else if (vis || tool != Controller::Razer) {
    // Being shown again or a change of tool re-arms the strand. The shared counter is not lowered
    // here.
    razerregister = false;
  }
}

void HairPropertyScript::step_grow(HairControllManager& c, float strands) {
  const Controller tool = c.selectedcontroller;
  // Growth is judged by length alone, visible or not, and reaching the limit exactly is enough.
  if (length() >= HairGrownlimit && !Growregister && tool == Controller::Growing &&
      c.HairsRegister != strands) {
    Growregister = true;
    count_one(c);
    if (c.HairsRegister == strands) completion_effect(c);
  } else if (length() < HairGrownlimit || tool != Controller::Growing) {
    Growregister = false;
  }
}

void HairPropertyScript::step_cut(HairControllManager& c, float strands) {
  const Controller tool = c.selectedcontroller;
  if (visible() && length() <= HairshortLimit && !cuttingregister && tool == Controller::Cutting &&
      c.HairsRegister != strands) {
    cuttingregister = true;
    count_one(c);
    // The finish is measured against Haircomparison, which this class only reads; strands serves
    // just as the upper cap on counting.
    if (c.HairsRegister == c.Haircomparison) completion_effect(c);
  } else if (length() > HairshortLimit || tool != Controller::Cutting) {
    cuttingregister = false;
  }
}

void HairPropertyScript::step_machine(HairControllManager& c, float strands) {
  const bool vis = visible();
  const Controller tool = c.selectedcontroller;
  // Same test as the razor's, with its own flag and stored key, but completion depends on the
  // counter alone.
  if (!vis && !MachineRegister && tool == Controller::machine && c.HairsRegister != strands &&
      engine::store().get_int("MachineRegister") == 0) {
    MachineRegister = true;
    count_one(c);
    if (c.HairsRegister == strands) {
      completion_effect(c);
      engine::store().set_int("MachineRegister", 1);
    }
  } else if (vis || tool != Controller::machine) {
    MachineRegister = false;
  }
}

void HairPropertyScript::step_towel(HairControllManager& c, float strands) {
  // The flag lasts only while enter is true, so this reset comes before the tool is even looked
  // at.
  if (!enter) {
    TowelRegister = false;
    return;
  }
  const Controller tool = c.selectedcontroller;
  if (!TowelRegister && visible() && tool == Controller::Toweling && c.HairsRegister != strands) {
    TowelRegister = true;
    count_one(c);
    if (c.Haircomparison == c.HairsRegister && visible()) completion_effect(c);
  } else if (tool != Controller::Toweling) {
    TowelRegister = false;
  }
}

void HairPropertyScript::step_shape(HairControllManager& c, float strands) {
  using Shape = HairControllManager::selectedHairShape;
  const Controller tool = c.selectedcontroller;
  // One rule serves both shapes, with flag bound by reference to the matching member. A strand has
  // a single Hairshape, so at most one of the two runs can count it, and the other clears its
  // flag.
  auto run = [&](HairShape shape, Shape chosen, bool& flag) {
    if (Hairshape != shape) {
      flag = false;
      return;
    }
    if (visible() && !flag && tool == Controller::HairShape && c.UserSelectedShape == chosen &&
        c.HairsRegister != strands) {
      flag = true;
      count_one(c);
      if (c.HairsRegister == c.Haircomparison && visible()) completion_effect(c);
    } else if (tool != Controller::HairShape || c.UserSelectedShape != chosen) {
      flag = false;
    }
  };
  run(HairShape::straight, Shape::straight, StraightnerRegister);
  run(HairShape::Twisted, Shape::Twisted, CurlerRegister);
}

void HairPropertyScript::step_shower(HairControllManager& c, float strands) {
  const float red = HairSpriteRenderer->color.r;
  const Controller tool = c.selectedcontroller;
  // An exact float comparison: the strand counts only when its red equals kWetRed itself, so a
  // tint that is merely close does not pass.
  if (red == kWetRed && visible() && !ShowerResgister && tool == Controller::shower &&
      c.HairsRegister != strands) {
    ShowerResgister = true;
    count_one(c);
    // The bar shows the share done: 30 counted of 120 fills it to 0.25. A zero Haircomparison
    // shows a full bar instead of dividing by zero.
    if (auto* bar = c.fill_bar.get())
      bar->set_fill_amount(c.Haircomparison != 0 ? c.HairsRegister / c.Haircomparison : 1.f);
    if (c.Haircomparison == c.HairsRegister && visible()) {
      completion_effect(c);
      if (auto* bar = c.fill_bar.get()) bar->set_fill_amount(1);
      engine::store().set_int("Shower_Use_tut", 1);
    }
  } else if (red > kWetRed || tool != Controller::shower) {
    ShowerResgister = false;
  }
}

void HairPropertyScript::step_shampoo(HairControllManager& c, float strands) {
  const std::size_t n = c.shampoo_bubblesList.size();
  // The trigger is the controller's bubble list, not anything on this strand. Falling below 100
  // bubbles re-arms the flag, even with the same tool still in use.
  if (n < 100) ShampooResgister = false;
  if (n >= 100 && !ShampooResgister && c.selectedcontroller == Controller::Shampoo &&
      c.HairsRegister != strands) {
    ShampooResgister = true;
    count_one(c);
    if (n == 100 && visible()) {
      completion_effect(c);
      if (auto* bar = c.fill_bar.get()) bar->set_fill_amount(1);
      engine::store().set_int("Shampoo_Use_tut", 1);
    }
  }
}

void HairPropertyScript::step_dyes(HairControllManager& c, float strands) {
  // DarkBrown, LightBrown, Grey, unclehairs, then Yellow to yelloworange.
  static constexpr int kOrder[] = {1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const Controller tool = c.selectedcontroller;
  const int chosen = static_cast<int>(c.UserSelectedColour);
  // Every number in kOrder has a case in dye_flag, so the dereference below never meets nullptr. A
  // new entry needs a case there too.
  for (int k : kOrder) {
    bool& flag = *dye_flag(k);
    // Flags of colours the strand does not have are cleared, so dyeing it again in an earlier
    // colour can count again.
    if (static_cast<int>(HairColour) != k) {
      flag = false;
      continue;
    }
    // The user's choice counts from 0 and the strand's colour from 1: a Yellow strand (5) matches
    // choice 4.
    if (!flag && visible() && tool == Controller::HairColours && chosen == k - 1 &&
        c.HairsRegister != strands) {
      flag = true;
      count_one(c);
      if (c.HairsRegister == c.Haircomparison && visible()) completion_effect(c);
    } else if (tool != Controller::HairColours || chosen != k - 1) {
      flag = false;
    }
  }
}

// ---------------------------------------------------------------- drops

void HairPropertyScript::droplet() {
  engine::start_routine(*this, droplet_routine());
}

engine::Routine HairPropertyScript::droplet_routine() {
  // The draw is made before the wait, and only a 0 leads to a drop, so most routines just hold
  // dropletbool for two seconds and end.
  int n = engine::world().random_range_int(0, 50);
  dropletbool = true;
  co_await engine::wait(2);
  // Looked up after the wait, since the controller, tint, pointer and visibility may all have
  // changed in those two seconds.
  HairControllManager* c = HairControllManager::_instance;
  auto* r = HairSpriteRenderer.get();
  if (n == 0 && c && r && r->color.r < 0.9f && !c->mouseisdown && visible()) {
    if (engine::GameObject* tpl = c->HairDrop.get()) {
      engine::GameObject* drop = engine::world().clone(*tpl);
      // The copy is placed and turned like the strand before it is activated.
      drop->transform.set_position(transform().position());
      drop->transform.set_euler_angles(transform().euler_angles());
      drop->set_active(true);
    }
  }
  dropletbool = false;
}

void HairPropertyScript::on_disable() {
  // A hidden strand's droplet routine stops with it; it may start a new one when shown again.
  dropletbool = false;
}

// ---------------------------------------------------------------- binding

void HairPropertyScript::bind(engine::ClassBuilder<HairPropertyScript>& b) {
  using T = HairPropertyScript;
  // The strings repeat the members' spelling exactly, including ShowerResgister and distsnse.
  // Renaming a member does not change its registered name, so the two must be kept in step by
  // hand.
  b.field("WorldAnchor", &T::WorldAnchor)
      .field("mainCamera", &T::mainCamera)
      .field("cameraZdistance", &T::cameraZdistance)
      .field("initialscale", &T::initialscale)
      .field("enter", &T::enter)
      .field("HairSpriteRenderer", &T::HairSpriteRenderer)
      .field("snapdegrees", &T::snapdegrees)
      .field("baseAngle", &T::baseAngle)
      .field("hairLayer", &T::hairLayer)
      .field("HairColour", &T::HairColour)
      .field("Hairshape", &T::Hairshape)
      .field("shower", &T::shower)
      .field("Hairlengthdefault", &T::Hairlengthdefault)
      .field("HairshortLimit", &T::HairshortLimit)
      .field("brushshortninglimit", &T::brushshortninglimit)
      .field("HairGrownlimit", &T::HairGrownlimit)
      .field("hairbrushSensitivity", &T::hairbrushSensitivity)
      .field("HairGrowspeed", &T::HairGrowspeed)
      .field("disablehaircheck", &T::disablehaircheck)
      .field("Growregister", &T::Growregister)
      .field("cuttingregister", &T::cuttingregister)
      .field("MachineRegister", &T::MachineRegister)
      .field("TowelRegister", &T::TowelRegister)
      .field("StraightnerRegister", &T::StraightnerRegister)
      .field("CurlerRegister", &T::CurlerRegister)
      .field("ShowerResgister", &T::ShowerResgister)
      .field("ShampooResgister", &T::ShampooResgister)
      .field("DarkBrownRegister", &T::DarkBrownRegister)
      .field("LightBrownRegister", &T::LightBrownRegister)
      .field("GreyRegister", &T::GreyRegister)
      .field("uncleregister", &T::uncleregister)
      .field("yellowregister", &T::yellowregister)
      .field("skyblueregister", &T::skyblueregister)
      .field("yellowbrownregister", &T::yellowbrownregister)
      .field("bluepurpleregister", &T::bluepurpleregister)
      .field("greenyellowbrownregister", &T::greenyellowbrownregister)
      .field("lightpurpleblueregister", &T::lightpurpleblueregister)
      .field("pinkblueregister", &T::pinkblueregister)
      .field("redyellowregister", &T::redyellowregister)
      .field("yelloworangeregister", &T::yelloworangeregister)
      .field("razerregister", &T::razerregister)
      .field("dropletbool", &T::dropletbool)
      .field("distsnse", &T::distsnse)
      .field("layer", &T::layer)
      .method("LayerValue", &T::LayerValue)
      .method("flip", &T::flip)
      .method("droplet", &T::droplet)
      .check_nonzero("snapdegrees", &T::snapdegrees)
      .check_nonzero("hairbrushSensitivity", &T::hairbrushSensitivity);
}
