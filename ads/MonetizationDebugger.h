// A hidden switch in the bottom-right corner of the first launches' splash: five presses turn
// the framework's logs on for this device. It removes itself after 10 s.
#pragma once
#include "platform/binding.h"
#include "platform/math.h"
#include "platform/object.h"

class MonetizationDebugger : public engine::Component {
 public:
  int logsCount = 0;
  float width = 0.2f;
  float height = 0.25f;
  engine::Rect bottomRight;
  engine::Color transparent{1, 1, 1, 0};

  void awake() override;
  void start() override;
  void update() override;
  // One press of the switch.
  void Press();
  static void bind(engine::ClassBuilder<MonetizationDebugger>& b);
};
