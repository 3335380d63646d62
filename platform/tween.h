// Tweens: short code-driven animations of transforms, colours and values, with easing and loops.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/engine.h"
#include "platform/math.h"

namespace engine {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutBack, InOutSine, OutBounce };
// Restart jumps back to the start; Yoyo plays back and forth; Incremental moves on by the change
// of the previous loop.
enum class LoopType { Restart, Yoyo, Incremental };

// Eased progress for linear progress t in [0, 1] (0 at 0 and 1 at 1 for every curve).
float ease(Ease e, float t);

struct TweenPool;
struct TweenRecord;

// Handle to a running tween. Copies refer to the same tween; a default or ended handle is invalid
// and its calls do nothing.
class Tween {
 public:
  Tween() = default;
  // Sets the easing curve.
  Tween& set_ease(Ease e);
  // Plays `n` times in all (-1: forever); with Yoyo each direction counts as one.
  Tween& set_loops(int n, LoopType type = LoopType::Restart);
  // Waits `seconds` before the first loop (the start value is read when it ends).
  Tween& set_delay(float seconds);
  // Advances with real time, so it keeps going while the time scale is 0.
  Tween& set_unscaled(bool on = true);
  // Runs `fn` in the animate step after the tween has reached its end.
  Tween& on_complete(std::function<void()> fn);
  // Stops the tween; with `complete` its end value is applied now and on_complete runs in the next
  // animate step.
  void kill(bool complete = false);
  // Whether the tween still exists (running or waiting for its delay) and its target is alive.
  bool is_active() const;
  // Whether it is active and past its delay.
  bool is_playing() const;

 private:
  friend struct TweenPool;
  TweenRecord* record() const;
  std::weak_ptr<TweenPool> pool_;
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
};

// Advances tweens in the animate step with scaled time (or real time for unscaled ones).
class TweenSystem : public Subsystem {
 public:
  explicit TweenSystem(World& w);
  ~TweenSystem() override;
  void on_animate() override;
  // Number of tweens alive (running, delayed or waiting to report completion).
  std::size_t size() const;
  // The tween storage the handles refer to (used by the tween_* functions).
  TweenPool& pool() const { return *pool_; }

 private:
  World& world_;
  std::shared_ptr<TweenPool> pool_;
};

// Moves `target` to the world position `world_target` over `seconds`.
Tween tween_move(GameObject* target, Vec3 world_target, float seconds);
// Moves `target` to the local position `local_target` over `seconds`.
Tween tween_move_local(GameObject* target, Vec3 local_target, float seconds);
// Turns `target` to the local Euler angles `euler_target` (degrees) over `seconds`.
Tween tween_rotate(GameObject* target, Vec3 euler_target, float seconds);
// Scales `target` to the local scale `target_scale` over `seconds`.
Tween tween_scale(GameObject* target, Vec3 target_scale, float seconds);
// Fades the bound "color" field of `c` (SpriteRenderer, Image, ...) to `alpha` over `seconds`.
Tween tween_fade(Component* c, float alpha, float seconds);
// Calls `setter` with values from `from` to `to` over `seconds`; it ends with `owner` when one is
// given (the current world runs it otherwise).
Tween tween_value(float from, float to, float seconds, std::function<void(float)> setter,
                  GameObject* owner = nullptr);
// Slow ambient motion (breathing, the hair's sway) moves in steps of 1/kAmbientSteps s of the
// world's scaled clock, all of it in the same frames: the frames between show it unchanged, so a
// frame drawn again only where it changed draws none of it. A step is too small to read as a jump.
constexpr double kAmbientSteps = 20;
// The step of the world's clock at `scaled_seconds`.
// (The allowance keeps a clock summed from frame times on the step it has just reached.)
inline long long ambient_step(double scaled_seconds) {
  return static_cast<long long>(std::floor(scaled_seconds * kAmbientSteps + 1e-6));
}

// Kills every tween that animates `target` (or is owned by it), without completing them; returns
// how many.
int kill_tweens(GameObject* target);

}  // namespace engine
