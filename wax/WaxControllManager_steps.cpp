// The six steps on the client's legs: which layer each tool works, when a leg and a step are done,
// and what finishing a step opens next.
#include <string>

#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/store.h"
#include "shell/ToolsSoundsManager.h"
#include "wax/WaxControllManager.h"

namespace {

using Obj = WaxControllManager::Obj;
using Tool = WaxControllManager::Controller;

// A finished leg's collider goes off, so the finished layer is never hit again.
void disable_box(engine::GameObject& o) {
  // An object without a box collider is skipped quietly; enable_box in the tools file turns the
  // collider on again when a later tool reuses the layer.
  if (auto* box = o.get_component<engine::BoxCollider2D>()) box->set_enabled(false);
}

void turn_page(const engine::Handle<engine::ScrollSnap>& bar, int page) {
  if (engine::ScrollSnap* s = bar.get()) s->GoToScreen(page);
}

bool tutorial_open(const char* key) {
  // A key at 0 means the tool has not been picked since Tutorial() reset the keys, as choose_tool
  // writes 1 on the first pick.
  return engine::store().get_int(key) == 0;
}

}  // namespace

// ---------------------------------------------------------------- the paint layers

std::optional<PaintProgress> WaxControllManager::paint_progress() {
  // These are the addresses of the controller's own fields, so what is written through them
  // changes FillValue and fillbarcompValue here, and they must not outlive the controller.
  return PaintProgress{&FillValue, &fillbarcompValue, ProgressbarFill.get(), Tut_WorkingHand.get()};
}

