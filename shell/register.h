// Registers every game behaviour with the engine's binding registry.
#pragma once

namespace salon {
void register_game_classes();
}
