#include "platform/bind.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "salon/register_salon.h"

namespace salon {

void register_salon_controller_classes() {
  engine::register_class<HairControllManager>("HairControllManager");
  engine::register_class<HairPropertyScript>("HairPropertyScript");
}

}  // namespace salon
