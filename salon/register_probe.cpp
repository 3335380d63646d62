/*
 * Registers four components under names passed as text, so the registered names do not depend on
 * how the C++ classes are spelled.
 */
#include "platform/bind.h"
#include "salon/DrawLines.h"
#include "salon/bubbleRemover.h"
#include "salon/register_salon.h"
#include "salon/showertrigger.h"
#include "salon/triggertouch.h"

namespace salon {

void register_salon_probe_classes() {
  engine::register_class<triggertouch>("triggertouch");
  engine::register_class<bubbleRemover>("bubbleRemover");
  engine::register_class<showertrigger>("showertrigger");
  engine::register_class<DrawLines>("DrawLines");
}

}  // namespace salon
