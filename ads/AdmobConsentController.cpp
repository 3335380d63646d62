/*
 * Runs the consent flow and boils its result down to flags in the persistent store. GatherConsent
 * starts an info update, whose answer either completes the flow or leads to the consent form,
 * after which the purposes are read into the stored answers. Service callbacks hop to the main
 * thread through ThreadDispatcher and carry a handle instead of a raw pointer. WaitForConsentForm
 * runs beside them and shares timeout, duration and isLoading with them. The settings button goes
 * through the same reading step once the privacy options form closes.
 */
#include "ads/AdmobConsentController.h"

#include "platform/services.h"
#include "ads/AdsManager.h"
#include "ads/MonetizationLogger.h"
#include "ads/ThreadDispatcher.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/store.h"

using namespace services::consent;

namespace {
// Resolves the handle only when the queued call runs, so fn is dropped if the controller is gone
// by then.
template <class F>
void on_main(const engine::Handle<AdmobConsentController>& self, F fn) {
  ThreadDispatcher::Enqueue([self, fn = std::move(fn)]() mutable {
    if (auto* c = self.get()) fn(*c);
  });
}
}  // namespace

bool AdmobConsentController::CanInitializeAds() const {
  // A missing key reads as 0, so a fresh device answers false until the first flow completes.
  return engine::store().get_int("UMP_initializeAds", 0) == 1;
}
void AdmobConsentController::SetCanInitializeAds(bool value) {
  engine::store().set_int("UMP_initializeAds", value ? 1 : 0);
}
bool AdmobConsentController::isPersonalized() {
  return engine::store().get_int("UMP_isPersonalized", 1) == 1;
}
void AdmobConsentController::SetPersonalized(bool value) {
  engine::store().set_int("UMP_isPersonalized", value ? 1 : 0);
}
bool AdmobConsentController::isEurArea() {
  return engine::store().get_int("UMP_isEurArea", 0) == 1;
}
void AdmobConsentController::SetEurArea(bool value) {
  engine::store().set_int("UMP_isEurArea", value ? 1 : 0);
}

bool AdmobConsentController::PrivacyOptionsRequired() const {
  return services::consent_service().privacy_options_requirement_status() ==
         PrivacyOptionsRequirementStatus::Required;
}

void AdmobConsentController::awake() {
  // Kept with the ads manager's object; a controller of its own root survives scene loads too.
  if (!game_object().parent()) game_object().world().dont_destroy_on_load(&game_object());
}

void AdmobConsentController::GatherConsent(bool debugConsent, bool targetUnderAge,
                                           Completion onComplete) {
  // Runs the caller's callback first, then ends the wait and stores the flag. Errors and the
  // timeout come through here too, so a failed flow also counts as completed on later starts.
  m_OnComplete = [this, onComplete = std::move(onComplete)](const std::optional<std::string>& e) {
    if (onComplete) onComplete(e);
    isLoading = false;
    SetCanInitializeAds(true);
  };
  isLoading = true;
  timeout = 0;
  RequestParameters params;
  params.tag_for_under_age_of_consent = targetUnderAge;
  if (debugConsent) {
    DebugSettings debug;
    debug.geography = DebugGeography::EEA;
    debug.test_device_hashed_ids = {TestDeviceID};
    params.debug = debug;
  }
  engine::Handle<AdmobConsentController> self(this);
  services::consent_service().update(params, [self](std::optional<FormError> error) {
    std::optional<std::string> text;
    if (error) text = error->message;
    on_main(self, [text](AdmobConsentController& c) { c.OnConsentInfoUpdated(text); });
  });
}

// Second step, on the main thread. If ads may already be requested, it completes without reading
// the purposes again, and the answers stored earlier stay in force.
void AdmobConsentController::OnConsentInfoUpdated(const std::optional<std::string>& error) {
  if (error) {
    Complete("Consent UpdateError : " + *error);
    return;
  }
  if (services::consent_service().can_request_ads()) {
    Complete(std::nullopt);
    return;
  }
  // Starts the clock again for the form: if the update took 3 seconds, the user still gets the
  // full 10. This works because WaitForConsentForm reads both fields on each frame.
  timeout = 0;
  duration = 10;
  if (AdsManager::Instance) AdsManager::Instance->SetAppOpenAutoShow(false);
  engine::Handle<AdmobConsentController> self(this);
  services::consent_service().load_and_show_consent_form_if_required(
      [self](std::optional<FormError> e) {
        std::optional<std::string> text;
        if (e) text = e->message;
        on_main(self, [text](AdmobConsentController& c) {
          if (text) {
            c.Complete("Consent ShowError : " + *text);
            return;
          }
          // Stores the answers before completing, so the callback run by Complete already finds
          // the new ones.
          c.CheckPurposeConsent();
          c.Complete(std::nullopt);
        });
      });
}

