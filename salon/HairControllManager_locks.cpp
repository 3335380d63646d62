// Tool locks, the dye bar and tutorial hands of the hair scene controller.
#include <array>
#include <string>
#include <utility>

#include "ads/MobileToast.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/store.h"
#include "salon/HairControllManager.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

namespace {

using HCM = HairControllManager;
using Obj = HCM::Obj;

// One lockable tool: where its lock is kept and shown, and what its messages say.
struct ToolLock {
  const char* unlock_key;
  const char* announced_key;
  std::vector<Obj> HCM::*items;
  Obj HCM::*padlock;
  int photos_entry;  // entry of the game manager's Photos_to_Unlock_tools
  const char* locked_ending;
  int picture;      // index into things_locked_Dialogue and things_Unlocked_Dialogue
  int announce_at;  // "PhotoId" at which the unlock is announced
  const char* announce_text;
  int screen;  // tool-bar screen holding the tool's button
  Obj HCM::*hand;
};

// In the order they are processed at scene start.
const std::array<ToolLock, 5> kToolLocks = {{
    {"Razer_Unlocked", "Razer_UnlockedUsed", &HCM::Razer_Btn_items, &HCM::Razer_Btn_Lock, 0,
     " Pictures to Unlock Razor", 0, 1, "Razor is Unlocked", 1, &HCM::HandRazertut},
    {"Curler_Unlocked", "Curler_UnlockedUsed", &HCM::curler_Btn_items, &HCM::curler_Btn_Lock, 1,
     " Pictures to Unlock Hair Curler", 2, 3, "Curler is Unlocked", 2, &HCM::HandCurlertut},
    {"Machine_Unlocked", "Machine_UnlockedUsed", &HCM::Machine_Btn_items, &HCM::Machine_Btn_Lock, 2,
     " Pictures to Unlock Trimmer", 3, 4, "Trimmer is Unlocked", 1, &HCM::HandMachinetut},
    {"HairDryer_Unlocked", "HairDryer_UnlockedUsed", &HCM::HairDryer_Btn_items,
     &HCM::HairDryer_Btn_Lock, 3, " Pictures to Unlock Hair Dryer", 4, 5, "Hair Dryer is Unlocked",
     0, &HCM::HandHairDryertut},
    {"Straightner_Unlocked", "Straightner_UnlockedUsed", &HCM::Straigtner_Btn_items,
     &HCM::Straigtner_Btn_Lock, 4, " Pictures to Unlock Hair Straightener", 6, 7,
     "Hair Straightener is Unlocked", 2, &HCM::HandStarightnertut},
}};

const ToolLock& lock_of(HCM::LockableTool tool) {
  return kToolLocks[static_cast<std::size_t>(tool)];
}

// One dye of the bar, by dye number.
struct Dye {
  HCM::selectedcolour colour;
  const char* tools_bool;
  const char* label;           // custom-event label
  const char* primary_suffix;  // primary analytics event suffix
  const char* design_suffix;   // design event suffix
};

using SC = HCM::selectedcolour;
// The suffixes are the event names the reports already carry, irregular ones included.
const std::array<Dye, HCM::kDyeCount> kDyes = {{
    {SC::darkbrown, "BrownColourBottle", "DarkBrownColour", "_DarkBrownColour", "_DarkBrownColour"},
    {SC::lightbrown, "LightBrownBottle", "lightbrownColour", "_lightbrownColour",
     "_lightbrownColour"},
    {SC::Grey, "GreyColourBottle", "GreyColour", "_GreyColour", "_GreyColour"},
    {SC::UncleHair, "uncleColour", "UncleHairColour", "_UncleHairColour", "_UncleHairColour"},
    {SC::Yellow, "YellowColour", "YellowColour", "_YellowColour", "_YellowColour"},
    {SC::Skyblue, "skybluecolour", "SkyblueColour", "_SkyblueColour", "_SkyblueColour"},
    {SC::YellowBrown, "yellowbrowncolour", "YellowBrownClr", "YellowBrownClr", "_YellowBrownClr"},
    {SC::BluePurple, "bluepurplecolour", "BluePurpleClr", "_BluePurpleClr", "_BluePurpleClrr"},
    {SC::GreenYellowBrown, "greenyellowbrowncolour", "GreenYellowBrownColour", "_GrnYelowBrownClr",
     "_GrnYelowBrownClr"},
    {SC::lightpurpleblue, "lightpurplebluecolour", "lightpurplbluClr", "lightpurplbluClr",
     "_lightpurplbluClr"},
    {SC::pinkblue, "pinkbluecolour", "pinkColour", "_pinkColour", "_pinkColour"},
    {SC::redyellow, "redyellowcolour", "redyellowColour", "_redyellowColour", "_redyellowColour"},
    {SC::yelloworange, "yelloworangecolour", "yelloworangeClr", "yelloworangeClr",
     "_yelloworangeClr"},
}};

const engine::Color kLockedTint{0.75f, 0.75f, 0.75f, 1};
const engine::Color kUnlockedTint{1, 1, 1, 1};

std::string dye_key(int k) {
  return "HairColor" + std::to_string(k);
}

// The image on a dye button's first child, which carries the bottle's picture.
engine::UiImage* bottle_image(const engine::Handle<engine::Button>& b) {
  engine::Button* button = b.get();
  if (!button) return nullptr;
  const auto& kids = button->game_object().children();
  if (kids.empty()) return nullptr;
  return kids.front()->get_component<engine::UiImage>();
}

void set_active(const Obj& o, bool on) {
  if (engine::GameObject* g = o.get()) g->set_active(on);
}

void set_text(const engine::Handle<engine::Text>& t, const std::string& s) {
  if (engine::Text* text = t.get()) text->text = s;
}

}  // namespace

