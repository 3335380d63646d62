/*
 * Tests each pointer press against a rectangle fixed once in awake, and hands those that fall
 * inside to Press, which counts them. The count lives in the component, so it starts from zero
 * with each new object.
 */
#include "ads/MonetizationDebugger.h"

#include "ads/AdConstants.h"
#include "platform/bind.h"
#include "platform/engine.h"

void MonetizationDebugger::awake() {
  engine::World& w = game_object().world();
  float W = static_cast<float>(w.screen_width());
  float H = static_cast<float>(w.screen_height());
  // With the default 0.2 and 0.25, a 1000 by 800 screen gives a corner at 800, 600 and a size of
  // 200 by 200.
  bottomRight = {(1 - width) * W, (1 - height) * H, width * W, height * H};
}

void MonetizationDebugger::start() {
  game_object().world().destroy_after(&game_object(), 10);
}

void MonetizationDebugger::update() {
  // The switch is drawn fully transparent: it only has to notice presses in its corner.
  const engine::Input& in = engine::input();
  if (!in.pointer_down()) return;
  if (bottomRight.contains(in.pointer())) Press();
}

void MonetizationDebugger::Press() {
  logsCount++;
  // Acts on exactly the fifth press; a sixth only raises the count.
  if (logsCount != 5) return;
  AdConstants::EnableLogs();
  engine::set_debug_log_enabled(true);
}

void MonetizationDebugger::bind(engine::ClassBuilder<MonetizationDebugger>& b) {
  b.field("logsCount", &MonetizationDebugger::logsCount)
      .field("width", &MonetizationDebugger::width)
      .field("height", &MonetizationDebugger::height)
      .method("Press", &MonetizationDebugger::Press);
}
