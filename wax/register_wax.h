// Registers the behaviours of this folder with the engine's binding registry.
#pragma once

namespace salon {
void register_wax_classes();
}
