// The splash's privacy gate and the small scene behaviours that lean on the ads manager: the
// app-open standby overlay, the rewarded-ad button, the privacy-policy button and the ad test
// scene.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ads/SplashCallback.h"
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/ui.h"

class SplashManager : public engine::Component {
 public:
  engine::Handle<SplashCallback> Callback;
  std::string resourcePath = "Prefabs/PolicyPanel (Portrait)";
  bool ShowAppopenOnLoad = true;
  engine::Handle<engine::GameObject> PolicyPanel;

  void start() override;
  void Accept();
  void VisitWebsite();
  void OnPolicyAccepted();
  static void bind(engine::ClassBuilder<SplashManager>& b);
};

// On the policy panel template.
class SplashPolicyPanel : public engine::Component {
 public:
  engine::Handle<engine::Button> m_AcceptBtn;
  engine::Handle<engine::Button> m_PolicyBtn;

  void SetListeners(std::function<void()> onAccept, std::function<void()> onVisit);
  static void bind(engine::ClassBuilder<SplashPolicyPanel>& b);
};

// Covers the screen after launch until the first touch more than 1 s in; once per run.
class AppOpenStandby : public engine::Component {
 public:
  static bool flag;
  static float timer;

  void start() override;
  void update() override;
  static void bind(engine::ClassBuilder<AppOpenStandby>& b);
};

// A button that shows a rewarded video and runs its configured actions when it is earned.
class RewardedAdAdapter : public engine::Component {
 public:
  std::string PlacementName;
  std::vector<engine::UiAction> OnRewardComplete;

  void CallRewardedAd();
  static void bind(engine::ClassBuilder<RewardedAdAdapter>& b);
};

class PrivacyPolicyBtn : public engine::Component {
 public:
  void VisitWebsite();
  static void bind(engine::ClassBuilder<PrivacyPolicyBtn>& b);
};

// The developer's ad test scene: one button per framework action.
class TestAds : public engine::Component {
 public:
  engine::Handle<engine::Text> RewardCounter;
  int rewardCount = 0;
  bool flag = false;

  void start() override;
  void update() override;
  void ShowInterstitial();
  void ShowRewarded();
  void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  void ShowMREC();
  void HideMREC();
  void DestroyMREC();
  void PrivacyPolicy();
  void ReloadScene();
  static void bind(engine::ClassBuilder<TestAds>& b);
};
