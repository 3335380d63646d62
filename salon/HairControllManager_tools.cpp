// The controller's tool entry points. Buttons, animation events and scenario scripts call these by
// name; what each does is its row in salon/tools/tool_table.cpp.
#include "salon/HairControllManager.h"
#include "salon/tools/tool_table.h"

namespace {

namespace tools = salon::tools;
using tools::ToolId;
using Controller = HairControllManager::Controller;

void work(HairControllManager& c, Controller k) {
  tools::run_work(c, *tools::work_of(k));
}

}  // namespace

// ---- buttons -----------------------------------------------------------------------------------

void HairControllManager::HairBrushController_Btn() {
  tools::press_button(*this, ToolId::brush);
}
void HairControllManager::CuttingController_Btn() {
  tools::press_button(*this, ToolId::scissors);
}
void HairControllManager::TowelingController_Btn() {
  tools::press_button(*this, ToolId::towel);
}
void HairControllManager::Shampoo_btn() {
  tools::press_button(*this, ToolId::shampoo);
}
void HairControllManager::Shower_btn() {
  tools::press_button(*this, ToolId::shower);
}
void HairControllManager::dryerController_Btn() {
  tools::press_button(*this, ToolId::dryer);
}
void HairControllManager::GrowingController_Btn() {
  tools::press_button(*this, ToolId::grow);
}
void HairControllManager::shaving_btn() {
  tools::press_button(*this, ToolId::razor);
}
void HairControllManager::machine_Btn() {
  tools::press_button(*this, ToolId::trimmer);
}
void HairControllManager::TwistedHairs_Btn() {
  tools::press_button(*this, ToolId::curler);
}
void HairControllManager::StraightHairs_Btn() {
  tools::press_button(*this, ToolId::straightener);
}

void HairControllManager::hairColour(int selectedcolourNumber) {
  if (!game_object().world().input().pointer_down()) return;
  tools::choose_dye(*this, selectedcolourNumber);
}

void HairControllManager::hairColourAutoAfterRewardedAd(int selectedcolourNumber) {
  tools::choose_dye(*this, selectedcolourNumber);
}

// ---- each frame's work -------------------------------------------------------------------------

void HairControllManager::hair_brush() {
  work(*this, Controller::brushing);
}
void HairControllManager::Cutting() {
  work(*this, Controller::Cutting);
}
void HairControllManager::Growing() {
  work(*this, Controller::Growing);
}
void HairControllManager::Toweling() {
  work(*this, Controller::Toweling);
}
void HairControllManager::Hairdryer() {
  work(*this, Controller::dryer);
}
void HairControllManager::HairShower() {
  work(*this, Controller::shower);
}
void HairControllManager::HairsColour() {
  work(*this, Controller::HairColours);
}
void HairControllManager::HairsShape() {
  work(*this, Controller::HairShape);
}
void HairControllManager::Machine() {
  work(*this, Controller::machine);
}
void HairControllManager::shave() {
  work(*this, Controller::Razer);
}
void HairControllManager::Shampoo() {
  work(*this, Controller::Shampoo);
}
