/*
 * Registers seven salon components in one call, from the controller and strand to the strand's
 * style. No name is passed here, unlike register_salon_probe_classes, which gives text names for
 * four of the same classes.
 */
#include "salon/register_salon.h"

#include "platform/bind.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "salon/StrandStyle.h"
#include "salon/bubbleRemover.h"
#include "salon/showertrigger.h"
#include "salon/triggertouch.h"

namespace salon {

void register_salon_classes() {
  engine::register_class<HairControllManager>();
  engine::register_class<HairPropertyScript>();
  engine::register_class<triggertouch>();
  engine::register_class<bubbleRemover>();
  engine::register_class<showertrigger>();
  engine::register_class<DrawLines>();
  engine::register_class<StrandStyle>();
}

}  // namespace salon
