/*
 * These components work independently: the engine calls their start, update, drag or enable hooks,
 * and they keep no state in common. Breathing and car spawning carry on after start through a
 * looping tween and a routine, while the particle aim is worked out afresh on each update. Scene
 * objects are reached through handles that are resolved and tested for null at the moment of use.
 * The drag tool also depends on the current SceneController and the ToolsSoundsManager instance.
 */
#include "effects/AmbientEffects.h"

#include <cmath>

#include "platform/bind.h"
#include "platform/tween.h"
#include "shell/SceneController.h"
#include "shell/ToolsSoundsManager.h"

void breathingeffects::start() {
  // The tween of the object's scale, set on the object in the ambient steps (and at each turn
  // of a breath, so it still reaches 1.02 and 1): between them the client's picture stays still.
  const engine::Vec3 from = transform().local_scale, to{1.02f, 1.02f, 1.02f};
  engine::tween_value(
      0, 1, 1.0f,
      [this, from, to](float f) {
        // The scale is written when a new ambient step begins or the direction flips; other frames
        // return early. Direction is judged against the last applied value: with shown_ at 0.4, an
        // f of 0.5 gives 1 and an f of 0.3 gives -1. Since dir_ starts at 0, the first movement
        // does not count as a turn.
        const long long step = engine::ambient_step(engine::time().time);
        const int dir = f > shown_ ? 1 : f < shown_ ? -1 : dir_;
        const bool turned = dir != dir_ && dir_ != 0;
        if (dir != 0) dir_ = dir;
        if (step == step_ && !turned) return;
        step_ = step;
        shown_ = f;
        transform().local_scale = from + (to - from) * f;
      },
      &game_object())
      .set_loops(-1, engine::LoopType::Yoyo);
}

// ---- BgCarSpanner ----

void BgCarSpanner::start() {
  spawn_car();
  // The routine waits before it spawns, so starting it here does not add a second car at once.
  engine::start_routine(*this, CarSpanDelay());
}

engine::GameObject* BgCarSpanner::spawn_car() {
  if (Cars.empty()) return nullptr;
  engine::World& w = game_object().world();
  // The upper bound is exclusive: three cars give index 0, 1 or 2. An empty handle in the list
  // just skips this spawn.
  engine::GameObject* car = Cars[w.random_range_int(0, int(Cars.size()))].get();
  if (!car) return nullptr;
  return w.clone(*car, nullptr, true);
}

engine::Routine BgCarSpanner::CarSpanDelay() {
  for (;;) {
    co_await engine::wait(game_object().world().random_range_int(3, 10));
    spawn_car();
  }
}

void BgCarSpanner::bind(engine::ClassBuilder<BgCarSpanner>& b) {
  b.field("Cars", &BgCarSpanner::Cars);
}

// ---- HairDryerParticals ----

void HairDryerParticals::update() {
  engine::GameObject* t = target.get();
  if (!t) return;
  engine::Vec3 from = transform().position(), to = t->transform.position();
  float dx = to.x - from.x, dy = to.y - from.y;
  // With both points at the same spot there is no direction, so the previous rotation stays.
  // Otherwise a target to the right gives 0 - 90 = -90 degrees, and one straight above gives 90 -
  // 90 = 0.
  if (dx == 0 && dy == 0) return;
  // The particles leave along the object's up axis, so up is turned toward the target.
  float z = std::atan2(dy, dx) * engine::kRadToDeg - 90.0f;
  engine::Vec3 e = transform().euler_angles();
  transform().set_euler_angles({e.x, e.y, z});
}

void HairDryerParticals::bind(engine::ClassBuilder<HairDryerParticals>& b) {
  b.field("target", &HairDryerParticals::target);
}

// ---- Moveandrotateontouch ----

void Moveandrotateontouch::on_ui_drag(const engine::PointerEvent&) {
  engine::debug_log("dragging");
  engine::World& w = game_object().world();
  engine::Vec3 p = transform().position();
  if (auto* physics = w.subsystem<engine::PhysicsWorld>())
    hit = physics->overlap_circle_first({p.x, p.y}, 0.05f);
  else
    hit.reset();
  // By now hit is refreshed even when nothing is pressed. Whether a sound plays depends on the
  // press and the controller's drag_sound, not on hit.
  SceneController* c = SceneController::current();
  if (!c || !c->pressed()) return;
  engine::debug_log("Hair");
  ToolsSoundsManager* s = ToolsSoundsManager::_instance;
  if (!s) return;
  const ToolsSoundsManager::Clip* clip = c->drag_sound();
  if (!clip) return;
  engine::AudioSource* one = s->OneShot.get();
  // Drag events repeat, so a sound still playing is left to finish rather than started again.
  if (one && one->is_playing()) return;
  s->OneshotSound(*clip);
}

void Moveandrotateontouch::bind(engine::ClassBuilder<Moveandrotateontouch>& b) {
  b.field("hit", &Moveandrotateontouch::hit);
}

// ---- DisableAnim ----

void DisableAnim::AnimOff() {
  if (engine::Animator* a = Anim.get()) a->set_enabled(false);
}

void DisableAnim::bind(engine::ClassBuilder<DisableAnim>& b) {
  b.field("Anim", &DisableAnim::Anim).method("AnimOff", &DisableAnim::AnimOff);
}

// ---- fixAspect ----

engine::Rect fixAspect::viewport_for(int screen_width, int screen_height) {
  if (screen_width <= 0 || screen_height <= 0) return {0, 0, 1, 1};
  float r = (float(screen_width) / float(screen_height)) / 0.5625f;
  // r compares the screen's shape with 9:16. A 1080x2400 screen gives 0.45 / 0.5625 = 0.8, so the
  // picture takes 0.8 of the height from y = 0.1. A 1536x2048 screen gives 1.333, so it takes 0.75
  // of the width from x = 0.125.
  if (r < 1) return {0, (1 - r) / 2, 1, r};
  return {(1 - 1 / r) / 2, 0, 1 / r, 1};
}

void fixAspect::start() {
  engine::Camera* cam = get_component<engine::Camera>();
  if (!cam) return;
  engine::World& w = game_object().world();
  cam->viewport = viewport_for(w.screen_width(), w.screen_height());
}

// ---- Object_destroyer ----

void Object_destroyer::start() {
  game_object().world().destroy_after(&game_object(), destroy_time);
}

void Object_destroyer::bind(engine::ClassBuilder<Object_destroyer>& b) {
  b.field("destroy_time", &Object_destroyer::destroy_time);
}

// ---- EventSystemEnabler ----

void EventSystemEnabler::on_enable() {
  engine::Component* mine = m_EventSystem.get();
  bool other_current = false;
  if (mine) {
    const std::type_info& kind = typeid(*mine);
    // A rival must have exactly the same dynamic type and be alive, enabled and not about to be
    // destroyed, so a system on its way out does not keep this one off.
    for (engine::Component* c : game_object().world().components())
      if (c != mine && typeid(*c) == kind && c->alive() && !c->game_object().destroy_pending() &&
          c->is_active_and_enabled()) {
        other_current = true;
        break;
      }
  }
  bool on = !other_current;
  if (mine) mine->set_enabled(on);
  if (engine::Component* m = m_InputModule.get()) m->set_enabled(on);
}

void EventSystemEnabler::bind(engine::ClassBuilder<EventSystemEnabler>& b) {
  b.field("m_EventSystem", &EventSystemEnabler::m_EventSystem)
      .field("m_InputModule", &EventSystemEnabler::m_InputModule);
}
