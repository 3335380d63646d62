/*
 * Converts the ad settings to and from JSON and brings fetched values into the game. When the
 * remote-settings service reports a finished fetch, the response is queued to the main thread,
 * where the "AdsSettings" text is checked, parsed and handed to AdsManager to cache and store. A
 * failed fetch or a rejected text stops along the way, so the settings already in force stay as
 * they are.
 */
#include "ads/AdsRemoteSettings.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/services.h"
#include "ads/AdsManager.h"
#include "ads/MonetizationLogger.h"
#include "ads/ThreadDispatcher.h"
#include "platform/bind.h"

// The text can be joined by hand without escaping because the values are just booleans and
// integers.
std::string AdsRemoteSettings::ToJson() const {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("{\"ShowInternetPopup\":") + b(ShowInternetPopup) +
         ",\"ShowMediationOn2GB\":" + b(ShowMediationOn2GB) +
         ",\"NextInterstitialDelay\":" + std::to_string(NextInterstitialDelay) +
         ",\"BannerZeroMeanxMax\":" + std::to_string(BannerZeroMeanxMax) +
         ",\"InGameAdsboolFalseMeanOn\":" + b(InGameAdsboolFalseMeanOn) + "}";
}

std::optional<AdsRemoteSettings> AdsRemoteSettings::FromJson(std::string_view text) {
  if (text.size() > kMaxTextLength) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the next test.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  AdsRemoteSettings s;
  auto read_bool = [&](const char* key, bool& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_boolean()) out = it->get<bool>();
  };
  auto read_int = [&](const char* key, int& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_number_integer()) {
      // The parser stores non-negative integers as unsigned. Those are capped at the int maximum
      // before the cast, so 3000000000 becomes 2147483647, while -3000000000 fails the range test
      // below and leaves the default.
      long long v = it->is_number_unsigned()
                        ? static_cast<long long>(std::min<unsigned long long>(
                              it->get<unsigned long long>(), std::numeric_limits<int>::max()))
                        : it->get<long long>();
      if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        out = static_cast<int>(v);
    }
  };
  read_bool("ShowInternetPopup", s.ShowInternetPopup);
  read_bool("ShowMediationOn2GB", s.ShowMediationOn2GB);
  read_int("NextInterstitialDelay", s.NextInterstitialDelay);
  read_int("BannerZeroMeanxMax", s.BannerZeroMeanxMax);
  read_bool("InGameAdsboolFalseMeanOn", s.InGameAdsboolFalseMeanOn);
  return s;
}

void FetchAdsRemoteSettings::Initialize() {
  if (hasInitialized) return;
  hasInitialized = true;
  engine::Handle<FetchAdsRemoteSettings> self(this);
  // The handler is added before the fetch starts, so even an immediate answer is seen. It holds a
  // handle, which is checked again on the main thread in case the component is gone by then.
  handler_id_ = services::remote_settings_service().fetch_completed.add(
      [self](services::remote_settings::ConfigResponse response) {
        ThreadDispatcher::Enqueue([self, response] {
          if (auto* f = self.get()) f->OnFetchCompleted(response);
        });
      });
  services::remote_settings_service().fetch_configs(userAttributes{}, appAttributes{});
}

void FetchAdsRemoteSettings::OnFetchCompleted(
    const services::remote_settings::ConfigResponse& response) {
  if (response.request_status != services::remote_settings::ConfigRequestStatus::Success) return;
  ParseData(services::remote_settings_service().get_json("AdsSettings", "{}"));
}

void FetchAdsRemoteSettings::ParseData(const std::string& data) {
  // Two characters covers "{}", the fallback OnFetchCompleted asks for, so a missing key does not
  // overwrite the settings with defaults.
  if (data.size() <= 2) return;
  if (data.size() > AdsRemoteSettings::kMaxTextLength) {
    MonetizationLogger::LogError("Cloud RemoteValues ignored: too large (" +
                                 std::to_string(data.size()) + " characters, at most " +
                                 std::to_string(AdsRemoteSettings::kMaxTextLength) + ")");
    return;
  }
  auto parsed = AdsRemoteSettings::FromJson(data);
  if (!parsed) {
    MonetizationLogger::LogError("Cloud RemoteValues ignored: not a JSON object (" +
                                 std::to_string(data.size()) + " characters)");
    return;
  }
  // The whole record is replaced: {"NextInterstitialDelay":40} sets 40 and returns the other
  // values to their struct defaults, not to the previous ones.
  AdsManager::SetRemoteSettings(*parsed);
}

void FetchAdsRemoteSettings::on_destroy() {
  if (hasInitialized && handler_id_)
    services::remote_settings_service().fetch_completed.remove(handler_id_);
  handler_id_ = 0;
}

void FetchAdsRemoteSettings::bind(engine::ClassBuilder<FetchAdsRemoteSettings>& b) {
  b.field("hasInitialized", &FetchAdsRemoteSettings::hasInitialized)
      .method("Initialize", &FetchAdsRemoteSettings::Initialize)
      .method("ParseData", &FetchAdsRemoteSettings::ParseData);
}
