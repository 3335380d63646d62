/*
 * Enters the game's behaviours in the engine's class registry, pairing each C++ type with the
 * string it is registered under. One call to register_game_classes does it all: it registers the
 * shell, analytics and ad classes itself and hands the photo, salon and effects groups to four
 * functions of their own. It keeps no state and returns nothing, so a caller learns nothing here
 * about how a registration went.
 */
#include "shell/register.h"

#include "ads/AdNetworkAdmob.h"
#include "ads/AdNetworkAppLovin.h"
#include "ads/AdmobConsentController.h"
#include "ads/AdsManager.h"
#include "ads/InternetPanelManager.h"
#include "ads/LoadingAdCall.h"
#include "ads/MonetizationDebugger.h"
#include "ads/SplashManager.h"
#include "ads/SplashCallback.h"
#include "ads/ThreadDispatcher.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "analytics/GameEvents.h"
#include "analytics/InAppReview.h"
#include "analytics/MobileNotificationScript.h"
#include "photo/register_photo.h"
#include "platform/bind.h"
#include "shell/GameManager.h"
#include "shell/SceneSelection.h"
#include "shell/SelectChar.h"
#include "shell/ToolsSoundsManager.h"
#include "salon/register_salon.h"

namespace salon {

void register_game_classes() {
  // The string is a plain literal that the compiler does not compare with the type: a misspelt
  // name still builds, and renaming the C++ class leaves the registered name as it was.
  engine::register_class<GameManager>("GameManager");
  engine::register_class<ToolsSoundsManager>("ToolsSoundsManager");
  engine::register_class<SceneSelection>("SceneSelection");
  engine::register_class<SelectChar>("SelectChar");
  engine::register_class<MainMenu>("MainMenu");
  engine::register_class<FirebaseInitialize>("FirebaseInitialize");
  engine::register_class<AppMatricaCustomFunc>("AppMatricaCustomFunc");
  engine::register_class<GameEvents>("GameEvents");
  engine::register_class<SplashLoadingDummy>("SplashLoadingDummy");
  engine::register_class<MobileNotificationScript>("MobileNotificationScript");
  engine::register_class<InAppReview>("InAppReview");
  // These four groups keep their own lists, so a new photo, salon or effects class belongs in its
  // group's function and not in this one.
  register_photo_classes();
  register_salon_controller_classes();
  register_salon_probe_classes();
  register_effects_classes();
  engine::register_class<AdsManager>("AdsManager");
  engine::register_class<AdNetworkBase>("AdNetworkBase");
  engine::register_class<AdNetworkAdmob>("AdNetworkAdmob");
  engine::register_class<AdNetworkAppLovin>("AdNetworkAppLovin");
  engine::register_class<AdmobConsentController>("AdmobConsentController");
  engine::register_class<ConsentPreferences>("ConsentPreferences");
  engine::register_class<FetchAdsRemoteSettings>("FetchAdsRemoteSettings");
  engine::register_class<InternetPanelManager>("InternetPanelManager");
  engine::register_class<CheckInternetOverTime>("CheckInternetOverTime");
  engine::register_class<NoInternetPanel>("NoInternetPanel");
  engine::register_class<ThreadDispatcher>("ThreadDispatcher");
  engine::register_class<MonetizationDebugger>("MonetizationDebugger");
  engine::register_class<SplashManager>("SplashManager");
  engine::register_class<SplashPolicyPanel>("SplashPolicyPanel");
  engine::register_class<AppOpenStandby>("AppOpenStandby");
  engine::register_class<RewardedAdAdapter>("RewardedAdAdapter");
  engine::register_class<PrivacyPolicyBtn>("PrivacyPolicyBtn");
  engine::register_class<TestAds>("TestAds");
  // The lower-case start and the underscore are part of the type's name and of the string alike;
  // tidying only one of them would make the two differ.
  engine::register_class<loading_adCall>("loading_adCall");
  engine::register_class<loading_adCallOnLoading>("loading_adCallOnLoading");
  engine::register_class<LoadingShowerDrops>("LoadingShowerDrops");
  engine::register_class<LoadingDrop>("LoadingDrop");
}

}  // namespace salon
