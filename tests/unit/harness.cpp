/*
 * Gives the game's static members their start values through one function, so a test finds nothing
 * left by the one before it. It removes the service overrides, drops the singleton pointers
 * without deleting their objects, and empties the dispatcher's queue. A static that gains a new
 * value during play needs its own line here, or that value carries over into later tests of the
 * same process.
 */
#include "harness.h"

#include <mutex>

#include "ads/AdConstants.h"
#include "ads/AdNetworkBase.h"
#include "ads/AdsManager.h"
#include "ads/AnalyticsManager.h"
#include "ads/FirebaseManager.h"
#include "ads/SplashManager.h"
#include "ads/ThreadDispatcher.h"
#include "analytics/FirebaseInitialize.h"
#include "analytics/GameEvents.h"
#include "analytics/InAppReview.h"
#include "analytics/MobileNotificationScript.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/DialogSavePictureManager.h"
#include "photo/PhotoShoot.h"
#include "salon/HairControllManager.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"
#include "platform/services.h"

namespace harness {

void reset_game_statics() {
  services::set_overrides({});
  GameManager::_instance = nullptr;
  ToolsSoundsManager::_instance = nullptr;
  HairControllManager::_instance = nullptr;
  AlbumManagerGeneric::_instance = nullptr;
  DialogSavePictureManager::instance = nullptr;
  PhotoShoot::instance = nullptr;

  AdsManager::Instance = nullptr;
  AdNetworkBase::FullScreenAdsShown = 0;
  AdsManager::RemortValueFatched = false;
  AdsManager::m_Remote.reset();
  AppOpenStandby::flag = true;
  AppOpenStandby::timer = 0;
  AdConstants::RunningInEditor = false;
  AnalyticsManager::PlacementName = "none";
  AnalyticsManager::stringBuilder.clear();
  FirebaseManager::hasInitialized = false;
  FirebaseManager::consentPending = false;
  {
    // Enqueue() may be called from other threads, so the queue and its empty flag change together
    // under the lock and do not disagree.
    std::lock_guard lock(ThreadDispatcher::adEventsQueueLock);
    ThreadDispatcher::adEventsQueue.clear();
    ThreadDispatcher::adEventsQueueEmpty = true;
  }
  // The dispatcher object belongs to a world, and with the world gone so is the dispatcher.
  ThreadDispatcher::isInitialized = false;

  FirebaseInitialize::instance = nullptr;
  GameEvents::Instance = nullptr;
  InAppReview::Instance = nullptr;
  MobileNotificationScript::instance = nullptr;
}

}  // namespace harness
