/*
 * Registers the ad framework's component types with the engine from a single function, one call
 * for each type. It takes no arguments and returns nothing, so the list in its body is the whole
 * of its behaviour.
 */
#include "ads/register_ads.h"

#include "ads/AdNetworkAdmob.h"
#include "ads/AdNetworkAppLovin.h"
#include "ads/AdmobConsentController.h"
#include "ads/AdsManager.h"
#include "ads/AdsRemoteSettings.h"
#include "ads/InternetPanelManager.h"
#include "ads/MonetizationDebugger.h"
#include "ads/SplashCallback.h"
#include "ads/SplashManager.h"
#include "ads/ThreadDispatcher.h"
#include "platform/bind.h"

namespace salon {

// Plain static helpers such as MonetizationLogger and MobileToast do not derive from
// engine::Component and have no entry here.
void register_ads_classes() {
  engine::register_class<AdsManager>();
  engine::register_class<AdNetworkBase>();
  engine::register_class<AdNetworkAdmob>();
  engine::register_class<AdNetworkAppLovin>();
  engine::register_class<AdmobConsentController>();
  engine::register_class<ConsentPreferences>();
  engine::register_class<FetchAdsRemoteSettings>();
  engine::register_class<InternetPanelManager>();
  engine::register_class<CheckInternetOverTime>();
  engine::register_class<NoInternetPanel>();
  engine::register_class<ThreadDispatcher>();
  engine::register_class<MonetizationDebugger>();
  engine::register_class<SplashManager>();
  engine::register_class<SplashPolicyPanel>();
  engine::register_class<AppOpenStandby>();
  engine::register_class<RewardedAdAdapter>();
  engine::register_class<PrivacyPolicyBtn>();
  engine::register_class<TestAds>();
  // Its base SplashCallback is left out of the list: it has a pure virtual method, so no object of
  // that type can be created.
  engine::register_class<SplashLoadingDummy>();
}

}  // namespace salon
