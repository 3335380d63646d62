// Small persistent flags and constants of the ad framework: reachability, the privacy-policy
// acceptance, the logging switch and the ad network's public test ad units.
#pragma once
#include <optional>
#include <string>

#include "ads/AdFormat.h"

class AdConstants {
 public:
  // Set where the game runs inside a development host that always wants the framework's logs.
  static bool RunningInEditor;

  // The device reaches the network (mobile data or local network).
  static bool InternetAvailable();
  // The privacy policy has been accepted once ("PrivacyPolicy" == 1).
  static bool PolicyAccepted();
  // Framework logs are wanted: always in the development host, else "UseLogs" == 1.
  static bool UseLogs();
  // Stores the policy acceptance and saves the store at once.
  static void AcceptPolicy();
  // Shows "Logs Enabled", stores "UseLogs" = 1 and saves the store at once.
  static void EnableLogs();
  // The AdMob public test ad unit for a format; none for formats without one.
  static std::optional<std::string> GetAdmobTestID(AdFormat format);
};
