// The consent service (user-messaging SDK): consent information, the consent form and the
// privacy options form. Its result is written in the IAB TCF v2 format to the app's default
// shared preferences (platform/android.h): "IABTCF_PurposeConsents" (text of '0'/'1', position
// n-1 for purpose n) and "IABTCF_gdprApplies" (integer 1 or 0). Callbacks run on the service's
// worker threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace services::consent {

enum class ConsentStatus { Unknown, NotRequired, Required, Obtained };
enum class PrivacyOptionsRequirementStatus { Unknown, NotRequired, Required };
enum class DebugGeography { Disabled, EEA, NotEEA };

// "Unknown", "NotRequired", "Required", "Obtained".
const char* to_string(ConsentStatus status);

struct DebugSettings {
  DebugGeography geography = DebugGeography::Disabled;
  std::vector<std::string> test_device_hashed_ids;
};

struct RequestParameters {
  bool tag_for_under_age_of_consent = false;
  std::optional<DebugSettings> debug;
};

struct FormError {
  int code = 0;
  std::string message;
};

using ErrorCallback = std::function<void(std::optional<FormError>)>;

class Service {
 public:
  virtual ~Service() = default;

  // Asks the server whether consent information is current; `done` gets none or an error.
  virtual void update(const RequestParameters& params, ErrorCallback done) = 0;
  // Whether ads may be requested: consent obtained or not required.
  virtual bool can_request_ads() const = 0;
  virtual ConsentStatus consent_status() const = 0;
  virtual PrivacyOptionsRequirementStatus privacy_options_requirement_status() const = 0;
  // Shows the consent form when the status is Required; `dismissed` runs when it is answered
  // (at once when no form is needed).
  virtual void load_and_show_consent_form_if_required(ErrorCallback dismissed) = 0;
  // Shows the privacy options form; `dismissed` runs when it is answered.
  virtual void show_privacy_options_form(ErrorCallback dismissed) = 0;
  // Forgets the consent (testing aid of the real SDK).
  virtual void reset() = 0;
};

}  // namespace services::consent