bool HairControllManager::tool_unlocked(LockableTool tool) {
  return engine::store().get_int(lock_of(tool).unlock_key) == 1;
}

// ---- scene start ---------------------------------------------------------------------------

void HairControllManager::lockingUnlockingFunc() {
  for (const ToolLock& t : kToolLocks) {
    if (engine::store().get_int(t.unlock_key) != 1) continue;
    for (const Obj& item : this->*(t.items))
      if (engine::GameObject* o = item.get())
        if (auto* grey = o->get_component<engine::Grayscale>()) grey->set_on(false);
    set_active(this->*(t.padlock), false);
  }
  for (const auto& b : HairColourBtns) {
    if (engine::Button* button = b.get()) button->interactable = false;
    if (engine::UiImage* img = bottle_image(b)) img->color = kLockedTint;
  }
  for (int n = 1; n <= kDyeCount; ++n)
    if (engine::store().get_int(dye_key(n)) == 1) show_dye_unlocked(n - 1);
}

void HairControllManager::show_dye_unlocked(int dye) {
  if (dye < 0) return;
  auto i = static_cast<std::size_t>(dye);
  if (i < HairColourBtns.size()) {
    if (engine::Button* button = HairColourBtns[i].get()) button->interactable = true;
    if (engine::UiImage* img = bottle_image(HairColourBtns[i])) img->color = kUnlockedTint;
  }
  if (i < HairColourBtns_Rewarded.size())
    if (engine::Button* badge = HairColourBtns_Rewarded[i].get())
      badge->game_object().set_active(false);
}

// ---- locked tools ----------------------------------------------------------------------------

void HairControllManager::locked_tool_response(LockableTool tool) {
  const ToolLock& t = lock_of(tool);
  NothingSelected_btn();
  if (GameManager* gm = GameManager::_instance) {
    auto entry = static_cast<std::size_t>(t.photos_entry);
    if (entry < gm->Photos_to_Unlock_tools.size()) {
      int left = gm->Photos_to_Unlock_tools[entry] - engine::store().get_int("PhotoId");
      set_text(gm->Locked_dialogue_texts,
               "Capture & Save " + std::to_string(left) + t.locked_ending);
    } else {
      engine::debug_log_error("GameManager.Photos_to_Unlock_tools has no entry " +
                              std::to_string(entry));
    }
    auto pic = static_cast<std::size_t>(t.picture);
    if (pic < gm->things_locked_Dialogue.size()) set_active(gm->things_locked_Dialogue[pic], true);
  }
  if (auto* s = ToolsSoundsManager::_instance) s->OneshotSound(s->lockedSelection);
  MobileToast::Show("Item will unlock level wise", true);
  engine::device::vibrate(70);
}

void HairControllManager::SetUnlockDialogue() {
  int photos = engine::store().get_int("PhotoId");
  const ToolLock* tool = nullptr;
  for (const ToolLock& t : kToolLocks)
    if (t.announce_at == photos) tool = &t;
  if (!tool || engine::store().get_int(tool->announced_key) != 0 ||
      engine::store().get_int(tool->unlock_key) != 1)
    return;
  if (GameManager* gm = GameManager::_instance) {
    for (const Obj& o : gm->things_Unlocked_Dialogue) set_active(o, false);
    auto pic = static_cast<std::size_t>(tool->picture);
    if (pic < gm->things_Unlocked_Dialogue.size())
      set_active(gm->things_Unlocked_Dialogue[pic], true);
    set_text(gm->Unlocked_dialogue_texts, tool->announce_text);
    set_active(gm->UnLocked_dialogue, true);
  }
  if (engine::ScrollSnap* bar = pagemanager.get()) bar->GoToScreen(tool->screen);
  HideHands();
  set_active(this->*(tool->hand), true);
  engine::store().set_int(tool->announced_key, 1);
}

// ---- dyes ------------------------------------------------------------------------------------

void HairControllManager::hairColour(int selectedcolourNumber) {
  if (!game_object().world().input().pointer_down()) return;
  choose_dye(selectedcolourNumber);
}

void HairControllManager::hairColourAutoAfterRewardedAd(int selectedcolourNumber) {
  choose_dye(selectedcolourNumber);
}

