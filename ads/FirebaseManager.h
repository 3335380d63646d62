// Starts the primary analytics service and passes consent to it.
#pragma once
#include <atomic>

class FirebaseManager {
 public:
  // The primary analytics service is ready; events are logged only while this is set.
  static std::atomic<bool> hasInitialized;
  // Checks the service's dependencies (answered on a worker thread); when they are available,
  // enables collection and starts the remote-flag fetch.
  static void Initialize();
  // Grants or denies the four consent purposes from the stored personalization answer.
  static void UpdateConsentStatus();
};
