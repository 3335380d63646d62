#include "app/window_pointer.h"

namespace app {

void WindowPointer::button(const engine::Letterbox& lb, engine::Vec2 p, bool down) {
  if (down) {
    // A press on a bar is not a touch of the game.
    if (held_ || !lb.contains(p)) return;
    held_ = true;
    input_.feed_pointer(lb.to_game(p), true);
    return;
  }
  if (!held_) return;
  // A finger that slid off the game lets go at its edge.
  held_ = false;
  input_.feed_pointer(lb.to_game(p), false);
}

void WindowPointer::motion(const engine::Letterbox& lb, engine::Vec2 p) {
  // A held finger follows the mouse up to the game's edge; a hovering one only over the game.
  if (held_ || lb.contains(p)) input_.feed_pointer(lb.to_game(p), held_);
}

}  // namespace app
