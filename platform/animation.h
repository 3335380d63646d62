// Keyframed animation: clips, the state-machine Animator, the legacy clip player (Animation) and
// the subsystem that advances them.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/binding.h"
#include "platform/engine.h"

namespace engine {

class AnimationSystem;
struct ClipBinding;

// ---- clips ----

// What a curve drives on its target object: "active", "position" (world), "local_position",
// "rotation" (local Euler degrees; a single number is z), "scale" (local), or a bound field
// "<Component>.<field>" set through the binding registry. [x, y] keys keep z.
enum class CurveTarget { Active, Position, LocalPosition, Rotation, Scale, Field };

// One key of a curve.
struct AnimationKey {
  float time = 0;
  std::shared_ptr<const nlohmann::json> value;  // as written (what stepped field curves set)
  float v[4] = {0, 0, 0, 0};                    // numeric components (interpolated curves)
};

// The keys of one animated property of one object.
struct AnimationCurve {
  std::string path;      // target object relative to the animated one ("" = itself)
  std::string property;  // as written: "position", "SpriteRenderer.color", ...
  CurveTarget target = CurveTarget::Field;
  std::string component, field;    // for Field targets: registered class name and field name
  bool step = false;               // holds each key's value until the next key
  int components = 0;              // numeric components per key; 0 when the values are not numeric
  std::vector<AnimationKey> keys;  // ascending times, at least one

  // Index of the key in force at time t: the last key at or before t (0 before the first key).
  int key_at(double t) const;
  // Writes the value at time t into out[0..components): linear between keys, held outside them.
  void sample(double t, float* out) const;
};

// A named call made when the playhead passes `time`.
struct AnimationEvent {
  float time = 0;
  std::string method;
  Value arg;
};

// A clip from content/animations/<name>.anim.json. Numbers, [x, y(, z)] vectors and colours
// ([r, g, b, a] or "#rrggbb[aa]") interpolate linearly unless the curve says "step"; booleans,
// other strings and asset ids always step.
struct AnimationClip : Asset {
  std::string name;  // the file stem: "idle" for animations/idle.anim.json
  float length = 0;  // seconds
  bool loop = false;
  // An ambient clip (a slow idle motion) poses its targets only in the world's ambient steps
  // (kAmbientSteps in platform/tween.h), with the rest of the ambient motion; its events still
  // fire when the playhead passes them.
  bool ambient = false;
  std::vector<AnimationCurve> curves;
  std::vector<AnimationEvent> events;  // ascending times within [0, length]

  // Builds a clip from its document; nullptr and an error starting with `id` when it is invalid.
  static std::shared_ptr<AnimationClip> parse(const nlohmann::json& doc, const std::string& id,
                                              std::string* error);
  // Clip time shown `t` seconds after the start: wrapped when looping, else clamped to the length.
  double local_time(double t) const;
};

// ---- controllers ----

enum class ParameterType { Bool, Trigger, Int, Float };

struct AnimatorParameter {
  std::string name;
  ParameterType type = ParameterType::Bool;
};

// How a condition compares its parameter: "if", "if_not" (or "ifnot"), "greater", "less",
// "equals", "not_equal" (or "notequal"), "trigger".
enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual, Trigger };

struct AnimatorCondition {
  int parameter = 0;  // index into AnimatorController::parameters
  ConditionMode mode = ConditionMode::If;
  double threshold = 0;
};

struct AnimatorState {
  std::string name;
  std::shared_ptr<AnimationClip> clip;  // may be empty: the state shows nothing and is over at once
  float speed = 1;
};

struct AnimatorTransition {
  int from = -1;  // state index, -1 for "any"
  int to = 0;
  std::vector<AnimatorCondition> conditions;
  std::optional<float> exit_time;  // normalized time the source state must have reached
  // Whether any condition is a trigger (only those may re-enter the current state from "any").
  bool has_trigger(const std::vector<AnimatorParameter>& params) const;
};

// A state machine from content/animations/<name>.controller.json.
struct AnimatorController : Asset {
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> transitions;  // checked in this order
  int default_state = 0;

  // Index of the parameter named `name`, or -1.
  int parameter_index(std::string_view name) const;
  // Index of the state named `name`, or -1.
  int state_index(std::string_view name) const;
  // Builds a controller from its document, loading its clips; nullptr and an error starting with
  // `id` when it is invalid.
  static std::shared_ptr<AnimatorController> parse(const nlohmann::json& doc, const std::string& id,
                                                   std::string* error);
};

// Loads a clip by content path ("animations/idle.anim.json") under the current world's content
// directory; cached until the file changes. nullptr with an error naming the file on failure.
std::shared_ptr<AnimationClip> load_animation_clip(const std::string& content_path,
                                                   std::string* error = nullptr);
// Loads a controller by content path, like load_animation_clip.
std::shared_ptr<AnimatorController> load_animator_controller(const std::string& content_path,
                                                             std::string* error = nullptr);

