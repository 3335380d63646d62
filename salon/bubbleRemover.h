// A foam bubble laid by the shampoo: shrinks to nothing and removes itself when asked.
#pragma once
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/routine.h"

class bubbleRemover : public engine::Component {
 public:
  bool deleted = false;  // the shrink routine has started

  // The shrink routine: the caller starts it on itself. Shrinks the bubble over `time` seconds,
  // then takes it off the controller's bubble list and removes it.
  engine::Routine bubbledecrease(float time);

  static void bind(engine::ClassBuilder<bubbleRemover>& b);
};
