// Tool locks, the dye bar and tutorial hands of the hair scene controller.
#include "salon/HairControllManager.h"

#include "platform/store.h"

bool HairControllManager::tool_unlocked(LockableTool tool) {
  static const char* const kKeys[] = {"Razer_Unlocked", "Curler_Unlocked", "Machine_Unlocked",
                                      "HairDryer_Unlocked", "Straightner_Unlocked"};
  return engine::store().get_int(kKeys[static_cast<int>(tool)]) == 1;
}
void HairControllManager::locked_tool_response(LockableTool) {}
void HairControllManager::lockingUnlockingFunc() {}
void HairControllManager::ShuffleButtonPositions_01() {}
void HairControllManager::ShuffleButtonPositions_02() {}
void HairControllManager::SetUnlockDialogue() {}
void HairControllManager::Show_Rewarded_Video() {}
void HairControllManager::Show_Rewarded_Video_Hairs(std::string) {}
void HairControllManager::hairColour(int) {}
void HairControllManager::hairColourAutoAfterRewardedAd(int) {}

void HairControllManager::bind_locks(engine::ClassBuilder<HairControllManager>&) {}
