/*
 * Holds the splash until the privacy policy is accepted, then starts the ad networks and passes
 * control to the splash callback. SplashManager either goes straight through or puts up a panel
 * whose buttons lead back to Accept and VisitWebsite. The smaller components forward touches,
 * button presses and rewards to and from the same ads manager. That manager is reached through a
 * static pointer tested before use, so without one the ad calls are skipped. Callbacks handed to
 * buttons and ads capture a handle and look the component up again when they run.
 */
#include "ads/SplashManager.h"

#include "ads/AdConstants.h"
#include "ads/AdsManager.h"
#include "ads/MonetizationDebugger.h"
#include "ads/MonetizationLogger.h"
#include "platform/bind.h"
#include "ads/ResourcePath.h"
#include "platform/engine.h"

// ---- the gate
// ------------------------------------------------------------------------------------

void SplashManager::start() {
  // A policy already accepted needs no panel, and this path creates no debugger object either.
  if (AdConstants::PolicyAccepted()) {
    OnPolicyAccepted();
    return;
  }
  engine::World& world = game_object().world();
  engine::GameObject* panel = world.instantiate_prefab(prefab_name(resourcePath));
  if (!panel) {
    // Without its panel the gate cannot be answered; the game must not stop here.
    MonetizationLogger::LogError("The policy panel \"" + resourcePath + "\" does not load");
    // Continues without calling AcceptPolicy, so this path records no acceptance.
    OnPolicyAccepted();
    return;
  }
  PolicyPanel = panel;
  // A press that comes after this component is gone finds null in the handle and does nothing.
  engine::Handle<SplashManager> self(this);
  if (auto* p = panel->get_component_in_children<SplashPolicyPanel>(true))
    p->SetListeners(
        [self] {
          if (auto* s = self.get()) s->Accept();
        },
        [self] {
          if (auto* s = self.get()) s->VisitWebsite();
        });
  // Reached only when the panel has loaded, so the log switch exists only while the gate is being
  // asked.
  world.create("MonetizationDebugger")->add_component<MonetizationDebugger>();
}

// Starts the networks and the callback first, then records the acceptance that start tests, and
// hides the panel last. The panel is looked up through its handle because it may no longer exist
// by then.
void SplashManager::Accept() {
  OnPolicyAccepted();
  AdConstants::AcceptPolicy();
  if (auto* panel = PolicyPanel.get()) panel->set_active(false);
}

void SplashManager::VisitWebsite() {
  if (AdsManager::Instance) AdsManager::Instance->VisitPrivacyPolicy();
}

// The common exit of the gate, used by start when no answer is needed and by Accept when one was
// given. The callback runs even when there is no ads manager, so the splash can move on without
// ads.
void SplashManager::OnPolicyAccepted() {
  if (AdsManager* m = AdsManager::Instance) {
    // Set before the networks are initialised, so the choice is already in place while they come
    // up.
    m->SetAppOpenAutoShow(ShowAppopenOnLoad);
    m->Initialize_AdNetworks();
  }
  if (auto* cb = Callback.get()) cb->OnPolicyAccepted();
}

void SplashManager::bind(engine::ClassBuilder<SplashManager>& b) {
  using T = SplashManager;
  b.field("Callback", &T::Callback)
      .field("resourcePath", &T::resourcePath)
      .field("ShowAppopenOnLoad", &T::ShowAppopenOnLoad)
      .field("PolicyPanel", &T::PolicyPanel)
      .method("Accept", &T::Accept)
      .method("VisitWebsite", &T::VisitWebsite);
}

// Appends to each button's listener list and leaves earlier listeners in place, so a second call
// would make one press run both callbacks. A button that is not set is skipped.
void SplashPolicyPanel::SetListeners(std::function<void()> onAccept,
                                     std::function<void()> onVisit) {
  if (auto* b = m_AcceptBtn.get()) b->click_listeners.push_back(std::move(onAccept));
  if (auto* b = m_PolicyBtn.get()) b->click_listeners.push_back(std::move(onVisit));
}

void SplashPolicyPanel::bind(engine::ClassBuilder<SplashPolicyPanel>& b) {
  b.field("m_AcceptBtn", &SplashPolicyPanel::m_AcceptBtn)
      .field("m_PolicyBtn", &SplashPolicyPanel::m_PolicyBtn);
}

// ---- app-open standby
// ----------------------------------------------------------------------------

bool AppOpenStandby::flag = true;
// Shared by all instances like flag, so the time keeps adding up when a later scene brings a new
// overlay.
float AppOpenStandby::timer = 0;

// Once the overlay has been dismissed flag is false, and a later instance hides itself here.
void AppOpenStandby::start() {
  game_object().set_active(flag);
}

void AppOpenStandby::update() {
  // Unscaled time keeps the count running even when the game's time scale is zero.
  timer += static_cast<float>(engine::time().unscaled_delta);
  // A finger down at 0.9 s is ignored and one at 1.1 s dismisses the overlay. The test is on the
  // number of touches, not on a new press, so a finger held since before the first second also
  // counts.
  if (!flag || engine::input().touch_count() < 1 || timer <= 1) return;
  flag = false;
  game_object().set_active(false);
  if (AdsManager::Instance) AdsManager::Instance->AppOpenFirstTime = false;
}

