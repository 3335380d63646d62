// The mouse in the game's window as the one finger: window pixels map into the game's through
// the letterbox, and the bars around the game take no input.
#pragma once

#include "platform/engine.h"
#include "platform/render.h"

namespace app {

class WindowPointer {
 public:
  explicit WindowPointer(engine::Input& input) : input_(input) {}
  // The left button went down or up at a window pixel.
  void button(const engine::Letterbox& lb, engine::Vec2 window_px, bool down);
  // The mouse moved to a window pixel.
  void motion(const engine::Letterbox& lb, engine::Vec2 window_px);
  // Whether a press that began on the game is held.
  bool held() const { return held_; }

 private:
  engine::Input& input_;
  bool held_ = false;
};

}  // namespace app
