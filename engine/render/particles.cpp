/*
 * Emits, ages and moves 2D particles. Each system registers with the world's simulator when
 * enabled and leaves it when disabled or destroyed; the simulator then steps every registered
 * system once per animate pass with the frame's delta time. A step ages and moves live particles,
 * drops expired ones, and only then emits new ones from the continuous rate and the looping burst.
 * Spawn values come from ranges that load from JSON as one number or a pair.
 */
#include <algorithm>
#include <cmath>

#include "engine/render/render_internal.h"
#include "platform/bind.h"

namespace engine {

bool FieldTraits<FloatRange>::set(FloatRange& m, const nlohmann::json& j, LoadContext& ctx) {
  double v;
  // A lone number such as 3 becomes {3, 3}, which pick() returns without a random draw. On failure
  // m keeps its previous value.
  if (detail::json_number(j, v)) {
    m = {float(v), float(v)};
    return true;
  }
  float p[2];
  if (!detail::json_vec(j, p, 2)) return ctx.fail("expected a number or [min, max]"), false;
  m = {p[0], p[1]};
  return true;
}

namespace {
float pick(World& w, FloatRange r) {
  // Equal bounds draw nothing from the generator, so fixed values do not shift later draws.
  return r.max == r.min ? r.min : w.random_range(std::min(r.min, r.max), std::max(r.min, r.max));
}
}  // namespace

void ParticleSystem::play() {
  playing_ = true;
  cycle_time_ = 0;
  emit_debt_ = 0;
  emit(burst_count);
}

void ParticleSystem::stop() {
  playing_ = false;
}

void ParticleSystem::clear() {
  particles_.clear();
}

void ParticleSystem::emit(int n) {
  if (n <= 0) return;
  World& w = game_object().world();
  // Origin and direction are taken in world space at spawn time, so moving the transform later
  // does not drag along particles already emitted.
  Affine m = transform().world_matrix();
  Vec2 origin = m.apply({0, 0});
  Vec2 up = m.apply_vector({0, 1});
  // If the transform collapses the up axis to almost zero length, its angle is meaningless, so
  // straight up (90 degrees) is used.
  float base = up.length() > 1e-6f ? std::atan2(up.y, up.x) : 3.14159265f * 0.5f;
  for (int i = 0; i < n && int(particles_.size()) < max_particles; ++i) {
    Particle p;
    p.position = origin;
    // The cone is centred on the up axis: a spread_angle of 30 gives offsets from -15 to 15
    // degrees.
    float spread = std::clamp(spread_angle, 0.0f, 360.0f) * 0.5f;
    float a = base + (spread > 0 ? w.random_range(-spread, spread) : 0.0f) * kDegToRad;
    float speed = pick(w, start_speed);
    p.velocity = {std::cos(a) * speed, std::sin(a) * speed};
    // The positive floor keeps the division by lifetime in color_of() defined.
    p.lifetime = std::max(1e-3f, pick(w, start_lifetime));
    p.size = std::max(0.0f, pick(w, start_size));
    particles_.push_back(p);
  }
}

Color ParticleSystem::color_of(const Particle& p) const {
  float t = clamp01(p.age / p.lifetime);
  return {lerp(start_color.r, end_color.r, t), lerp(start_color.g, end_color.g, t),
          lerp(start_color.b, end_color.b, t), lerp(start_color.a, end_color.a, t)};
}

void ParticleSystem::simulate(float dt) {
  if (dt <= 0) return;
  for (auto& p : particles_) {
    p.age += dt;
    p.velocity = p.velocity + gravity * dt;
    p.position = p.position + p.velocity * dt;
  }
  // Expired particles go before emission so their slots count as free under max_particles.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  // A stopped system still ages and moves its remaining particles; it just emits no more.
  if (!playing_) return;
  cycle_time_ += dt;
  emit_debt_ += std::max(0.0f, emission_rate) * dt;
  // Fractions carry over between steps: at rate 10 and dt 0.016 the debt grows by 0.16, so the
  // seventh step reaches 1.12, emits one and keeps 0.12.
  int n = int(emit_debt_);
  emit_debt_ -= float(n);
  emit(n);
  if (duration > 0 && cycle_time_ >= duration) {
    if (looping) {
      // Keeping the remainder preserves loop timing: a duration of 2 reached at 2.1 restarts at
      // 0.1.
      cycle_time_ = std::fmod(cycle_time_, duration);
      emit(burst_count);
    } else {
      playing_ = false;
    }
  }
}

void ParticleSystem::start() {
  // Skipped when already playing, since play() would reset the cycle and fire a second burst.
  if (play_on_awake && !playing_) play();
}

void ParticleSystem::on_enable() {
  if (auto* s = game_object().world().subsystem<ParticleSimulator>()) s->add(this);
}

void ParticleSystem::on_disable() {
  if (auto* s = game_object().world().subsystem<ParticleSimulator>()) s->remove(this);
}

void ParticleSystem::on_destroy() {
  on_disable();
}

void ParticleSystem::bind(ClassBuilder<ParticleSystem>& b) {
  b.field("sprite", &ParticleSystem::sprite)
      .field("duration", &ParticleSystem::duration)
      .field("looping", &ParticleSystem::looping)
      .field("play_on_awake", &ParticleSystem::play_on_awake)
      .field("emission_rate", &ParticleSystem::emission_rate)
      .field("burst_count", &ParticleSystem::burst_count)
      .field("start_lifetime", &ParticleSystem::start_lifetime)
      .field("start_speed", &ParticleSystem::start_speed)
      .field("start_size", &ParticleSystem::start_size)
      .field("start_color", &ParticleSystem::start_color)
      .field("end_color", &ParticleSystem::end_color)
      .field("gravity", &ParticleSystem::gravity)
      .field("spread_angle", &ParticleSystem::spread_angle)
      .field("max_particles", &ParticleSystem::max_particles)
      .field("sorting_layer", &ParticleSystem::sorting_layer)
      .field("sorting_order", &ParticleSystem::sorting_order)
      .property("particle_count",
                [](const ParticleSystem& p) { return Value::of(double(p.particle_count())); })
      .property("is_playing", [](const ParticleSystem& p) { return Value::of(p.is_playing()); })
      .method("Play", &ParticleSystem::play)
      .method("Stop", &ParticleSystem::stop)
      .method("Clear", &ParticleSystem::clear)
      .method("Emit", &ParticleSystem::emit);
}

// ---------------------------------------------------------------------------

ParticleSimulator::ParticleSimulator(World& w) : world_(w) {
  // Picks up systems that were enabled before the simulator existed and so found none to join.
  for (auto* p : w.find_all<ParticleSystem>()) add(p);
}

void ParticleSimulator::on_animate() {
  float dt = float(world_.time().delta);
  for (auto* p : systems_) p->simulate(dt);
}

void ParticleSimulator::add(ParticleSystem* p) {
  // A duplicate entry would step the system twice per frame.
  if (std::find(systems_.begin(), systems_.end(), p) == systems_.end()) systems_.push_back(p);
}

void ParticleSimulator::remove(ParticleSystem* p) {
  // Removing an absent pointer does nothing, so disabling and then destroying a system is
  // harmless.
  std::erase(systems_, p);
}

}  // namespace engine
