// The state-machine Animator and the subsystem that advances the animation components.
#include "platform/log.h"

#include <algorithm>

#include "engine/anim/anim_internal.h"
#include "platform/bind.h"
#include "platform/tween.h"

namespace engine {

namespace {

// Every parameter type is stored as a double, so bools and triggers are tested against zero.
// Greater and Less are strict: a value of 2 against a threshold of 2 satisfies neither.
bool condition_holds(const AnimatorCondition& c, double v) {
  switch (c.mode) {
    case ConditionMode::If:
    case ConditionMode::Trigger:
      return v != 0;
    case ConditionMode::IfNot:
      return v == 0;
    case ConditionMode::Greater:
      return v > c.threshold;
    case ConditionMode::Less:
      return v < c.threshold;
    case ConditionMode::Equals:
      return v == c.threshold;
    case ConditionMode::NotEqual:
      return v != c.threshold;
  }
  return false;
}
}  // namespace

Animator::Animator() = default;
Animator::~Animator() = default;

void Animator::bind(ClassBuilder<Animator>& b) {
  b.field("controller", &Animator::controller)
      .field("speed", &Animator::speed)
      .property("state", [](const Animator& a) { return Value::of(a.current_state_name()); })
      .method("SetBoolTrue", &Animator::set_bool_true)
      .method("SetBoolFalse", &Animator::set_bool_false)
      .method("SetTrigger", &Animator::set_trigger)
      .method("ResetTrigger", &Animator::reset_trigger)
      .method("Play", static_cast<void (Animator::*)(const std::string&)>(&Animator::play))
      .method("Rebind", &Animator::rebind);
}

// An Animator enabled before the world has its AnimationSystem is picked up by that system's
// constructor, which also sets system_.
void Animator::on_enable() {
  system_ = game_object().world().subsystem<AnimationSystem>();
  if (system_)
    system_->add(this);
  else
    spdlog::warn("Animator on {}: the world has no AnimationSystem, nothing will play",
                 game_object().path());
}

void Animator::on_disable() {
  if (system_) system_->remove(this);
}

// Removing twice does no harm, because remove_from ignores a pointer that is not listed. The
// system keeps raw pointers, so this one must be gone before the component is.
void Animator::on_destroy() {
  if (system_) system_->remove(this);
  system_ = nullptr;
}

// Takes on a newly assigned controller: fresh parameters, the default state, targets to resolve.
// Bindings are only dropped in evaluate, since this can run inside an event of one of them.
void Animator::adopt() {
  // Setters and play call this first. Otherwise a parameter set right after assigning a controller
  // would be wiped by the assign below when the next evaluate adopts it.
  if (controller == adopted_) return;
  adopted_ = controller;
  // params_ runs parallel to the controller's parameter list, so one index serves both.
  params_.assign(adopted_ ? adopted_->parameters.size() : 0, 0.0);
  state_ = adopted_ ? adopted_->default_state : -1;
  state_time_ = 0;
  pending_entry_ = adopted_ != nullptr;
  targets_dirty_ = true;
}

// Returns the index into params_, or -1 after logging why. The getters are const and cannot adopt,
// so between assigning a controller and adopting it this returns -1 without a warning and they
// report false or 0.
int Animator::param(const std::string& name, ParameterType type, const char* what) const {
  const AnimatorController* ctl = controller == adopted_ ? adopted_.get() : nullptr;
  if (!ctl) {
    if (!controller)
      spdlog::warn("Animator on {}: {}(\"{}\") without a controller", game_object().path(), what,
                   name);
    return -1;
  }
  int i = ctl->parameter_index(name);
  if (i < 0) {
    spdlog::warn("Animator on {}: {}: controller \"{}\" has no parameter \"{}\"",
                 game_object().path(), what, ctl->id, name);
    return -1;
  }
  ParameterType have = ctl->parameters[i].type;
  // A trigger is a bool that transitions clear, so bool calls may read and write it.
  bool fits = have == type || (type == ParameterType::Bool && have == ParameterType::Trigger);
  // The reverse does not fit: set_trigger on a Bool parameter is refused.
  if (!fits) {
    spdlog::warn("Animator on {}: {}: parameter \"{}\" is of another type", game_object().path(),
                 what, name);
    return -1;
  }
  return i;
}

void Animator::set_bool(const std::string& name, bool value) {
  adopt();
  if (int i = param(name, ParameterType::Bool, "set_bool"); i >= 0) params_[i] = value;
}

bool Animator::get_bool(const std::string& name) const {
  int i = param(name, ParameterType::Bool, "get_bool");
  return i >= 0 && params_[i] != 0;
}

// The trigger stays set across steps until a transition that tests it is taken or reset_trigger
// clears it.
void Animator::set_trigger(const std::string& name) {
  adopt();
  if (int i = param(name, ParameterType::Trigger, "set_trigger"); i >= 0) params_[i] = 1;
}

void Animator::reset_trigger(const std::string& name) {
  adopt();
  if (int i = param(name, ParameterType::Trigger, "reset_trigger"); i >= 0) params_[i] = 0;
}

void Animator::set_integer(const std::string& name, int value) {
  adopt();
  if (int i = param(name, ParameterType::Int, "set_integer"); i >= 0) params_[i] = value;
}

int Animator::get_integer(const std::string& name) const {
  int i = param(name, ParameterType::Int, "get_integer");
  return i >= 0 ? int(params_[i]) : 0;
}

void Animator::set_float(const std::string& name, float value) {
  adopt();
  if (int i = param(name, ParameterType::Float, "set_float"); i >= 0) params_[i] = value;
}

float Animator::get_float(const std::string& name) const {
  int i = param(name, ParameterType::Float, "get_float");
  return i >= 0 ? float(params_[i]) : 0.f;
}

void Animator::play(const std::string& state) {
  play(state, 0.f);
}

// Only records the target state; the pose and the start events follow in the next evaluate.
// Playing the current state restarts it, and an unknown name leaves everything as it was.
void Animator::play(const std::string& state, float normalized) {
  adopt();
  if (!adopted_) {
    spdlog::warn("Animator on {}: play(\"{}\") without a controller", game_object().path(), state);
    return;
  }
  int i = adopted_->state_index(state);
  if (i < 0) {
    spdlog::warn("Animator on {}: controller \"{}\" has no state \"{}\"", game_object().path(),
                 adopted_->id, state);
    return;
  }
  state_ = i;
  // state_length reads state_, so state_ has to be switched first. A normalized time of 0.5 in a 2
  // second clip starts at 1.0; a state without a clip starts at 0.
  state_time_ = double(normalized) * state_length();
  pending_entry_ = true;
}

// Looks the curve targets up again and returns to the default state. Parameters keep their values
// unless adopt has just taken on a new controller.
void Animator::rebind() {
  adopt();
  targets_dirty_ = true;
  if (!adopted_) return;
  state_ = adopted_->default_state;
  state_time_ = 0;
  pending_entry_ = true;
}

bool Animator::is_in_state(const std::string& name) const {
  return !name.empty() && current_state_name() == name;
}

// Before a new controller is adopted this already names its default state, the one adopt will
// select.
std::string Animator::current_state_name() const {
  if (controller != adopted_)
    return controller ? controller->states[controller->default_state].name : "";
  if (!adopted_ || state_ < 0) return "";
  return adopted_->states[state_].name;
}

double Animator::state_length() const {
  if (!adopted_ || state_ < 0) return 0;
  const auto& clip = adopted_->states[state_].clip;
  return clip ? clip->length : 0;
}

// The result is not wrapped: 5 seconds into a looping 2 second clip gives 2.5, so an exit time
// above 1 waits for several loops.
float Animator::normalized_time() const {
  if (controller != adopted_ || !adopted_ || state_ < 0) return 0;
  double len = state_length();
  // A state without a clip (or with an empty one) has nothing left to show once entered.
  if (len <= 0) return pending_entry_ ? 0.f : 1.f;
  return float(state_time_ / len);
}

void Animator::resolve_targets() {
  targets_dirty_ = false;
  bindings_.clear();
  if (!adopted_) return;
  for (const AnimatorState& st : adopted_->states) {
    if (!st.clip) {
      // The empty slot keeps the index in bindings_ equal to the state index.
      bindings_.push_back(nullptr);
      continue;
    }
    auto b = std::make_unique<ClipBinding>();
    b->bind(game_object(), st.clip, "Animator");
    bindings_.push_back(std::move(b));
  }
}

// Shows the current state from state_time_ without advancing it, then fires the events lying
// exactly on that time, which a later advance leaves out.
void Animator::enter() {
  if (targets_dirty_) {
    // The controller changed under us (from an event): show the state once targets resolve.
    pending_entry_ = true;
    return;
  }
  // Cleared before the events run, so that a play called from one of them can set it again and is
  // not lost.
  pending_entry_ = false;
  ClipBinding* b =
      state_ >= 0 && state_ < int(bindings_.size()) ? bindings_[state_].get() : nullptr;
  if (!b) return;
  // Another state may have moved the same targets since this binding last wrote, so its remembered
  // values cannot be used to skip writes.
  b->invalidate();
  b->apply(b->clip->local_time(state_time_));
  posed_step_ = ambient_step(game_object().world().time().time);
  b->fire_events_at(state_time_);
}

// state_time_ keeps growing across loops, or shrinks with a negative speed. Only the pose uses the
// wrapped time; events need the unwrapped span to see how many loops were passed.
void Animator::advance(double d) {
  double p = state_time_;
  state_time_ += d;
  ClipBinding* b =
      state_ >= 0 && state_ < int(bindings_.size()) ? bindings_[state_].get() : nullptr;
  if (!b) return;
  const long long step = ambient_step(game_object().world().time().time);
  // An ambient clip is posed again only when the ambient step changes, but its events are still
  // checked on every advance.
  if (!b->clip->ambient || step != posed_step_) {
    b->apply(b->clip->local_time(state_time_));
    posed_step_ = step;
  }
  b->fire_events(p, state_time_);
}

// Transitions are tried in list order and the first that fits wins, so at most one is taken per
// call.
bool Animator::take_transition() {
  // Keeps the transition list alive while enter runs events that may adopt another controller.
  std::shared_ptr<AnimatorController> ctl = adopted_;
  double nt = normalized_time();
  for (const AnimatorTransition& t : ctl->transitions) {
    if (t.from != -1 && t.from != state_) continue;
    // A transition into the current state counts only if it starts from any state (-1) and has a
    // trigger. Taking it clears the trigger, so the state restarts once; a plain condition that
    // stays true would restart it every step.
    if (t.to == state_ && !(t.from == -1 && t.has_trigger(ctl->parameters))) continue;
    // The tolerance lets a time of 0.9999995 pass an exit time of 1.
    if (t.exit_time && nt < *t.exit_time - kTimeEps) continue;
    // An empty condition list holds, leaving the exit time, if there is one, as the only gate.
    bool ok = std::all_of(
        t.conditions.begin(), t.conditions.end(),
        [&](const AnimatorCondition& c) { return condition_holds(c, params_[c.parameter]); });
    if (!ok) continue;
    // Only triggers tested by the taken transition are used up; others stay set for later steps.
    for (const AnimatorCondition& c : t.conditions)
      if (ctl->parameters[c.parameter].type == ParameterType::Trigger) params_[c.parameter] = 0;
    state_ = t.to;
    // Time past the exit point is not carried over; the new state starts at 0.
    state_time_ = 0;
    enter();
    return true;
  }
  return false;
}

// Runs one step in a fixed order: adopt, resolve targets, enter or advance, then look for a
// transition. A step that enters a state shows its start and uses up dt without advancing.
// Otherwise the speeds multiply: dt 0.02 with speed 2 and state speed 0.5 advances 0.02.
void Animator::evaluate(double dt) {
  adopt();
  if (!adopted_ || state_ < 0) return;
  if (targets_dirty_) resolve_targets();
  if (pending_entry_)
    enter();
  else
    advance(dt * speed * adopted_->states[state_].speed);
  // Events may have switched state or controller; those show in the next step.
  if (!pending_entry_ && controller == adopted_ && adopted_) take_transition();
}

// ---------------------------------------------------------------------------

AnimationSystem::AnimationSystem(World& w) : world_(w) {
  // Components that were enabled before this system existed found no subsystem then, so they are
  // linked and listed here.
  for (Animator* a : w.find_all<Animator>()) {
    a->system_ = this;
    add(a);
  }
  for (LegacyAnimation* a : w.find_all<LegacyAnimation>()) {
    a->system_ = this;
    add(a);
  }
}

// Holes left by removals during a walk are not counted.
std::size_t AnimationSystem::size() const {
  return std::count_if(animators_.begin(), animators_.end(), [](auto* a) { return a; }) +
         std::count_if(players_.begin(), players_.end(), [](auto* a) { return a; });
}

namespace {
template <class T>
void add_to(std::vector<T*>& list, T* a) {
  if (a && std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
}
// While the list is walked, removal leaves a hole that is swept afterwards.
template <class T>
void remove_from(std::vector<T*>& list, T* a, bool iterating) {
  auto it = std::find(list.begin(), list.end(), a);
  if (it == list.end()) return;
  if (iterating)
    *it = nullptr;
  else
    list.erase(it);
}
template <class T>
void run_all(std::vector<T*>& list, double dt, const char* what) {
  // The count is fixed up front, so components appended to this list during the walk wait for the
  // next step. Indexing is used because an append may move the vector's storage.
  std::size_t n = list.size();
  for (std::size_t i = 0; i < n && i < list.size(); ++i) {
    T* a = list[i];
    if (!a || !a->is_active_and_enabled()) continue;
    // A standard exception from one component is logged and the walk goes on with the next.
    try {
      a->evaluate(dt);
    } catch (const std::exception& e) {
      spdlog::error("{} on {} failed: {}", what, a->game_object().path(), e.what());
    }
  }
}
}  // namespace

void AnimationSystem::add(Animator* a) {
  add_to(animators_, a);
}
void AnimationSystem::remove(Animator* a) {
  remove_from(animators_, a, iterating_);
}
void AnimationSystem::add(LegacyAnimation* a) {
  add_to(players_, a);
}
void AnimationSystem::remove(LegacyAnimation* a) {
  remove_from(players_, a, iterating_);
}

void AnimationSystem::on_animate() {
  double dt = world_.time().delta;
  if (dt <= 0) return;  // time scale 0: everything holds, including pending state entries
  // Covers both walks, because an event fired by an Animator may remove a LegacyAnimation and the
  // other way round. The holes are swept only after both are done.
  iterating_ = true;
  run_all(animators_, dt, "Animator");
  run_all(players_, dt, "Animation");
  iterating_ = false;
  std::erase(animators_, nullptr);
  std::erase(players_, nullptr);
}

}  // namespace engine
