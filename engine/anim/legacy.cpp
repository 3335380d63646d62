// The legacy clip player ("Animation") and the registration of the animation classes.
#include "platform/log.h"

#include "engine/anim/anim_internal.h"
#include "platform/bind.h"

namespace engine {

// Plays one clip at a time on a game object and registers the loaders and classes of the animation
// module. The play methods only record which clip to run, through start_clip; the pose and the
// events come later, when evaluate is called with the time step. The component adds itself to the
// world's AnimationSystem while enabled and removes itself when disabled or destroyed. playing_,
// time_ and the two pending flags carry the state between these calls.
LegacyAnimation::LegacyAnimation() = default;
LegacyAnimation::~LegacyAnimation() = default;

void LegacyAnimation::bind(ClassBuilder<LegacyAnimation>& b) {
  b.field("clips", &LegacyAnimation::clips)
      .field("play_automatically", &LegacyAnimation::play_automatically)
      .field("clip", &LegacyAnimation::clip)
      .method("Play",
              static_cast<bool (LegacyAnimation::*)(const std::string&)>(&LegacyAnimation::play))
      .method("Stop", &LegacyAnimation::stop);
}

void LegacyAnimation::on_enable() {
  system_ = game_object().world().subsystem<AnimationSystem>();
  if (system_)
    system_->add(this);
  else
    spdlog::warn("Animation on {}: the world has no AnimationSystem, nothing will play",
                 game_object().path());
  // Decided in the first animate step: fields are set after the component is enabled.
  if (!playing_) auto_pending_ = true;
}

// playing_ and time_ stay untouched, so a clip interrupted by disabling goes on from the same time
// once enabled again.
void LegacyAnimation::on_disable() {
  if (system_) system_->remove(this);
}

void LegacyAnimation::on_destroy() {
  if (system_) system_->remove(this);
  system_ = nullptr;
}

bool LegacyAnimation::play() {
  if (!clip) {
    spdlog::warn("Animation on {}: play() without a default clip", game_object().path());
    return false;
  }
  start_clip(clip);
  return true;
}

// An empty name means the default clip. Otherwise the list is searched first, skipping null
// entries, and the default clip is tried last, so it can be played by name without being listed.
bool LegacyAnimation::play(const std::string& name) {
  if (name.empty()) return play();
  for (auto& c : clips)
    if (c && c->name == name) return start_clip(c), true;
  if (clip && clip->name == name) return start_clip(clip), true;
  spdlog::warn("Animation on {}: no clip named \"{}\"", game_object().path(), name);
  return false;
}

void LegacyAnimation::stop() {
  playing_.reset();
  pending_entry_ = false;
  // Also cancels an automatic start still waiting, so stop() before the first step keeps the
  // component silent.
  auto_pending_ = false;
}

bool LegacyAnimation::is_playing(const std::string& name) const {
  return playing_ && (name.empty() || playing_->name == name);
}

// Starting the clip that is already playing rewinds it. Clearing auto_pending_ keeps the automatic
// start from replacing an explicit choice.
void LegacyAnimation::start_clip(std::shared_ptr<AnimationClip> c) {
  playing_ = std::move(c);
  time_ = 0;
  pending_entry_ = true;
  auto_pending_ = false;
}

// Creates the binding on first use and keeps it for later plays of the same clip. The bindings are
// held by unique_ptr, so the returned pointer survives growth of the vector.
ClipBinding* LegacyAnimation::binding_for(const std::shared_ptr<AnimationClip>& c) {
  for (auto& b : bindings_)
    if (b->clip == c) return b.get();
  auto b = std::make_unique<ClipBinding>();
  b->bind(game_object(), c, "Animation");
  bindings_.push_back(std::move(b));
  return bindings_.back().get();
}

void LegacyAnimation::evaluate(double dt) {
  if (auto_pending_) {
    auto_pending_ = false;
    if (play_automatically && clip && !playing_) start_clip(clip);
  }
  if (!playing_) return;
  // This copy keeps the clip alive and identifiable while events run, since a handler may call
  // stop() or play() and change playing_.
  std::shared_ptr<AnimationClip> c = playing_;
  ClipBinding* b = binding_for(c);
  // The first step shows time 0 and fires the events there without using `dt`, so the opening pose
  // is not skipped. The following step covers 0 to `dt`.
  if (pending_entry_) {
    pending_entry_ = false;
    b->invalidate();
    b->apply(c->local_time(time_));
    b->fire_events_at(time_);
  } else {
    double p = time_;
    time_ += dt;
    b->apply(c->local_time(time_));
    b->fire_events(p, time_);
  }
  // An event may have started another clip; only the clip that just ran can end here.
  if (playing_ == c && !pending_entry_ && !c->loop && time_ >= c->length - 1e-6) playing_.reset();
}

// Both loaders accept only a string path; any other JSON value gives null and, when `error` is
// set, a message with the expected form.
void register_anim_classes() {
  register_asset_loader(typeid(AnimationClip),
                        [](const nlohmann::json& d, std::string* error) -> std::shared_ptr<Asset> {
                          if (!d.is_string()) {
                            if (error) *error = "expected a clip path (animations/x.anim.json)";
                            return nullptr;
                          }
                          return load_animation_clip(d.get<std::string>(), error);
                        });
  register_asset_loader(typeid(AnimatorController),
                        [](const nlohmann::json& d, std::string* error) -> std::shared_ptr<Asset> {
                          if (!d.is_string()) {
                            if (error)
                              *error = "expected a controller path (animations/x.controller.json)";
                            return nullptr;
                          }
                          return load_animator_controller(d.get<std::string>(), error);
                        });
  register_class<Animator>("Animator");
  register_class<LegacyAnimation>("Animation");
}

}  // namespace engine
