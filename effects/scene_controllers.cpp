/*
 * Builds a fresh snapshot of the active scene's controller on each call, choosing the source by
 * scene name: one scene is read by field name through the engine, the rest straight from the
 * HairControllManager instance. Without a world or a controller, found stays false.
 */
#include "effects/scene_controllers.h"

#include "platform/engine.h"
#include "salon/DrawLines.h"
#include "salon/HairControllManager.h"

namespace effects {

namespace {

bool read_bool(const engine::Component& c, const char* field) {
  engine::Value v = engine::read_field(c, field);
  return v.kind == engine::Value::Kind::Bool ? v.b : v.number != 0;
}

// A list shorter than three leaves the remaining components at their defaults; entries past the
// third are ignored.
engine::Vec3 read_vec3(const engine::Component& c, const char* field) {
  engine::Value v = engine::read_field(c, field);
  engine::Vec3 out;
  if (v.kind != engine::Value::Kind::List) return out;
  float* dst[3] = {&out.x, &out.y, &out.z};
  for (std::size_t i = 0; i < 3 && i < v.list.size(); ++i) *dst[i] = float(v.list[i].number);
  return out;
}

}  // namespace

ControllerView scene_controller() {
  ControllerView v;
  engine::World* w = engine::World::current_or_null();
  if (!w) return v;
  if (w->scene_name() == "WaxHair") {
    engine::Component* wax = DrawLines::wax_controller();
    // The salon instance is not tried as a fallback in this scene.
    if (!wax) return v;
    v.found = true;
    v.mouseisdown = read_bool(*wax, "mouseisdown");
    v.Photoshot = read_bool(*wax, "Photoshot");
    v.eyeposition = read_vec3(*wax, "eyeposition");
    return v;
  }
  HairControllManager* hc = HairControllManager::_instance;
  if (!hc) return v;
  v.found = true;
  v.mouseisdown = hc->mouseisdown;
  v.Photoshot = hc->Photoshot;
  v.eyeposition = hc->eyeposition;
  return v;
}

}  // namespace effects