void AppOpenStandby::bind(engine::ClassBuilder<AppOpenStandby>& b) {
  // A static member has no pointer-to-member to bind as a field, so a getter exposes it for
  // reading.
  b.property("flag", [](const AppOpenStandby&) { return engine::Value::of(flag); });
}

// ---- buttons
// -------------------------------------------------------------------------------------

void RewardedAdAdapter::CallRewardedAd() {
  if (!AdsManager::Instance) return;
  engine::Handle<RewardedAdAdapter> self(this);
  // The reward may arrive after the button has been destroyed, in which case none of its actions
  // run.
  AdsManager::Instance->ShowRewarded(
      [self] {
        if (auto* a = self.get())
          for (const auto& action : a->OnRewardComplete) action.invoke();
      },
      PlacementName);
}

void RewardedAdAdapter::bind(engine::ClassBuilder<RewardedAdAdapter>& b) {
  b.field("PlacementName", &RewardedAdAdapter::PlacementName)
      .field("OnRewardComplete", &RewardedAdAdapter::OnRewardComplete)
      .method("CallRewardedAd", &RewardedAdAdapter::CallRewardedAd);
}

void PrivacyPolicyBtn::VisitWebsite() {
  if (AdsManager::Instance) AdsManager::Instance->VisitPrivacyPolicy();
}

void PrivacyPolicyBtn::bind(engine::ClassBuilder<PrivacyPolicyBtn>& b) {
  b.method("VisitWebsite", &PrivacyPolicyBtn::VisitWebsite);
}

// ---- the ad test scene
// ---------------------------------------------------------------------------

void TestAds::start() {
  // Reached straight from the command line the splash never ran: start the framework here so
  // the buttons have something to show.
  if (AdsManager* m = AdsManager::Instance; m && !m->Initialized) m->Initialize_AdNetworks();
  // Comes after the initialisation above, so the banner is requested from a framework that has
  // been told to start.
  ShowBanner();
}

void TestAds::update() {
  // Three fingers arm the show-on-load app-open ad off; a one-finger device never gets here.
  if (flag || engine::input().touch_count() <= 2) return;
  // Latched, so the setting is sent once per component however long the fingers stay down.
  flag = true;
  if (AdsManager::Instance) AdsManager::Instance->SetAppOpenAutoShow(false);
}

void TestAds::ShowInterstitial() {
  if (AdsManager::Instance) AdsManager::Instance->ShowInterstitials([] {}, "TestAds");
}

void TestAds::ShowRewarded() {
  if (!AdsManager::Instance) return;
  engine::Handle<TestAds> self(this);
  AdsManager::Instance->ShowRewarded(
      [self] {
        auto* t = self.get();
        if (!t) return;
        // The count rises before the label is looked up, so a reward is counted even when there is
        // no label to show it.
        t->rewardCount++;
        if (auto* label = t->RewardCounter.get())
          label->text = "Reward Count : " + std::to_string(t->rewardCount);
      },
      "TestAds_Count");
}

void TestAds::ShowBanner() {
  if (AdsManager::Instance) AdsManager::Instance->ShowBanner();
}
void TestAds::HideBanner() {
  if (AdsManager::Instance) AdsManager::Instance->HideBanner();
}
void TestAds::DestroyBanner() {
  if (AdsManager::Instance) AdsManager::Instance->DestroyBanner();
}
void TestAds::ShowMREC() {
  if (AdsManager::Instance) AdsManager::Instance->ShowMREC();
}
void TestAds::HideMREC() {
  if (AdsManager::Instance) AdsManager::Instance->HideMREC();
}
void TestAds::DestroyMREC() {
  if (AdsManager::Instance) AdsManager::Instance->DestroyMREC();
}
void TestAds::PrivacyPolicy() {
  if (AdsManager::Instance) AdsManager::Instance->VisitPrivacyPolicy();
}
// Loading the current scene by its own name gives its components a fresh start, while static state
// such as AppOpenStandby::flag keeps its value.
void TestAds::ReloadScene() {
  game_object().world().load_scene(game_object().world().scene_name());
}

void TestAds::bind(engine::ClassBuilder<TestAds>& b) {
  using T = TestAds;
  b.field("RewardCounter", &T::RewardCounter)
      .field("rewardCount", &T::rewardCount)
      .field("flag", &T::flag)
      .method("ShowInterstitial", &T::ShowInterstitial)
      .method("ShowRewarded", &T::ShowRewarded)
      .method("ShowBanner", &T::ShowBanner)
      .method("HideBanner", &T::HideBanner)
      .method("DestroyBanner", &T::DestroyBanner)
      .method("ShowMREC", &T::ShowMREC)
      .method("HideMREC", &T::HideMREC)
      .method("DestroyMREC", &T::DestroyMREC)
      .method("PrivacyPolicy", &T::PrivacyPolicy)
      .method("ReloadScene", &T::ReloadScene);
}
