#include "ads/FirebaseManager.h"

#include "platform/services.h"
#include "ads/AdmobConsentController.h"
#include "ads/ThreadDispatcher.h"
#include "platform/analytics.h"
#include "platform/engine.h"

std::atomic<bool> FirebaseManager::hasInitialized{false};

void FirebaseManager::Initialize() {
  hasInitialized = false;
  services::PrimaryAnalytics& primary = services::primary_analytics();
  primary.set_log_level_errors_only();
  primary.check_and_fix_dependencies([](services::DependencyStatus status) {
    // Runs on the service's worker thread.
    if (status != services::DependencyStatus::Available) return;
    engine::debug_log("Enabling data collection.");
    services::primary_analytics().set_collection_enabled(true);
    hasInitialized = true;
    ThreadDispatcher::Enqueue([] {
      // A later launch applies the stored consent without waiting for the consent service, so
      // usually before this answer: it would otherwise never reach the service.
      if (consentPending) UpdateConsentStatus();
      Initialized.raise();
    });
  });
}

void FirebaseManager::UpdateConsentStatus() {
  if (!hasInitialized) {
    consentPending = true;
    return;
  }
  consentPending = false;
  bool granted = AdmobConsentController::isPersonalized();
  using C = services::PrimaryAnalytics::ConsentType;
  services::primary_analytics().set_consent({{C::AdStorage, granted},
                                             {C::AnalyticsStorage, granted},
                                             {C::AdUserData, granted},
                                             {C::AdPersonalization, granted}});
}
