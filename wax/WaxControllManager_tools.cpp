// The wax scene's tool buttons, their locks and tints, and the tutorial hands.
#include <string>
#include <utility>

#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"
#include "wax/WaxControllManager.h"

namespace {

using W = WaxControllManager;
using Obj = W::Obj;
using Tool = W::Controller;

// Undoes disable_box for a layer that a second tool works; an empty handle or a missing collider
// is passed over.
void enable_box(const Obj& o) {
  if (engine::GameObject* g = o.get())
    if (auto* box = g->get_component<engine::BoxCollider2D>()) box->set_enabled(true);
}

void restart_layer(const Obj& o) {
  if (engine::GameObject* g = o.get())
    if (auto* layer = g->get_component<PaintLayer>()) layer->restart();
}

}  // namespace

// ---------------------------------------------------------------- choosing a tool

void WaxControllManager::choose_tool(const ToolButton& b) {
  // A call made while the input does not report the pointer down does nothing.
  if (!engine::input().pointer_down()) return;
  // Picking the current tool again is ignored too, since it would empty the progress bar and, for
  // the razor and the shiner, restart their layers halfway through.
  if (this->*b.lock || selectedcontroller == b.tool) return;
  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->ToolPickUp);
  // The old tool must be cleared before the new one is set: this call resets the selection, every
  // tools flag, every fill icon and the working hand, and would undo the lines below if it came
  // later.
  NothingSelected_btn();
  selectedcontroller = b.tool;
  tools_bool(b.tools_bool, true);
  // NothingSelected_btn zeroes FillValue but not the picture of the bar, so the picture is emptied
  // here.
  if (engine::UiImage* fill = ProgressbarFill.get()) fill->set_fill_amount(0);
  show(ProgressBar, true);
  show(this->*b.fill_icon, true);
  (this->*b.own_steps)();
  show(this->*b.button_hand, false);
  engine::Store& st = engine::store();
  // The working hand appears on the first pick only. With foam_tut at 0, the first press shows the
  // hand and stores 1; later presses find 1 and skip it. The step-done methods test the same key
  // before showing a button hand.
  if (st.get_int(b.tutorial_key) == 0) {
    show(this->*b.working_hand, true);
    st.set_int(b.tutorial_key, 1);
  }
  const std::string scene = engine::world().scene_name();
  // With prefix P, scene S and the wax button, the event name is "P_S_Waxing".
  report("Game Play " + scene, b.label, GameManager::event_prefix() + "_" + scene + "_" + b.label,
         b.named_events_first);
}

void WaxControllManager::wax_btn() {
  // The row is filled by position, so its values must keep the order of the fields in ToolButton.
  choose_tool({&W::waxLocked, Tool::Wax, "wax", &W::waxFillbarIcon, &W::wax_own_steps,
               &W::waxBtnHand, "wax_tut", &W::Tut_WorkingHand, "Waxing", true});
}

// This is the one row with a working hand of its own; the other five share Tut_WorkingHand.
void WaxControllManager::waxpaper_btn() {
  choose_tool({&W::WaxPaperLocked, Tool::WaxPaper, "waxpaper", &W::WaxPaperFillbarIcon,
               &W::waxpaper_own_steps, &W::WaxPaperBtnHand, "waxpaper_tut", &W::WaxPaperworkingHand,
               "WaxPaper", false});
}

void WaxControllManager::Foam_btn() {
  choose_tool({&W::FoamLocked, Tool::Foam, "foam", &W::FoamFillbarIcon, &W::foam_own_steps,
               &W::FoamBtnHand, "foam_tut", &W::Tut_WorkingHand, "Foam", false});
}

void WaxControllManager::Razer_btn() {
  choose_tool({&W::RazerLocked, Tool::Razer, "razer", &W::RazerFillbarIcon, &W::razer_own_steps,
               &W::RazerBtnHand, "razer_tut", &W::Tut_WorkingHand, "Razor", true});
}

// The key is spelled "shinner_tut" here, in Tutorial() and in rashcream_step_done; all three must
// match for the hands to work.
void WaxControllManager::Shiner_btn() {
  choose_tool({&W::ShinerLocked, Tool::Shiner, "shiner", &W::ShinerFillbarIcon,
               &W::shiner_own_steps, &W::ShinerBtnHand, "shinner_tut", &W::Tut_WorkingHand,
               "Shiner", false});
}

void WaxControllManager::RashCream_btn() {
  choose_tool({&W::RashCreamLocked, Tool::RashCream, "rashcream", &W::RashCreamFillbarIcon,
               &W::rashcream_own_steps, &W::RashCreamBtnHand, "rashcream_tut", &W::Tut_WorkingHand,
               "RashCream", false});
}

