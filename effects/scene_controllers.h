// The state the ambient behaviours read from the scene's controller: the wax controller in the
// wax scene, the salon controller in the others.
#pragma once
#include "platform/binding.h"
#include "platform/math.h"

namespace effects {

struct ControllerView {
  bool found = false;  // a live controller exists
  bool mouseisdown = false;
  bool Photoshot = false;
  engine::Vec3 eyeposition;
};

// The controller of the active scene as the eyes see it.
ControllerView scene_controller();

}  // namespace effects
