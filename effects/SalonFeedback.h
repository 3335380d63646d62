// What a child sees and hears while grooming: foam that piles up into clouds where the finger
// rubs, the shower's stream splashing where it lands, a sparkle burst with every finished tool and
// a small sparkle on each strand a tool changes. Pictures and particles only: nothing here changes
// what the tools do or count.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/signal.h"

// A handler on a signal of a scene controller (or any component), taken off again with its owner.
class ControllerListener {
 public:
  ControllerListener() = default;
  ControllerListener(const ControllerListener&) = delete;
  ControllerListener& operator=(const ControllerListener&) = delete;
  ~ControllerListener() { stop(); }

  // Listens to `signal`, a member of `owner`; nothing when `owner` is null. Stops listening first.
  template <class... Args>
  void listen(engine::Component* owner, engine::Signal<Args...>& signal,
              typename engine::Signal<Args...>::Handler handler) {
    stop();
    if (!owner) return;
    int id = signal.add(std::move(handler));
    controller_ = engine::Handle<engine::Component>(owner);
    remove_ = [&signal, id] { signal.remove(id); };
  }
  // Takes the handler off, unless its owner is gone and took the signal with it.
  void stop();

 private:
  engine::Handle<engine::Component> controller_;
  std::function<void()> remove_;
};

// The picture of one foam bubble, a child of the bubble. A bubble laid where others already lie is
// drawn somewhere inside a cloud around that spot whose area grows with their number, so foam
// under a still finger swells into a cloud instead of stacking up as one puff. The bubble itself,
// with its collider, stays where the shampoo laid it.
class FoamPuff : public engine::Component {
 public:
  std::vector<std::shared_ptr<engine::Sprite>> pictures;  // one is drawn per bubble
  float spread = 0.05f;      // cloud radius (world units) per square root of the bubbles near
  float max_spread = 0.55f;  // the widest the cloud grows
  float near = 0.3f;         // bubbles whose colliders reach this close to the spot count
  engine::FloatRange size{0.8f, 1.15f};  // the picture's scale, drawn per bubble
  float grow_time = 0.3f;                // seconds the picture takes to swell to its size

  void start() override;
  // Bubbles (objects tagged "bubbles", other than `self`) whose colliders reach within `radius`.
  static int bubbles_near(const engine::World& w, engine::Vec2 at, float radius,
                          const engine::GameObject* self);
  static void bind(engine::ClassBuilder<FoamPuff>& b);
};

// The shower's water, on the spray the shower head shows while it is pressed: jets along the
// spray's up axis that fall at least `min_reach` and then on to the first hair or scalp, and
// splash there. With nothing below, the water falls its whole length and does not splash.
class ShowerStream : public engine::Component {
 public:
  std::vector<engine::Handle<engine::ParticleSystem>> streams;   // the jets (none: its own)
  engine::Handle<engine::GameObject> splash;                     // put where the water lands
  std::vector<engine::Handle<engine::ParticleSystem>> splashes;  // play only while it lands
  float reach = 2.4f;                                            // the longest fall, world units
  float min_reach = 0.9f;  // water always falls this far before it can land
  float step = 0.1f;       // spacing of the points tested for hair along the stream

  void start() override;
  void update() override;
  void on_disable() override;
  // How far along the stream the water lands, and whether it lands on something.
  float landing(bool& landed) const;
  static void bind(engine::ClassBuilder<ShowerStream>& b);

 private:
  mutable std::vector<engine::Collider2D*> query_;  // reused query buffer
};

// The completion effect's extra layers: when the scene's controller reports that the completion
// effect played, these particle systems burst too, once however many strands completed in that
// frame.
class SparkleBurst : public engine::Component {
 public:
  std::vector<engine::Handle<engine::ParticleSystem>> layers;

  void start() override;
  void on_destroy() override;
  // Bursts so far.
  int bursts() const { return bursts_; }
  static void bind(engine::ClassBuilder<SparkleBurst>& b);

 private:
  void burst();
  ControllerListener listener_;
  std::int64_t frame_ = -1;
  int bursts_ = 0;
};

// A small sparkle on a strand where a tool has just dyed, cut, curled or straightened it.
class StrandSparkle : public engine::Component {
 public:
  engine::Handle<engine::ParticleSystem> sparkle;  // none: its own
  int per_strand = 3;                              // particles for one changed strand
  int per_frame = 24;  // most particles in one frame, however many strands change together

  void start() override;
  void on_destroy() override;
  static void bind(engine::ClassBuilder<StrandSparkle>& b);

 private:
  void sparkle_at(engine::Vec3 at);
  ControllerListener listener_;
  std::int64_t frame_ = -1;
  int emitted_ = 0;
};
