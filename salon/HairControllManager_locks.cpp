// Tool locks, the dye bar and tutorial hands of the hair scene controller.
#include <string>
#include <utility>

#include "ads/MobileToast.h"
#include "platform/device.h"
#include "platform/store.h"
#include "salon/HairControllManager.h"
#include "salon/tools/tool_table.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

namespace {

using HCM = HairControllManager;
using Obj = HCM::Obj;

using salon::tools::lock_of;
using salon::tools::ToolLock;

// lockingUnlockingFunc gives the bottles this grey first; show_dye_unlocked then puts the white
// below on the open ones.
const engine::Color kLockedTint{0.75f, 0.75f, 0.75f, 1};
const engine::Color kUnlockedTint{1, 1, 1, 1};

// Store keys count dyes from 1 while the button lists count from 0, so the dye at index 4 is kept
// under "HairColor5".
std::string dye_key(int k) {
  return "HairColor" + std::to_string(k);
}

// The image on a dye button's first child, which carries the bottle's picture.
engine::UiImage* bottle_image(const engine::Handle<engine::Button>& b) {
  engine::Button* button = b.get();
  if (!button) return nullptr;
  const auto& kids = button->game_object().children();
  // A button without children yields nullptr, as does a first child without an image; callers then
  // skip the tint.
  if (kids.empty()) return nullptr;
  return kids.front()->get_component<engine::UiImage>();
}

// An empty handle is passed over, so a scene may leave such a slot unfilled.
void set_active(const Obj& o, bool on) {
  if (engine::GameObject* g = o.get()) g->set_active(on);
}

void set_text(const engine::Handle<engine::Text>& t, const std::string& s) {
  if (engine::Text* text = t.get()) text->text = s;
}

}  // namespace

// ---- scene start ---------------------------------------------------------------------------

void HairControllManager::lockingUnlockingFunc() {
  // Works in one direction: a tool whose stored key is not 1 keeps the grey and the padlock state
  // it already had.
  for (const ToolLock& t : salon::tools::locks()) {
    if (engine::store().get_int(t.unlock_key) != 1) continue;
    for (const Obj& item : this->*(t.items))
      if (engine::GameObject* o = item.get())
        if (auto* grey = o->get_component<engine::Grayscale>()) grey->set_on(false);
    set_active(this->*(t.padlock), false);
  }
  // Every dye is locked before the store is read, so the loop after this one must stay second or
  // it would be undone.
  for (const auto& b : HairColourBtns) {
    if (engine::Button* button = b.get()) button->interactable = false;
    if (engine::UiImage* img = bottle_image(b)) img->color = kLockedTint;
  }
  for (int n = 1; n <= kDyeCount; ++n)
    if (engine::store().get_int(dye_key(n)) == 1) show_dye_unlocked(n - 1);
}

void HairControllManager::show_dye_unlocked(int dye) {
  // Leaves before the cast, which would turn -1 into a huge unsigned index.
  if (dye < 0) return;
  auto i = static_cast<std::size_t>(dye);
  if (i < HairColourBtns.size()) {
    if (engine::Button* button = HairColourBtns[i].get()) button->interactable = true;
    if (engine::UiImage* img = bottle_image(HairColourBtns[i])) img->color = kUnlockedTint;
  }
  // The badge list is checked by its own size, so a short bottle list does not keep the badge from
  // being hidden.
  if (i < HairColourBtns_Rewarded.size())
    if (engine::Button* badge = HairColourBtns_Rewarded[i].get())
      badge->game_object().set_active(false);
}

// ---- locked tools ----------------------------------------------------------------------------

