// Consent gathering before any ad network starts, reduced to two stored answers: is the user in
// the European area, and may ads be personalized. Also the settings button that reopens the
// privacy options.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/routine.h"

class AdmobConsentController : public engine::Component {
 public:
  using Completion = std::function<void(const std::optional<std::string>& error)>;

  std::string TestDeviceID = "6D1A3F07B94C28E5A0F3C7D9128B4E6A_";
  // Real time waited so far, and the limit (raised to 10 s when a form has to be shown).
  float timeout = 0;
  float duration = 5;
  bool isLoading = false;
  Completion m_OnComplete;

  // "UMP_initializeAds": a consent flow has completed on this device.
  bool CanInitializeAds() const;
  void SetCanInitializeAds(bool value);
  // "UMP_isPersonalized" (default personalized) and "UMP_isEurArea" (default outside).
  static bool isPersonalized();
  static void SetPersonalized(bool value);
  static bool isEurArea();
  static void SetEurArea(bool value);
  // The consent service asks for a privacy-options entry point.
  bool PrivacyOptionsRequired() const;

  // Starts the flow; onComplete gets an error text or none, on the main thread.
  void GatherConsent(bool debugConsent, bool targetUnderAge, Completion onComplete);
  // Ends when the flow completes or its time runs out.
  engine::Routine WaitForConsentForm();
  // Shows the privacy options form; onComplete runs on the main thread.
  void ShowPrivacyOptionsForm(Completion onComplete);
  // Reads the IAB purpose consents into the two stored answers.
  void CheckPurposeConsent();

  void awake() override;
  static void bind(engine::ClassBuilder<AdmobConsentController>& b);

 private:
  void Complete(const std::optional<std::string>& error);
  void OnConsentInfoUpdated(const std::optional<std::string>& error);
};

// The settings dialog's "privacy options" button; shown only where the consent service asks for
// one.
class ConsentPreferences : public engine::Component {
 public:
  engine::Handle<engine::GameObject> LoadingPanel;
  engine::Handle<engine::GameObject> SettingsBtn;

  void start() override;
  void OpenSettings();
  static void bind(engine::ClassBuilder<ConsentPreferences>& b);

 private:
  void UpdateVisibility();
};
