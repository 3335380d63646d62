// Registration of the salon's behaviours, one function per area; called from the game's registry.
#pragma once

namespace salon {
void register_salon_controller_classes();  // controller and strand
void register_salon_probe_classes();       // touch probe, foam, shower head, paint layer
void register_effects_classes();           // ambient behaviours
}  // namespace salon
