/*
 * Plays the part of a consent service. update reads the region and the configured answer, waits
 * out a latency on the scheduler and sets the status that can_request_ads and the form methods
 * consult. A form goes to the overlay, and the choice it hands back reaches apply, which records
 * the answer in the preferences. update has to succeed before a form can show, since both
 * requirements start as Unknown. mutex_ guards the status fields and is not held while callbacks
 * run, so they may query the service.
 */
#include "services/consent_sandbox.h"

#include "platform/log.h"

#include "services/control.h"
#include "services/ad_plan.h"

namespace services {

const char* consent::to_string(ConsentStatus status) {
  switch (status) {
    case ConsentStatus::Unknown:
      return "Unknown";
    case ConsentStatus::NotRequired:
      return "NotRequired";
    case ConsentStatus::Required:
      return "Required";
    case ConsentStatus::Obtained:
      return "Obtained";
  }
  return "Unknown";
}

ConsentSandbox::ConsentSandbox(Config& config, Scheduler& scheduler, Overlay& overlay,
                               android::SharedPreferences& prefs)
    : config_(config), scheduler_(scheduler), overlay_(overlay), prefs_(prefs) {}

std::optional<std::string> ConsentSandbox::purposes_for(const std::string& answer) {
  if (answer == "accept_all") return std::string(11, '1');
  if (answer == "reject_all") return std::string(11, '0');
  // Skips the nine characters of "purposes:", so "purposes:101" gives "101" and a bare "purposes:"
  // gives empty text, not nullopt.
  if (answer.starts_with("purposes:")) return answer.substr(9);
  return std::nullopt;
}

void ConsentSandbox::update(const consent::RequestParameters& params, consent::ErrorCallback done) {
  // Region and answer are read now and captured, while the connection and privacy settings are
  // read after the latency, so a change made during the wait counts for those.
  const std::string answer = config_.get_string("consent.answer", "accept_all");
  if (answer == "none") {
    spdlog::info("services: consent service set to never answer (consent.answer none)");
    return;
  }
  bool eea = config_.get_string("consent.region", "other") == "eea";
  if (params.debug && params.debug->geography == consent::DebugGeography::EEA) eea = true;
  if (params.debug && params.debug->geography == consent::DebugGeography::NotEEA) eea = false;
  const auto latency = delay_setting(config_, "consent.latency_ms", 300);
  scheduler_.post_after(latency, [this, eea, answer, done = std::move(done)] {
    // Both failure replies leave before the status is touched, so an earlier successful result
    // stays in force.
    if (!config_.get_bool("internet", true)) {
      if (done) done(consent::FormError{2, "Error making request: no connection"});
      return;
    }
    if (answer == "error") {
      if (done) done(consent::FormError{1, "Sandbox consent update failed (consent.answer error)"});
      return;
    }
    // Set by apply, perhaps in an earlier launch; it yields Obtained in the EEA without showing
    // the form again. Elsewhere the status is NotRequired even with the flag set.
    const bool obtained = prefs_.get_int(kStatusKey, 0) == 1;
    const std::string privacy = config_.get_string("consent.privacy_options", "");
    {
      std::lock_guard lock(mutex_);
      eea_ = eea;
      status_ = !eea       ? consent::ConsentStatus::NotRequired
                : obtained ? consent::ConsentStatus::Obtained
                           : consent::ConsentStatus::Required;
      // Empty follows the region; "required" forces the options form on, even outside the EEA, and
      // other text turns it off.
      const bool required = privacy.empty() ? eea : privacy == "required";
      privacy_ = required ? consent::PrivacyOptionsRequirementStatus::Required
                          : consent::PrivacyOptionsRequirementStatus::NotRequired;
      spdlog::debug("services: consent information updated: {} ({})", to_string(status_),
                    eea ? "European area" : "elsewhere");
    }
    // Inside the EEA this key waits for the player's answer, when apply writes it.
    if (!eea) prefs_.put_int("IABTCF_gdprApplies", 0);
    if (done) done(std::nullopt);
  });
}

bool ConsentSandbox::can_request_ads() const {
  std::lock_guard lock(mutex_);
  return status_ == consent::ConsentStatus::Obtained ||
         status_ == consent::ConsentStatus::NotRequired;
}

consent::ConsentStatus ConsentSandbox::consent_status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

consent::PrivacyOptionsRequirementStatus ConsentSandbox::privacy_options_requirement_status()
    const {
  std::lock_guard lock(mutex_);
  return privacy_;
}

void ConsentSandbox::load_and_show_consent_form_if_required(consent::ErrorCallback dismissed) {
  // Unknown lands here too: before a successful update the callback reports no error, yet
  // can_request_ads stays false.
  if (consent_status() != consent::ConsentStatus::Required) {
    scheduler_.post_after(std::chrono::milliseconds(0), [dismissed = std::move(dismissed)] {
      if (dismissed) dismissed(std::nullopt);
    });
    return;
  }
  show_form(OverlayForm::Kind::Consent, std::move(dismissed));
}

void ConsentSandbox::show_privacy_options_form(consent::ErrorCallback dismissed) {
  if (privacy_options_requirement_status() != consent::PrivacyOptionsRequirementStatus::Required) {
    scheduler_.post_after(std::chrono::milliseconds(0), [dismissed = std::move(dismissed)] {
      if (dismissed) dismissed(consent::FormError{4, "Privacy options form is not required"});
    });
    return;
  }
  show_form(OverlayForm::Kind::PrivacyOptions, std::move(dismissed));
}

void ConsentSandbox::show_form(OverlayForm::Kind kind, consent::ErrorCallback dismissed) {
  const std::string answer = config_.get_string("consent.answer", "accept_all");
  if (answer == "form_error") {
    scheduler_.post_after(std::chrono::milliseconds(0), [dismissed = std::move(dismissed)] {
      if (dismissed) dismissed(consent::FormError{3, "Sandbox consent form failed to load"});
    });
    return;
  }
  // A text purposes_for does not know cannot answer the form by itself, so "maybe" waits for the
  // player while "purposes:101" is answered automatically.
  const bool interactive = answer == "interactive" || !purposes_for(answer);
  auto shared = std::make_shared<consent::ErrorCallback>(std::move(dismissed));
  const bool shown =
      overlay_.show_form(OverlayForm{kind, interactive}, [this, shared](const std::string& choice) {
        // The player's tap arrives on the main thread; the service answers from its own.
        scheduler_.post_after(std::chrono::milliseconds(0), [this, shared, choice] {
          // Applied before the callback, so code run from it already sees Obtained and can request
          // ads.
          apply(choice);
          if (*shared) (*shared)(std::nullopt);
        });
      });
  if (!shown) {
    scheduler_.post_after(std::chrono::milliseconds(0), [shared] {
      if (*shared) (*shared)(consent::FormError{5, "Another consent form is on screen"});
    });
    return;
  }
  if (!interactive) {
    const auto delay = delay_setting(config_, "consent.answer_delay_ms", 800);
    scheduler_.post_after(delay, [this, answer] { overlay_.answer_form(answer); });
  }
}

void ConsentSandbox::apply(const std::string& answer) {
  // An unknown choice counts as refusing all eleven purposes. The status still becomes Obtained,
  // which means the question was answered, not that it was agreed to.
  const auto purposes = purposes_for(answer).value_or(std::string(11, '0'));
  bool eea;
  {
    std::lock_guard lock(mutex_);
    eea = eea_;
    status_ = consent::ConsentStatus::Obtained;
  }
  prefs_.put_string("IABTCF_PurposeConsents", purposes);
  prefs_.put_int("IABTCF_gdprApplies", eea ? 1 : 0);
  prefs_.put_int(kStatusKey, 1);
  spdlog::info("services: consent given: purposes '{}', gdprApplies {}", purposes, eea ? 1 : 0);
}

// Leaves eea_ alone because the next successful update overwrites it. With both requirements
// Unknown, neither form shows until then.
void ConsentSandbox::reset() {
  {
    std::lock_guard lock(mutex_);
    status_ = consent::ConsentStatus::Unknown;
    privacy_ = consent::PrivacyOptionsRequirementStatus::Unknown;
  }
  prefs_.remove("IABTCF_PurposeConsents");
  prefs_.remove("IABTCF_gdprApplies");
  prefs_.remove(kStatusKey);
}

}  // namespace services
