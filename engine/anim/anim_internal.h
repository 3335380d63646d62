// Shared by the animation players and tweens: resolved curve targets, field writes, events.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/animation.h"

namespace engine {

// Clip times are doubles summed from frame steps; this absorbs their rounding, so an event at
// 1.0 fires in the frame that reaches 0.1 * 10.
inline constexpr double kTimeEps = 1e-6;

// The LoadContext field setters get when animation writes a value at run time: references resolve
// against the animated object, deferred work runs at once, a failure is kept for one log line.
class AnimSetContext : public LoadContext {
 public:
  explicit AnimSetContext(GameObject* root) : root_(root) {}
  GameObject* resolve(std::string_view path) override;
  void defer(std::function<void()> fn) override { fn(); }
  void fail(const std::string& message) override {
    failed = true;
    error = message;
  }
  bool failed = false;
  std::string error;

 private:
  GameObject* root_;
};

// One curve with its target object (and component field) looked up once.
struct BoundCurve {
  const AnimationCurve* curve = nullptr;
  Handle<GameObject> object;
  Handle<Component> component;
  const FieldInfo* field = nullptr;
  nlohmann::json scratch;  // reused for numeric field writes, so writes do not allocate
  bool has_last = false;   // whether `last` / `last_key` hold what was written last
  float last[4] = {0, 0, 0, 0};
  int last_key = -1;
  bool reported = false;  // a failed write was logged already
};

// The targets of one clip resolved on one animated object.
struct ClipBinding {
  std::shared_ptr<AnimationClip> clip;
  Handle<GameObject> root;
  std::vector<BoundCurve> curves;
  bool warned_no_receiver = false;

  // Looks up the target of every curve below `root`; curves whose target is missing are logged
  // and skipped.
  void bind(GameObject& root, std::shared_ptr<AnimationClip> c, const char* who);
  // Forgets the last written values, so the next apply writes everything.
  void invalidate();
  // Writes the values at clip-local time `t`, skipping those equal to the last written ones.
  void apply(double t);
  // Calls the events the playhead passes moving from unwrapped clip time p to q.
  void fire_events(double p, double q);
  // Calls the events that lie exactly where the playhead starts (a state or clip just entered).
  void fire_events_at(double t);

 private:
  void call_events(const std::vector<const AnimationEvent*>& due);
};

// Appends the events a playhead passes moving from p to q (unwrapped clip seconds since the
// start, either direction, across loop wraps), in the order it meets them; p itself is not
// passed.
void collect_events(const AnimationClip& clip, double p, double q,
                    std::vector<const AnimationEvent*>& out);
// Appends the events at the clip time shown `t` seconds after the start.
void collect_events_at(const AnimationClip& clip, double t,
                       std::vector<const AnimationEvent*>& out);

// Calls `e` on every component of `obj` that binds its method; false when none does.
bool dispatch_event(GameObject& obj, const AnimationEvent& e);

}  // namespace engine