// Returns true only when the layer was given a paint step in this call. The tag of the hit object
// and the chosen tool together pick the branch, and a pair that fits no branch leaves the layer
// untouched.
bool WaxControllManager::work_paint_layer(PaintLayer& layer) {
  engine::GameObject& own = layer.game_object();
  engine::GameObject* hit = layer.hit_object();
  // Each layer reacts only to hits on an object of its own name.
  if (!hit || hit->name != own.name || !mouseisdown) return false;
  const std::string& tag = hit->tag;
  const Tool tool = selectedcontroller;

  if (tag == "Wax" && tool == Tool::Wax) {
    layer.paint_step();
    if (layer.finished()) {
      disable_box(own);
      // The collider goes off first, so a finished leg is not hit and counted again: the first leg
      // makes the counter 1, the second makes it 2 and ends the step.
      if (++waxCompCounter == 2) wax_step_done();
    }
  } else if (tag == "waxfoam" && tool == Tool::Foam) {
    layer.paint_step();
    if (layer.finished()) {
      // The foamed leg's waxed skin gives way to its rash at once; the other leg waits for its
      // own foam.
      if (own.name == "FoamLeftLeg") {
        // The razor works these same foam layers, so razer_own_steps has to turn this collider
        // back on.
        disable_box(own);
        show(DullLeftLeg, false);
        show(rashLeftLeg, true);
        ++FoamCompCounter;
      } else if (own.name == "FoamRightLeg") {
        disable_box(own);
        show(DullRightLeg, false);
        show(rashRightLeg, true);
        ++FoamCompCounter;
      }
      if (FoamCompCounter == 2) foam_step_done();
    }
  } else if (tag == "waxfoam" && tool == Tool::Razer) {
    // The tag is the same as for foaming; only the chosen tool tells putting the foam on from
    // taking it off.
    layer.paint_step();
    if (layer.finished()) {
      disable_box(own);
      own.set_active(false);
      if (++RazerCompCounter == 2) razer_step_done();
    }
  } else if (tag == "rashremover" && tool == Tool::RashCream) {
    layer.paint_step();
    if (layer.finished()) {
      disable_box(own);
      ++RashCreamCompCounter;
    }
    // This check runs after every cream step, not just a finishing one. It still fires once,
    // because rashcream_step_done puts the tool away and locks it, so this branch is not entered
    // again.
    if (RashCreamCompCounter == 2) rashcream_step_done();
  } else if (tag == "rashes" && tool == Tool::RashCream) {
    layer.paint_step();
    if (layer.finished()) {
      stop_tool_sound();
      disable_box(own);
      RashCreamLocked = true;
      completion_effect_play();
      locked_item_falseFunc();
    }
  } else if (tag == "rashremover" && tool == Tool::Shiner) {
    layer.paint_step();
    if (layer.finished()) {
      stop_tool_sound();
      disable_box(own);
      // The names are compared exactly, capitals included, and a finished layer with another name
      // adds nothing to the counter.
      if (own.name == "Shine_leftLeg") {
        show(ShineLeftLeg, false);
        ++ShinerCompCounter;
      } else if (own.name == "Shine_RightLeg") {
        show(ShineRightLeg, false);
        ++ShinerCompCounter;
      }
      if (ShinerCompCounter == 2) shiner_step_done();
    }
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- the strips

void WaxControllManager::strip_applied() {
  // NothingSelected_btn hides only Tut_WorkingHand, so the wax paper's own hand has to be hidden
  // here.
  show(WaxPaperworkingHand, false);
}

void WaxControllManager::strip_pulled() {
  // The strip takes the wax and the hair of both legs with it.
  show(HairsLeftLeg, false);
  show(HairsRightLeg, false);
  // The dull layers stay until each leg's foam is finished, when work_paint_layer swaps them for
  // the rash.
  show(DullLeftLeg, true);
  show(DullRightLeg, true);
  show(WaxLeftLeg, false);
  show(WaxRightLeg, false);
}

// ---------------------------------------------------------------- steps done

void WaxControllManager::completion_effect_play() {
  if (engine::ParticleSystem* ps = registerpartical.get()) ps->play();
  if (auto* s = ToolsSoundsManager::_instance) s->RegisterOneShotSound(s->register_);
}

// The lock flags pass the turn from the wax to the wax paper, and locked_item_falseFunc must come
// after them because it tints the buttons from their current values. The page numbers run on from
// here: 1 after the wax, up to 5 after the rash cream.
void WaxControllManager::wax_step_done() {
  startexpressions();
  waxLocked = true;
  WaxPaperLocked = false;
  turn_page(pagemanager, 1);
  // Putting the tool away also zeroes FillValue, so the next tool starts its progress from
  // nothing.
  NothingSelected_btn();
  show(waxTick, true);
  stop_tool_sound();
  if (tutorial_open("waxpaper_tut")) show(WaxPaperBtnHand, true);
  completion_effect_play();
  locked_item_falseFunc();
}

void WaxControllManager::waxpaper_step_done() {
  startexpressions();
  completion_effect_play();
  WaxPaperLocked = true;
  FoamLocked = false;
  turn_page(pagemanager, 2);
  NothingSelected_btn();
  show(WaxPaperTick, true);
  locked_item_falseFunc();
  if (tutorial_open("foam_tut")) show(FoamBtnHand, true);
}

void WaxControllManager::foam_step_done() {
  stop_tool_sound();
  FoamLocked = true;
  RazerLocked = false;
  turn_page(pagemanager, 3);
  NothingSelected_btn();
  show(FoamTick, true);
  if (tutorial_open("razer_tut")) show(RazerBtnHand, true);
  completion_effect_play();
  locked_item_falseFunc();
}

void WaxControllManager::razer_step_done() {
  stop_tool_sound();
  RazerLocked = true;
  RashCreamLocked = false;
  turn_page(pagemanager, 4);
  NothingSelected_btn();
  show(RazerTick, true);
  if (tutorial_open("rashcream_tut")) show(RashCreamBtnHand, true);
  completion_effect_play();
  locked_item_falseFunc();
}

void WaxControllManager::rashcream_step_done() {
  stop_tool_sound();
  ShinerLocked = false;
  RashCreamLocked = true;
  turn_page(pagemanager, 5);
  NothingSelected_btn();
  show(RashCreamTick, true);
  if (tutorial_open("shinner_tut")) show(ShinerBtnHand, true);
  completion_effect_play();
  locked_item_falseFunc();
}

// No tool opens after this one: with the steps done in order all six locks are now set, so
// choose_tool turns down every button, and the visit moves on to the photo.
void WaxControllManager::shiner_step_done() {
  completion_effect_play();
  show(ShinerTick, true);
  ShinerLocked = true;
  NothingSelected_btn();
  locked_item_falseFunc();
  screenshot();
}