// ---- components ----

// Plays the states of a controller on its object and the objects below it. Entering a state
// shows its first pose in the same animate step; its time runs from the next one.
class Animator : public Component {
 public:
  std::shared_ptr<AnimatorController> controller;
  float speed = 1;

  Animator();
  ~Animator() override;

  // Sets a bool parameter (a warning when it is unknown or of another type).
  void set_bool(const std::string& name, bool value);
  // Reads a bool parameter (false when unknown).
  bool get_bool(const std::string& name) const;
  // Sets a trigger; it stays set until a transition uses it or reset_trigger.
  void set_trigger(const std::string& name);
  // Clears a trigger.
  void reset_trigger(const std::string& name);
  // Sets an int parameter.
  void set_integer(const std::string& name, int value);
  // Reads an int parameter (0 when unknown).
  int get_integer(const std::string& name) const;
  // Sets a float parameter.
  void set_float(const std::string& name, float value);
  // Reads a float parameter (0 when unknown).
  float get_float(const std::string& name) const;
  // Switches to `state` from its start (shown in the next animate step).
  void play(const std::string& state);
  // Switches to `state` at `normalized_time` (0 start, 1 end of its clip).
  void play(const std::string& state, float normalized_time);
  // Resolves the animated objects and fields again and goes back to the default state.
  void rebind();
  // Whether the current state is `name`.
  bool is_in_state(const std::string& name) const;
  // Name of the current state ("" without a controller).
  std::string current_state_name() const;
  // Time in the current state over its clip length; grows past 1 as a looping clip repeats.
  float normalized_time() const;

  // Advances by `dt` seconds of game time (the animation subsystem calls this).
  void evaluate(double dt);

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(ClassBuilder<Animator>& b);

 private:
  friend class AnimationSystem;
  void set_bool_true(const std::string& name) { set_bool(name, true); }
  void set_bool_false(const std::string& name) { set_bool(name, false); }
  int param(const std::string& name, ParameterType type, const char* what) const;
  void adopt();
  void resolve_targets();
  void enter();
  void advance(double d);
  bool take_transition();
  double state_length() const;

  std::shared_ptr<AnimatorController> adopted_;  // what params_ and state_ refer to
  std::vector<double> params_;
  int state_ = -1;
  double state_time_ = 0;      // seconds of clip time since the state began
  long long posed_step_ = -1;  // the ambient step an ambient clip last posed its targets in
  bool pending_entry_ = false;
  bool targets_dirty_ = true;
  std::vector<std::unique_ptr<ClipBinding>> bindings_;  // per state
  AnimationSystem* system_ = nullptr;
};

// Plays whole clips by name, one at a time (the component is registered as "Animation").
class LegacyAnimation : public Component {
 public:
  std::vector<std::shared_ptr<AnimationClip>> clips;
  bool play_automatically = true;       // plays `clip` whenever enabled with nothing playing
  std::shared_ptr<AnimationClip> clip;  // the default clip

  LegacyAnimation();
  ~LegacyAnimation() override;

  // Plays the default clip from its start; false when there is none.
  bool play();
  // Plays the clip named `name` (file stem) from its start; false (and a warning) when unknown.
  bool play(const std::string& name);
  // Stops playing; the objects keep the pose they have.
  void stop();
  // Whether a clip is playing (the clip named `name` when not empty). A clip that does not loop
  // stops after showing its end.
  bool is_playing(const std::string& name = "") const;

  // Advances by `dt` seconds of game time (the animation subsystem calls this).
  void evaluate(double dt);

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(ClassBuilder<LegacyAnimation>& b);

 private:
  friend class AnimationSystem;
  void start_clip(std::shared_ptr<AnimationClip> c);
  ClipBinding* binding_for(const std::shared_ptr<AnimationClip>& c);

  std::shared_ptr<AnimationClip> playing_;
  double time_ = 0;
  bool pending_entry_ = false;
  bool auto_pending_ = false;
  std::vector<std::unique_ptr<ClipBinding>> bindings_;  // one per clip played so far
  AnimationSystem* system_ = nullptr;
};

// Advances every enabled Animator and Animation in the animate step with scaled time (nothing
// moves while the time scale is 0).
class AnimationSystem : public Subsystem {
 public:
  // Also takes over the animators of `w` that are already enabled.
  explicit AnimationSystem(World& w);
  void on_animate() override;
  // Number of animators and legacy players currently registered.
  std::size_t size() const;

  // Registration, done by the components in on_enable / on_disable.
  void add(Animator* a);
  void remove(Animator* a);
  void add(LegacyAnimation* a);
  void remove(LegacyAnimation* a);

 private:
  World& world_;
  std::vector<Animator*> animators_;
  std::vector<LegacyAnimation*> players_;
  bool iterating_ = false;
};

// Registers Animator, Animation and the clip and controller asset loaders.
void register_anim_classes();

}  // namespace engine
