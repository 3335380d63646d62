// Particle systems: sprites emitted from an object, moved by speed and gravity, coloured from a
// start to an end colour over their life, drawn with the world sprites at their sorting position.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/binding.h"
#include "platform/render.h"

namespace engine {

// A value drawn uniformly from [min, max] for each particle; JSON: a number or [min, max].
struct FloatRange {
  float min = 0, max = 0;
  bool operator==(const FloatRange&) const = default;
};

template <>
struct FieldTraits<FloatRange> {
  static bool set(FloatRange& m, const nlohmann::json& j, LoadContext& ctx);
  static Value get(const FloatRange& m) {
    Value r;
    r.kind = Value::Kind::List;
    r.list = {Value::of(double(m.min)), Value::of(double(m.max))};
    return r;
  }
  static void copy(FloatRange& d, const FloatRange& s, const RemapFn&) { d = s; }
};

// One live particle, in world space (it does not follow the emitter once emitted).
struct Particle {
  Vec2 position;
  Vec2 velocity;  // world units per second
  float age = 0;
  float lifetime = 1;
  float size = 0.2f;  // world units of the sprite's larger side
};

// Emits particles from its object's position along its up direction, within a cone.
class ParticleSystem : public Component {
 public:
  std::shared_ptr<Sprite> sprite;  // nullptr: a soft white dot
  float duration = 5;              // seconds of one emission cycle
  bool looping = true;             // cycles repeat until stop()
  bool play_on_awake = true;       // plays on its first frame
  float emission_rate = 10;        // particles per second while playing
  int burst_count = 0;             // particles emitted at the start of each cycle
  FloatRange start_lifetime{1, 1};
  FloatRange start_speed{1, 2};  // world units per second
  FloatRange start_size{0.2f, 0.2f};
  Color start_color;
  Color end_color{1, 1, 1, 0};  // reached at the end of a particle's life
  Vec2 gravity{0, 0};           // world units per second squared
  float spread_angle = 30;      // full angle of the emission cone, in degrees
  int max_particles = 1000;     // emission beyond this many live particles is dropped
  std::string sorting_layer = "Default";
  int sorting_order = 0;

  // Starts a new cycle (emitting the burst) and keeps emitting until stop() or its end.
  void play();
  // Stops emitting; live particles finish their life.
  void stop();
  // Removes every live particle.
  void clear();
  // Whether it is emitting (between play() and stop(), or the end of a non-looping cycle).
  bool is_playing() const { return playing_; }
  // Emits `n` particles now, playing or not.
  void emit(int n);
  // Number of live particles.
  int particle_count() const { return int(particles_.size()); }
  // The live particles, oldest first.
  const std::vector<Particle>& particles() const { return particles_; }
  // The colour of a particle at its current age.
  Color color_of(const Particle& p) const;
  // Advances emission and particles by `dt` seconds (the renderer does it each frame, scaled).
  void simulate(float dt);

  void start() override;
  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(ClassBuilder<ParticleSystem>& b);

 private:
  std::vector<Particle> particles_;
  bool playing_ = false;
  float cycle_time_ = 0;
  float emit_debt_ = 0;  // fractional particles owed by the emission rate
};

// Advances every enabled particle system once a frame by the scaled frame time. A FrameRenderer
// adds one to its world when the world has none; add one yourself to simulate without drawing.
class ParticleSimulator : public Subsystem {
 public:
  // Picks up the particle systems already enabled in `w`.
  explicit ParticleSimulator(World& w);
  void on_animate() override;
  // Starts simulating `p` (ParticleSystem::on_enable does it).
  void add(ParticleSystem* p);
  // Stops simulating `p` (ParticleSystem::on_disable does it).
  void remove(ParticleSystem* p);

 private:
  World& world_;
  std::vector<ParticleSystem*> systems_;
};

}  // namespace engine
