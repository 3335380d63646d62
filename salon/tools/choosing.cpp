// Choosing a tool through its button, and putting every tool away.
#include <string>

#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/engine.h"
#include "salon/DrawLines.h"
#include "salon/tools/hooks.h"
#include "shell/GameManager.h"
#include "salon/tools/tool_kit.h"

namespace salon::tools {

namespace {

bool pressed() {
  return engine::input().pointer_down();
}

// What every chosen tool shows: its animator bool, its hand before its first use, its report.
void show_chosen(HCM& c, const Tool& t) {
  tools_bool(c, t.anim_bool, true);
  if (tutorial_unread(t.tutorial.key)) HCM::show(c.*t.tutorial.hand, true);
  report_game_play(t.label);
}

// Puts the tool in hand down if it is this one, else takes this one up in its place.
void toggle(HCM& c, const Tool& t) {
  HCM::Controller before = c.selectedcontroller;
  c.NothingSelected_btn();
  if (before == t.work) return;
  c.BeforeAllFunctions();
  c.selectedcontroller = t.work;
  if (t.trail) show_trail(c, t.trail);
  show_chosen(c, t);
}

}  // namespace

void press_button(HCM& c, ToolId id) {
  const Tool& t = tool(id);
  if (t.lock && !unlocked(*t.lock)) {
    c.locked_tool_response(*t.lock);
    return;
  }
  if (t.choose) t.choose(c, t);
}

void choose_plain(HCM& c, const Tool& t) {
  if (t.hides_hand_early) HCM::show(c.ShampooBtnHand_tut, false);
  if (t.bald == BaldHead::redirects_without_press && redirected_when_bald(c)) return;
  if (!pressed()) return;
  HCM::show(c.ShampooBtnHand_tut, false);
  if (t.bald != BaldHead::ignored && redirected_when_bald(c)) return;
  if (c.selectedcontroller == t.work) {
    if (t.again == Again::keeps) return;
    if (t.again == Again::deselects_quietly) {
      c.NothingSelected_btn();
      return;
    }
  }
  pickup_sound();
  toggle(c, t);
}

void choose_razor(HCM& c, const Tool& t) {
  if (!pressed()) return;
  pickup_sound();
  DrawLines* line = c.HairBlackLine.get();
  if (c.bald() && (!line || line->pixelCount >= line->totalPixel)) {
    HCM::show(c.Hairsparents, false);
    c.GrowHairtextActive();
    return;
  }
  toggle(c, t);
}

void choose_shape(HCM& c, const Tool& t) {
  if (t.hides_hand_early) HCM::show(c.ShampooBtnHand_tut, false);
  if (!pressed()) return;
  HCM::show(c.ShampooBtnHand_tut, false);
  if (redirected_when_bald(c)) return;
  pickup_sound();
  c.BeforeAllFunctions();
  // The chosen shape counts only while a shape tool is chosen, so the first press of a visit
  // always chooses.
  bool chosen = c.selectedcontroller == t.work && c.UserSelectedShape == t.shape;
  c.NothingSelected_btn();
  if (chosen) return;
  c.selectedcontroller = t.work;
  c.UserSelectedShape = t.shape;
  show_chosen(c, t);
}

void choose_shower(HCM& c, const Tool& t) {
  if (!pressed()) return;
  HCM::show(c.ShampooBtnHand_tut, false);
  if (redirected_when_bald(c)) return;
  pickup_sound();
  bool shown = c.Shower && c.Shower->active_self();
  // Putting the tools away takes the shower head away too.
  c.NothingSelected_btn();
  c.BeforeAllFunctions();
  if (shown) return;
  HCM::show(c.Shower, true);
  show_chosen(c, t);
}

void choose_dye(HCM& c, int n) {
  HCM::show(c.ShampooBtnHand_tut, false);
  if (redirected_when_bald(c)) return;
  pickup_sound();
  c.BeforeAllFunctions();
  if (n < 0 || n >= HCM::kDyeCount) return;
  const Tool& t = tool(ToolId::dye);
  const Dye& dye = dyes()[static_cast<std::size_t>(n)];
  // The chosen dye counts only while dyeing is the chosen tool, so the first press of a visit
  // always chooses.
  bool same = c.selectedcontroller == t.work && c.UserSelectedColour == dye.colour;
  c.NothingSelected_btn();
  if (same) return;
  c.selectedcontroller = t.work;
  c.UserSelectedColour = dye.colour;
  tools_bool(c, dye.tools_bool, true);
  if (tutorial_unread(t.tutorial.key)) HCM::show(c.*t.tutorial.hand, true);

  const std::string scene = c.game_object().world().scene_name();
  const std::string prefix = GameManager::event_prefix();
  AppMatricaCustomFunc::ReportCustomEvent("User", "Game Play " + scene, dye.label);
  if (FirebaseInitialize::instance)
    FirebaseInitialize::instance->LogEventGame(prefix + "_" + scene + dye.primary_suffix);
  GameAnalyticsDesignEvent(prefix + "_" + scene + dye.design_suffix);
}

bool in_hand(const HCM& c, ToolId id) {
  const Tool& t = tool(id);
  // The shower is in hand while its head is out; the strands it wets choose its work later.
  if (id == ToolId::shower) return c.Shower && c.Shower->active_self();
  if (c.selectedcontroller != t.work) return false;
  return t.shape == HCM::selectedHairShape::None || c.UserSelectedShape == t.shape;
}

bool dye_in_hand(const HCM& c, int dye) {
  if (dye < 0 || dye >= HCM::kDyeCount) return false;
  return c.selectedcontroller == HCM::Controller::HairColours &&
         c.UserSelectedColour == dyes()[static_cast<std::size_t>(dye)].colour;
}

void put_away_all(HCM& c) {
  for (const Tool& t : tools()) {
    HCM::show(c.*t.tutorial.hand, false);
    if (t.lock) HCM::show(c.*lock_of(*t.lock).hand, false);
    if (t.trail) HCM::show(c.*t.trail, false);
    if (*t.anim_bool) tools_bool(c, t.anim_bool, false);
    if (t.put_away) t.put_away(c);
  }
}

}  // namespace salon::tools
