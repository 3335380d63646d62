// Grooming and styling tool operations of the hair scene controller.
#include "salon/HairControllManager.h"

void HairControllManager::Cutting() {}
void HairControllManager::Toweling() {}
void HairControllManager::Hairdryer() {}
void HairControllManager::HairShower() {}
void HairControllManager::Shampoo() {}
void HairControllManager::Growing() {}
void HairControllManager::Machine() {}
void HairControllManager::shave() {}
void HairControllManager::HairsColour() {}
void HairControllManager::HairsShape() {}
void HairControllManager::machine_Btn() {}
void HairControllManager::shaving_btn() {}
void HairControllManager::StraightHairs_Btn() {}
void HairControllManager::TwistedHairs_Btn() {}

void HairControllManager::bind_tools(engine::ClassBuilder<HairControllManager>&) {}
