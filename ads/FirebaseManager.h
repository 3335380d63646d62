// Starts the primary analytics service and passes consent to it.
#pragma once
#include <atomic>

#include "platform/signal.h"

class FirebaseManager {
 public:
  // The primary analytics service is ready; events are logged only while this is set.
  static std::atomic<bool> hasInitialized;
  // Raised on the main thread once the service is ready.
  static inline engine::Signal<> Initialized;
  // Consent was applied before the service was ready; it is passed on once it is (main thread).
  static inline bool consentPending = false;
  // Checks the service's dependencies (answered on a worker thread); when they are available,
  // enables collection and starts the remote-flag fetch.
  static void Initialize();
  // Grants or denies the four consent purposes from the stored personalization answer; before
  // the service is ready, does so as soon as it is.
  static void UpdateConsentStatus();
};
