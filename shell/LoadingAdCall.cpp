/*
 * Runs the ads and the drip animation of the loading panel, driven by the panel being enabled and
 * disabled. Enabling starts a routine that asks the game manager for an interstitial, or the ads
 * manager for the rectangle when none can be requested; disabling takes the rectangle down.
 * Meanwhile drops are cloned as children of the shower, their UI images follow their bodies, and
 * the container turns tagged drops entering its trigger into steps of the fill bar. The ad helpers
 * do nothing when the singleton they need is absent.
 */
#include "shell/LoadingAdCall.h"

#include "ads/AdsManager.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "shell/GameManager.h"

namespace {

bool fixed_interstitial() {
  return GameManager::_instance && GameManager::_instance->pakkaAdd;
}

bool interstitial_ready() {
  return AdsManager::Instance && AdsManager::Instance->HasInterstitial();
}

void request_interstitial(int index) {
  if (GameManager::_instance)
    GameManager::_instance->ShowInterStatialAds(index, engine::world().scene_name(), nullptr, 0);
}

void show_mrec() {
  if (AdsManager::Instance) AdsManager::Instance->ShowMREC();
}

void hide_mrec() {
  if (AdsManager::Instance) AdsManager::Instance->HideMREC();
  if (GameManager::_instance) GameManager::_instance->HideMrec();
}

}  // namespace

void loading_adCall::on_enable() {
  engine::start_routine(*this, AdRoutine());
}

engine::Routine loading_adCall::AdRoutine() {
  // The flag is tested first, so with `pakkaAdd` set the request goes out with index 0 even when
  // no interstitial is ready; index 1 is used only for a ready one.
  if (fixed_interstitial())
    request_interstitial(0);
  else if (interstitial_ready())
    request_interstitial(1);
  else
    show_mrec();
  co_await engine::wait(0.2);
}

void loading_adCall::on_disable() {
  hide_mrec();
}

void loading_adCallOnLoading::on_enable() {
  engine::start_routine(*this, AdRoutine());
}

engine::Routine loading_adCallOnLoading::AdRoutine() {
  if (fixed_interstitial()) {
    request_interstitial(0);
  } else if (interstitial_ready()) {
    request_interstitial(1);
  } else {
    show_mrec();
    // The rectangle has just been requested, so the wait and the second request below are skipped.
    co_return;
  }
  // Hiding the panel during this wait stops the routine: no rectangle after the panel has gone.
  co_await engine::wait(0.5);
  show_mrec();
}

void loading_adCallOnLoading::on_disable() {
  hide_mrec();
}

void LoadingShowerDrops::on_enable() {
  engine::start_routine(*this, DropLoop());
}

engine::Routine LoadingShowerDrops::DropLoop() {
  for (;;) {
    // A Time of zero or less falls back to 0.05 s, about 20 drops a second. The wait stands first
    // in the loop so that the `continue` for an empty Drop comes back to it instead of spinning.
    co_await engine::wait(Time > 0 ? Time : 0.05f);
    engine::GameObject* original = Drop.get();
    if (!original) continue;
    // The copy must be a child of this object, since `late_update` finds the drops among the
    // children.
    engine::GameObject* drop = game_object().world().clone(*original, &game_object());
    drop->transform.set_position(transform().position());
    drop->transform.set_euler_angles(transform().euler_angles());
    // Switched on explicitly, so Drop itself may be kept inactive as a template.
    drop->set_active(true);
  }
}

void LoadingShowerDrops::late_update() {
  engine::Vec3 origin = transform().position();
  for (engine::GameObject* drop : game_object().children()) {
    auto* rt = drop->get_component<engine::RectTransform>();
    if (!rt) continue;
    // The offset is taken from the shower: a body 0.5 units right of it and 2 units below gets the
    // anchored position (50, 200).
    engine::Vec3 p = drop->transform.position();
    // World y grows upward, reference pixels downward.
    rt->anchored_position = {(p.x - origin.x) * 100.0f, -(p.y - origin.y) * 100.0f};
  }
}

void LoadingShowerDrops::bind(engine::ClassBuilder<LoadingShowerDrops>& b) {
  b.field("Drop", &LoadingShowerDrops::Drop).field("Time", &LoadingShowerDrops::Time);
}

void LoadingDrop::on_trigger_enter(engine::Collider2D& other) {
  engine::GameObject& drop = other.game_object();
  // A drop already waiting to be destroyed is passed over, so it cannot raise the bar twice.
  if (drop.tag != "drop" || drop.destroy_pending()) return;
  // From empty, twelve drops bring the bar to 0.96 and the thirteenth carries it past 1.
  if (auto* fill = LoadingFill.get()) fill->set_fill_amount(fill->fill_amount() + 0.08f);
  game_object().world().destroy(&drop);
}

// Empties the bar so that the next showing of the panel starts from zero.
void LoadingDrop::on_disable() {
  if (auto* fill = LoadingFill.get()) fill->set_fill_amount(0);
}

void LoadingDrop::bind(engine::ClassBuilder<LoadingDrop>& b) {
  b.field("LoadingFill", &LoadingDrop::LoadingFill);
}
