// The five remotely tuned values of the ad framework, and the component that fetches them once
// per launch from the remote-settings service (key "AdsSettings").
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/remote_settings.h"

struct AdsRemoteSettings {
  bool ShowInternetPopup = false;
  bool ShowMediationOn2GB = false;
  int NextInterstitialDelay = 25;
  int BannerZeroMeanxMax = 0;
  bool InGameAdsboolFalseMeanOn = false;

  // Compact JSON with the five keys in declaration order.
  std::string ToJson() const;
  // Reads a JSON object; absent or mistyped keys keep their defaults, other keys are ignored.
  // None when the text is not a JSON object (empty, truncated, an array, ...) or is too long.
  static std::optional<AdsRemoteSettings> FromJson(std::string_view text);
  bool operator==(const AdsRemoteSettings&) const = default;

  // Longest text accepted from the store or the server.
  static constexpr std::size_t kMaxTextLength = 64 * 1024;
};

class FetchAdsRemoteSettings : public engine::Component {
 public:
  // The fetch has been started (and the completion handler added).
  bool hasInitialized = false;

  // Empty attribute records sent with the fetch.
  struct userAttributes : services::remote_settings::UserAttributes {};
  struct appAttributes : services::remote_settings::AppAttributes {};

  // Starts the fetch; its completion is handled on the main thread.
  void Initialize();
  // Applies a successful fetch's "AdsSettings" value (main thread).
  void OnFetchCompleted(const services::remote_settings::ConfigResponse& response);
  // Ignores texts of at most 2 characters, over kMaxTextLength or that do not parse (logging
  // which of the last two); otherwise applies the record.
  void ParseData(const std::string& data);

  void on_destroy() override;
  static void bind(engine::ClassBuilder<FetchAdsRemoteSettings>& b);

 private:
  int handler_id_ = 0;
};
