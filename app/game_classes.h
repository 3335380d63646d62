// Registers every behaviour of the game, folder by folder from the bottom of the game's folder
// graph up (analytics, ads, shell, then the salon, photo and effects folders).
#pragma once

namespace salon {
void register_game_classes();
}
