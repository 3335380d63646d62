// How the head's description wants a strand to look at rest, laid out by the strand generator:
// the hairstyle it belongs to, the way the hair leaves the scalp, how much it gives to gravity,
// and what tells it from its neighbours. Read only by the strand's picture; the tools never
// see it.
#pragma once
#include <string>

#include "platform/binding.h"
#include "platform/object.h"

class StrandStyle : public engine::Component {
 public:
  // straight, wavy, curly, afro, bob, long, beard or fur.
  std::string style = "straight";
  // The direction the hair leaves the scalp at its root, as a rotation of the strand (degrees).
  float lie = 0;
  bool has_lie = false;  // false: the hair leaves the scalp the way the strand points
  // How far the lock gives to its weight by its end at rest, 0..1 (negative: the picture's own).
  float fall = -1;
  float width = 1;  // times the strand's own width
  float tint = 1;   // brightness, times the dye's colours (at most 1)

  static void bind(engine::ClassBuilder<StrandStyle>& b);
};