void HairControllManager::choose_dye(int n) {
  set_active(ShampooBtnHand_tut, false);
  if (bald()) {
    GrowHairtextActive();
    return;
  }
  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->ToolPickUp);
  BeforeAllFunctions();
  if (n < 0 || n >= kDyeCount) return;
  const Dye& dye = kDyes[static_cast<std::size_t>(n)];
  // The chosen dye counts only while dyeing is the chosen tool, so the first press of a visit
  // always chooses.
  bool same = selectedcontroller == Controller::HairColours && UserSelectedColour == dye.colour;
  NothingSelected_btn();
  if (same) return;
  selectedcontroller = Controller::HairColours;
  UserSelectedColour = dye.colour;
  tools_bool(dye.tools_bool, true);
  if (engine::store().get_int("HairColour_tut") != 1) set_active(handTutorial, true);

  const std::string scene = game_object().world().scene_name();
  const std::string prefix = (GameManager::_instance ? GameManager::_instance->EventSrt : "");
  AppMatricaCustomFunc::ReportCustomEvent("User", "Game Play " + scene, dye.label);
  if (FirebaseInitialize::instance)
    FirebaseInitialize::instance->LogEventGame(prefix + "_" + scene + dye.primary_suffix);
  GameAnalyticsDesignEvent(prefix + "_" + scene + dye.design_suffix);
}

void HairControllManager::Show_Rewarded_Video() {
  GameManager* gm = GameManager::_instance;
  if (!gm) return;
  gm->AddCallingIndux = 0;
  gm->Watch_video_Btn();
}

void HairControllManager::Show_Rewarded_Video_Hairs(std::string HairColor_Name) {
  GameManager* gm = GameManager::_instance;
  if (!gm) return;
  engine::store().set_string("HairColor_Name", HairColor_Name);
  gm->AddCallingIndux = 0;
  gm->Watch_video_Btn();
}

// ---- bottle shuffling ------------------------------------------------------------------------

engine::Vec3 HairControllManager::bottle_place(const engine::Handle<engine::Button>& bottle) {
  engine::Button* b = bottle.get();
  if (!b) return {};
  engine::GameObject& o = b->game_object();
  if (auto* rt = o.get_component<engine::RectTransform>()) {
    engine::Rect r = rt->reference_rect();
    engine::Vec3 at{r.x + rt->pivot.x * r.w, r.y + rt->pivot.y * r.h, o.transform.position().z};
    // Measured from the parent's corner, so a bar scrolled between recording and shuffling
    // still gets its bottles back in their own places.
    if (engine::GameObject* parent = o.parent())
      if (auto* prt = parent->get_component<engine::RectTransform>()) {
        engine::Rect pr = prt->reference_rect();
        at.x -= pr.x;
        at.y -= pr.y;
      }
    return at;
  }
  return o.transform.position();
}

void HairControllManager::move_bottle(const engine::Handle<engine::Button>& bottle,
                                      engine::Vec3 place) {
  engine::Button* b = bottle.get();
  if (!b) return;
  engine::GameObject& o = b->game_object();
  if (auto* rt = o.get_component<engine::RectTransform>()) {
    engine::Vec3 now = bottle_place(bottle);
    rt->anchored_position.x += place.x - now.x;
    rt->anchored_position.y += place.y - now.y;
    return;
  }
  o.transform.set_position(place);
}

void HairControllManager::shuffle_bottles(
    const std::vector<engine::Vec3>& recorded,
    const std::vector<engine::Handle<engine::Button>>& bottles) {
  std::vector<engine::Vec3> places = recorded;
  engine::World& w = game_object().world();
  for (int j = static_cast<int>(places.size()) - 1; j >= 1; --j) {
    int k = w.random_range_int(0, j + 1);
    std::swap(places[static_cast<std::size_t>(j)], places[static_cast<std::size_t>(k)]);
  }
  for (std::size_t i = 0; i < bottles.size() && i < places.size(); ++i)
    move_bottle(bottles[i], places[i]);
}

void HairControllManager::ShuffleButtonPositions_01() {
  shuffle_bottles(HairColourBtns_Positions_01, HairColourBtns_01_Demo);
}

void HairControllManager::ShuffleButtonPositions_02() {
  shuffle_bottles(HairColourBtns_Positions_02, HairColourBtns_02_Demo);
}

// ---- binding ---------------------------------------------------------------------------------

void HairControllManager::bind_locks(engine::ClassBuilder<HairControllManager>& b) {
  using T = HairControllManager;
  b.method("lockingUnlockingFunc", &T::lockingUnlockingFunc)
      .method("ShuffleButtonPositions_01", &T::ShuffleButtonPositions_01)
      .method("ShuffleButtonPositions_02", &T::ShuffleButtonPositions_02)
      .method("SetUnlockDialogue", &T::SetUnlockDialogue)
      .method("Show_Rewarded_Video", &T::Show_Rewarded_Video)
      .method("Show_Rewarded_Video_Hairs", &T::Show_Rewarded_Video_Hairs)
      .method("hairColour", &T::hairColour)
      .method("hairColourAutoAfterRewardedAd", &T::hairColourAutoAfterRewardedAd);
}
