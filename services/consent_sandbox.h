// The sandbox consent service: its geography and answers come from consent.* settings, its
// form is drawn by the overlay, and its result is written to the shared preferences in the IAB
// TCF v2 keys, where it stays for later launches.
#pragma once

#include <mutex>
#include <string>

#include "platform/android.h"
#include "platform/consent.h"
#include "services/control.h"
#include "services/overlay.h"
#include "services/scheduler.h"

namespace services {

class ConsentSandbox final : public consent::Service {
 public:
  ConsentSandbox(Config& config, Scheduler& scheduler, Overlay& overlay,
                 android::SharedPreferences& prefs);

  void update(const consent::RequestParameters& params, consent::ErrorCallback done) override;
  bool can_request_ads() const override;
  consent::ConsentStatus consent_status() const override;
  consent::PrivacyOptionsRequirementStatus privacy_options_requirement_status() const override;
  void load_and_show_consent_form_if_required(consent::ErrorCallback dismissed) override;
  void show_privacy_options_form(consent::ErrorCallback dismissed) override;
  void reset() override;

  // The purposes text an answer stands for ("accept_all": eleven '1', "reject_all": eleven
  // '0', "purposes:TEXT": TEXT), or none for any other text.
  static std::optional<std::string> purposes_for(const std::string& answer);

  // Preference key where the sandbox remembers that consent was obtained.
  static constexpr const char* kStatusKey = "UMP_sandbox_consentObtained";

 private:
  void show_form(OverlayForm::Kind kind, consent::ErrorCallback dismissed);
  void apply(const std::string& answer);

  Config& config_;
  Scheduler& scheduler_;
  Overlay& overlay_;
  android::SharedPreferences& prefs_;
  mutable std::mutex mutex_;
  consent::ConsentStatus status_ = consent::ConsentStatus::Unknown;
  consent::PrivacyOptionsRequirementStatus privacy_ =
      consent::PrivacyOptionsRequirementStatus::Unknown;
  bool eea_ = false;
};

}  // namespace services
