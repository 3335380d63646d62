/*
 * Registers the wax scene's controller class with the engine.
 */
#include "wax/register_wax.h"

#include "platform/bind.h"
#include "wax/WaxControllManager.h"

namespace salon {

void register_wax_classes() {
  engine::register_class<WaxControllManager>();
}

}  // namespace salon