void AdmobConsentController::Complete(const std::optional<std::string>& error) {
  if (m_OnComplete) m_OnComplete(error);
}

void AdmobConsentController::CheckPurposeConsent() {
  auto& prefs = services::android_bridge().default_shared_preferences();
  std::string purposes = prefs.get_string("IABTCF_PurposeConsents", "");
  int gdpr = prefs.get_int("IABTCF_gdprApplies", 0);
  MonetizationLogger::Log("PurposeConsents = " + purposes +
                          ", gdprApplies = " + std::to_string(gdpr));
  SetEurArea(gdpr == 1);
  // A missing or short string counts as no consent; the loop below reads up to index 9 and needs
  // at least 10 characters.
  if (purposes.size() < 10) {
    SetPersonalized(false);
    return;
  }
  std::string picked;
  // Indices count from 0 and purposes from 1, so these are purposes 1, 2, 3, 4, 7, 9 and 10.
  // "1111001011" is personalized, while "1111111110" is not, as purpose 10 is missing.
  for (int i : {0, 1, 2, 3, 6, 8, 9}) picked += purposes[i];
  SetPersonalized(picked == "1111111");
}

// Ends without waiting a frame if the flow is already complete. Otherwise it adds up unscaled
// frame time until isLoading drops or the limit is passed.
engine::Routine AdmobConsentController::WaitForConsentForm() {
  while (isLoading) {
    timeout += static_cast<float>(engine::time().unscaled_delta);
    if (timeout > duration) {
      // With no answer in time, the stored answers become outside the area and not personalized.
      // They are set before Complete, whose callback may read them.
      SetEurArea(false);
      SetPersonalized(false);
      Complete("Consent Timeout : Failed to get consent info within " +
               std::to_string(static_cast<int>(duration)) + " seconds.");
      co_return;
    }
    co_await engine::next_frame();
  }
}

// The handle guards only the reading of the purposes: onComplete runs even if the controller is
// gone. After an error the stored answers stay as they were.
void AdmobConsentController::ShowPrivacyOptionsForm(Completion onComplete) {
  engine::Handle<AdmobConsentController> self(this);
  services::consent_service().show_privacy_options_form(
      [self, onComplete = std::move(onComplete)](std::optional<FormError> e) {
        std::optional<std::string> text;
        if (e) text = e->message;
        ThreadDispatcher::Enqueue([self, onComplete, text] {
          if (!text) {
            if (auto* c = self.get()) c->CheckPurposeConsent();
          }
          if (onComplete) onComplete(text);
        });
      });
}

void AdmobConsentController::bind(engine::ClassBuilder<AdmobConsentController>& b) {
  using T = AdmobConsentController;
  b.field("TestDeviceID", &T::TestDeviceID)
      .field("timeout", &T::timeout)
      .field("duration", &T::duration)
      .field("isLoading", &T::isLoading)
      .property("CanInitializeAds",
                [](const T& c) { return engine::Value::of(c.CanInitializeAds()); })
      .property("isPersonalized", [](const T&) { return engine::Value::of(isPersonalized()); })
      .property("isEurArea", [](const T&) { return engine::Value::of(isEurArea()); });
}

// ---- the privacy options button
// ------------------------------------------------------------------

void ConsentPreferences::start() {
  UpdateVisibility();
}

void ConsentPreferences::UpdateVisibility() {
  bool required = services::consent_service().privacy_options_requirement_status() ==
                  PrivacyOptionsRequirementStatus::Required;
  if (auto* btn = SettingsBtn.get()) btn->set_active(required);
}

void ConsentPreferences::OpenSettings() {
  AdsManager* m = AdsManager::Instance;
  AdmobConsentController* consent = m ? m->ConsentSettings.get() : nullptr;
  // Checked before the loading panel goes up, because only the form's callback takes it down
  // again.
  if (!consent) return;
  if (auto* panel = LoadingPanel.get()) panel->set_active(true);
  engine::Handle<ConsentPreferences> self(this);
  consent->ShowPrivacyOptionsForm([self](const std::optional<std::string>& error) {
    auto* me = self.get();
    if (!me) return;
    if (auto* panel = me->LoadingPanel.get()) panel->set_active(false);
    // The requirement may have changed with the form, so the button is checked again.
    me->UpdateVisibility();
    // ShowPrivacyOptionsForm has already read the new purposes into the store, so applying the
    // settings here passes on the user's latest choice.
    if (error)
      MonetizationLogger::LogError("Failed to show privacy options with error : " + *error);
    else
      AdsManager::ApplyConsentSettings();
  });
}

void ConsentPreferences::bind(engine::ClassBuilder<ConsentPreferences>& b) {
  b.field("LoadingPanel", &ConsentPreferences::LoadingPanel)
      .field("SettingsBtn", &ConsentPreferences::SettingsBtn)
      .method("OpenSettings", &ConsentPreferences::OpenSettings);
}