bool WaxControllManager::is_chosen_tool_button(const engine::Button& button) const {
  // These strings are compared with the method a button calls, so renaming a button method means
  // changing its entry here as well.
  static const std::pair<const char*, Tool> kButtons[] = {
      {"wax_btn", Tool::Wax},       {"waxpaper_btn", Tool::WaxPaper},
      {"Foam_btn", Tool::Foam},     {"Razer_btn", Tool::Razer},
      {"Shiner_btn", Tool::Shiner}, {"RashCream_btn", Tool::RashCream}};
  for (const auto& [method, tool] : kButtons)
    if (button.calls(method)) return selectedcontroller == tool;
  // A button that calls none of the six methods is not a tool button.
  return false;
}

// A layer shown here for the first time starts its paint layer with the new tool already chosen,
// so the wax, the foam and the cream are painted in from their faint preview.
void WaxControllManager::wax_own_steps() {
  show(WaxLeftLeg, true);
  show(WaxRightLeg, true);
}

void WaxControllManager::waxpaper_own_steps() {
  show(WaxStrapsLeftLeg, true);
  show(WaxStrapsRightLeg, true);
}

void WaxControllManager::foam_own_steps() {
  show(FoamLeftLeg, true);
  show(FoamRightLeg, true);
}

// Finishing the foam turned both colliders off, so without enabling them again the razor could not
// hit the layers.
void WaxControllManager::razer_own_steps() {
  // The foam comes off again: started anew with the razor, every texel left on it counts.
  enable_box(FoamLeftLeg);
  enable_box(FoamRightLeg);
  restart_layer(FoamLeftLeg);
  restart_layer(FoamRightLeg);
  // The rash, hair and dull layers are set outright, so shaving starts from the same picture
  // however the legs were left.
  show(rashLeftLeg, true);
  show(rashRightLeg, true);
  show(HairsLeftLeg, false);
  show(HairsRightLeg, false);
  show(DullLeftLeg, false);
  show(DullRightLeg, false);
}

// The shiner works the two layers that rashcream_own_steps showed, whose colliders went off as the
// cream was finished.
void WaxControllManager::shiner_own_steps() {
  engine::debug_log("Shiner Cream");
  // The cream painted on in the last step is rubbed off again.
  enable_box(ShineLeftLeg);
  enable_box(ShineRightLeg);
  restart_layer(ShineLeftLeg);
  restart_layer(ShineRightLeg);
  show(rashLeftLeg, false);
  show(rashRightLeg, false);
}

void WaxControllManager::rashcream_own_steps() {
  engine::debug_log("rash Cream");
  show(ShineLeftLeg, true);
  show(ShineRightLeg, true);
}

// Clears the choice but leaves locks, ticks and button hands alone, so both choose_tool and the
// step-done methods can call it.
void WaxControllManager::NothingSelected_btn() {
  selectedcontroller = Controller::None;
  character_bool("movement1", true);
  // The names must match those in the ToolButton rows; one left out would keep its flag on after
  // the tool is put away.
  for (const char* b : {"wax", "foam", "waxpaper", "shiner", "razer", "rashcream"})
    tools_bool(b, false);
  show(ProgressBar, false);
  for (const Obj* icon : {&waxFillbarIcon, &WaxPaperFillbarIcon, &FoamFillbarIcon,
                          &RazerFillbarIcon, &ShinerFillbarIcon, &RashCreamFillbarIcon})
    show(*icon, false);
  show(Tut_WorkingHand, false);
  FillValue = 0;
}

// ---------------------------------------------------------------- locks and tutorials

void WaxControllManager::locked_item_falseFunc() {
  // The flags are copied at each call, so a lock changed afterwards does not show until this runs
  // again.
  const std::pair<bool, const std::vector<Image>*> tools[] = {
      {waxLocked, &waxbuttonitemsImage},       {WaxPaperLocked, &WaxPaperbuttonitemsImage},
      {FoamLocked, &FoambuttonitemsImage},     {RazerLocked, &RazerbuttonitemsImage},
      {ShinerLocked, &ShinerbuttonitemsImage}, {RashCreamLocked, &RashCreambuttonitemsImage}};
  for (const auto& [locked, images] : tools)
    for (const Image& i : *images)
      if (engine::UiImage* img = i.get()) img->color = locked ? HalfAlphaColor : FullColor;
}

// Only the flags change here; the tints follow at the next locked_item_falseFunc.
void WaxControllManager::lockAlltools() {
  waxLocked = false;
  WaxPaperLocked = FoamLocked = RazerLocked = ShinerLocked = RashCreamLocked = true;
}

void WaxControllManager::Tutorial() {
  engine::Store& st = engine::store();
  // Once "tutorial" holds 1 the keys keep their values, so hands already seen do not come back on
  // later visits.
  if (st.get_int("tutorial") == 1) return;
  for (const char* key :
       {"wax_tut", "waxpaper_tut", "foam_tut", "razer_tut", "rashcream_tut", "shinner_tut"})
    st.set_int(key, 0);
  st.set_int("tutorial", 1);
  // choose_tool hides this hand when the wax is picked.
  show(waxBtnHand, true);
}
