/*
 * Connects the salon to the shell around it: it answers questions about the tool in hand and
 * reacts to the game manager's announcements. A loaded hair scene starts the entrance routine, and
 * a granted reward opens the requested dye, refreshes the dye bar and chooses a colour. Both
 * listeners capture this controller, so they must be removed before it is destroyed.
 */
#include "salon/HairControllManager.h"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/store.h"
#include "platform/ui.h"
#include "salon/tools/tool_table.h"
#include "shell/GameManager.h"

void HairControllManager::put_tools_away() {
  NothingSelected_btn();
  Photoshot = true;
  Growingexpressions();
}

bool HairControllManager::is_chosen_tool_button(const engine::Button& button) const {
  namespace tools = salon::tools;
  for (const tools::Tool& t : tools::tools()) {
    // The first table row whose method the button calls decides the answer; later rows are not
    // tried.
    if (!button.calls(t.button)) continue;
    if (t.entry) return tools::in_hand(*this, t.id);
    // The bottles share one method and tell their dye by its argument.
    for (int n = 0; n < kDyeCount; ++n) {
      const nlohmann::json dye = n;
      if (button.calls(t.button, &dye)) return tools::dye_in_hand(*this, n);
    }
    return false;
  }
  return false;
}

const ToolsSoundsManager::Clip* HairControllManager::drag_sound() const {
  ToolsSoundsManager* s = ToolsSoundsManager::_instance;
  // The result points into the sounds manager, so it is valid only as long as that object lives.
  if (!s) return nullptr;
  if (selectedcontroller == Controller::Toweling) return &s->Towel;
  if (selectedcontroller == Controller::brushing) return &s->HairBrush;
  return nullptr;
}

void HairControllManager::GrantDyeReward() {
  engine::Store& s = engine::store();
  const std::string name = s.get_string("HairColor_Name");
  // Only a dye's key is written, so a stale or foreign name cannot switch on another flag.
  bool is_dye = false;
  for (int i = 1; i <= kDyeCount; ++i)
    if (name == "HairColor" + std::to_string(i)) is_dye = true;
  // Stored before the loop below, which skips dyes whose key is not 1 and would otherwise pass
  // over the new one.
  if (is_dye) s.set_int(name, 1);
  GameManager* gm = GameManager::_instance;
  int chosen = gm ? gm->ii : 0;
  for (int i = 1; i <= kDyeCount; ++i) {
    const std::string key = "HairColor" + std::to_string(i);
    if (s.get_int(key) != 1) continue;
    if (name == key) chosen = i;
    show_dye_unlocked(i - 1);
  }
  if (gm) gm->ii = chosen;
  // chosen counts from 1 and the call from 0: "HairColor5" leaves 5 in ii and passes 4.
  hairColourAutoAfterRewardedAd(chosen - 1);
}

void HairControllManager::listen_to_game_manager() {
  // Only the controller the rest of the game talks to (`_instance`) answers.
  scene_loaded_listener_ = GameManager::HairSceneLoaded.add([this](const std::string&) {
    if (_instance != this) return;
    if (GameManager* gm = GameManager::_instance)
      engine::start_routine(*gm, AnimationSittingDelay());
  });
  dye_reward_listener_ = GameManager::DyeRewardGranted.add([this] {
    if (_instance == this) GrantDyeReward();
  });
}

void HairControllManager::stop_listening_to_game_manager() {
  GameManager::HairSceneLoaded.remove(scene_loaded_listener_);
  GameManager::DyeRewardGranted.remove(dye_reward_listener_);
  // Clears the ids so that they no longer refer to removed listeners.
  scene_loaded_listener_ = dye_reward_listener_ = 0;
}