void HairControllManager::locked_tool_response(LockableTool tool) {
  // The table row supplies the photo count's index, the picture and the message ending. Without a
  // game manager the dialogue part is skipped, but the sound, toast and vibration still come.
  const ToolLock& t = lock_of(tool);
  NothingSelected_btn();
  if (GameManager* gm = GameManager::_instance) {
    auto entry = static_cast<std::size_t>(t.photos_entry);
    if (entry < gm->Photos_to_Unlock_tools.size()) {
      // The count shown is what remains: with 5 in the entry and a PhotoId of 2, the text starts
      // "Capture & Save 3".
      int left = gm->Photos_to_Unlock_tools[entry] - engine::store().get_int("PhotoId");
      set_text(gm->Locked_dialogue_texts,
               "Capture & Save " + std::to_string(left) + t.locked_ending);
    } else {
      // A missing entry leaves the old text standing and is logged; the picture is still switched
      // on.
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
  // The photo count must equal announce_at exactly, and the loop runs on after a match, so of two
  // rows with the same number the later one is announced.
  for (const ToolLock& t : salon::tools::locks())
    if (t.announce_at == photos) tool = &t;
  // Announces a tool once, and only after its unlock key has been stored as 1.
  if (!tool || engine::store().get_int(tool->announced_key) != 0 ||
      engine::store().get_int(tool->unlock_key) != 1)
    return;
  if (GameManager* gm = GameManager::_instance) {
    // The pictures share one dialogue, so the one from an earlier announcement is cleared before
    // this tool's is shown.
    for (const Obj& o : gm->things_Unlocked_Dialogue) set_active(o, false);
    auto pic = static_cast<std::size_t>(tool->picture);
    if (pic < gm->things_Unlocked_Dialogue.size())
      set_active(gm->things_Unlocked_Dialogue[pic], true);
    set_text(gm->Unlocked_dialogue_texts, tool->announce_text);
    set_active(gm->UnLocked_dialogue, true);
  }
  if (engine::ScrollSnap* bar = pagemanager.get()) bar->GoToScreen(tool->screen);
  // Runs before the next line so that hiding the hands cannot take away the one this tool needs.
  HideHands();
  set_active(this->*(tool->hand), true);
  // Written even when there was no game manager to show the dialogue, so the announcement is not
  // tried again.
  engine::store().set_int(tool->announced_key, 1);
}

// ---- rewarded dyes ------------------------------------------------------------------------

void HairControllManager::Show_Rewarded_Video() {
  GameManager* gm = GameManager::_instance;
  if (!gm) return;
  gm->AddCallingIndux = 0;
  gm->Watch_video_Btn();
}

void HairControllManager::Show_Rewarded_Video_Hairs(std::string HairColor_Name) {
  GameManager* gm = GameManager::_instance;
  if (!gm) return;
  // GrantDyeReward reads this name back when the reward is announced, so it is stored before the
  // video is asked for. It is not checked here; GrantDyeReward accepts dye keys alone.
  engine::store().set_string("HairColor_Name", HairColor_Name);
  gm->AddCallingIndux = 0;
  gm->Watch_video_Btn();
}

// A video watched from the top bar would otherwise grant whatever dye was asked for last, or
// nothing at all on a first visit; with every dye open there is nothing to offer.
void HairControllManager::Offer_Locked_Dye() {
  // Searches by number: with HairColor1 and HairColor2 open, the offer is HairColor3.
  for (int n = 1; n <= kDyeCount; ++n)
    if (engine::store().get_int(dye_key(n)) != 1) {
      Show_Rewarded_Video_Hairs(dye_key(n));
      return;
    }
  MobileToast::Show("Every colour is unlocked", true);
}

// ---- bottle shuffling ------------------------------------------------------------------------

engine::Vec3 HairControllManager::bottle_place(const engine::Handle<engine::Button>& bottle) {
  engine::Button* b = bottle.get();
  if (!b) return {};
  engine::GameObject& o = b->game_object();
  if (auto* rt = o.get_component<engine::RectTransform>()) {
    engine::Rect r = rt->reference_rect();
    // With a left edge at 100, a width of 80 and a pivot of 0.5, x is 140; a parent edge at 20
    // then makes it 120.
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

namespace {

void move_bottle(const engine::Handle<engine::Button>& bottle, engine::Vec3 place) {
  engine::Button* b = bottle.get();
  if (!b) return;
  engine::GameObject& o = b->game_object();
  if (auto* rt = o.get_component<engine::RectTransform>()) {
    // Shifts by the difference instead of assigning the place, because anchored_position is not
    // measured from the same origin as bottle_place. A bottle at 200 that belongs at 120 has its
    // anchored x lowered by 80, whatever value it held. Depth is left alone here.
    engine::Vec3 now = HCM::bottle_place(bottle);
    rt->anchored_position.x += place.x - now.x;
    rt->anchored_position.y += place.y - now.y;
    return;
  }
  o.transform.set_position(place);
}

// Deals the recorded places out to the bottles in a uniformly random order.
void shuffle_bottles(engine::World& w, const std::vector<engine::Vec3>& recorded,
                     const std::vector<engine::Handle<engine::Button>>& bottles) {
  // Shuffles a copy, so the recorded places stay intact for the next shuffle.
  std::vector<engine::Vec3> places = recorded;
  for (int j = static_cast<int>(places.size()) - 1; j >= 1; --j) {
    // The upper bound has to be exclusive: with 7 places the first call passes 0 and 7, and index
    // 7 would lie past the end. k may equal j, which leaves that place unswapped.
    int k = w.random_range_int(0, j + 1);
    std::swap(places[static_cast<std::size_t>(j)], places[static_cast<std::size_t>(k)]);
  }
  // Stops at the shorter list: surplus bottles stay where they are, and surplus places go unused.
  for (std::size_t i = 0; i < bottles.size() && i < places.size(); ++i)
    move_bottle(bottles[i], places[i]);
}

}  // namespace

// Each half of the dye bar is shuffled among its own places, so a bottle never crosses to the
// other half.
void HairControllManager::ShuffleButtonPositions_01() {
  shuffle_bottles(game_object().world(), HairColourBtns_Positions_01, HairColourBtns_01_Demo);
}

void HairControllManager::ShuffleButtonPositions_02() {
  shuffle_bottles(game_object().world(), HairColourBtns_Positions_02, HairColourBtns_02_Demo);
}
