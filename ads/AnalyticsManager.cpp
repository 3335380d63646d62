/*
 * Fans ad revenue out to the primary analytics, attribution and secondary analytics services, and
 * builds the nested JSON for the framework's own events. Both revenue entry points follow the same
 * path: return if there is no ad data, log the impression, track the attribution revenue, then
 * send the secondary report. PlacementName is shared state read by the placement event and the
 * secondary report, so it has to be set before either runs.
 */
#include "ads/AnalyticsManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/services.h"
#include "ads/FirebaseManager.h"
#include "platform/json_text.h"

std::string AnalyticsManager::stringBuilder;
std::string AnalyticsManager::PlacementName = "none";

namespace {

void append_escaped(std::string& out, const std::string& text) {
  engine::append_json_escaped(out, text);
}

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void log_impression(const std::string& platform, const std::string& source,
                    const std::string& unit_name, const std::string& format, double value,
                    const std::string& currency) {
  // Until the primary service is ready the impression is dropped, not queued. The callers still
  // send the same revenue to the other two services.
  if (!FirebaseManager::hasInitialized) return;
  // An ordered object keeps the parameters in the order they are added; the plain json type would
  // sort them by key.
  nlohmann::ordered_json params;
  params["ad_platform"] = platform;
  params["ad_source"] = source;
  params["ad_unit_name"] = unit_name;
  params["ad_format"] = format;
  params["value"] = value;
  params["currency"] = currency;
  services::primary_analytics().log_event_json("ad_impression", params);
}

void secondary_revenue(double value, AdFormat format, const std::string& network,
                       const std::string& unit) {
  services::secondary::AdRevenue r;
  r.amount = value;
  r.currency = "USD";
  r.ad_type = AnalyticsManager::GetAdType(format);
  r.ad_network = network;
  r.ad_unit_id = unit;
  // PlacementName belongs to the latest interstitial or rewarded request, so for other formats,
  // such as banners, the field is left unset instead of carrying an unrelated placement.
  if (AnalyticsManager::isValidPlacementName(format))
    r.ad_placement_name = lower(AnalyticsManager::PlacementName);
  services::secondary_analytics().report_ad_revenue(r);
}

}  // namespace

void AnalyticsManager::ReportRevenue_Admob(const std::optional<services::admob::AdValue>& admobAd,
                                           AdFormat format, const std::string& adUnit) {
  if (!admobAd) return;
  // The amount goes through single precision on purpose: that is the value every report carries.
  float value32 = static_cast<float>(admobAd->value_micros) / 1000000.0f;
  double value = static_cast<double>(value32);
  std::string name = to_string(format);
  log_impression("Admob", "Admob_Native", name + "_" + adUnit, "Admob_" + name, value,
                 admobAd->currency_code);
  services::attribution::AdRevenue rev("admob_sdk");
  rev.set_revenue(value, "USD");
  services::attribution_service().track_ad_revenue(rev);
  secondary_revenue(value, format, "Admob_Native", adUnit);
}

void AnalyticsManager::ReportRevenue_Applovin(const std::optional<services::max::AdInfo>& maxAd,
                                              AdFormat format) {
  if (!maxAd) return;
  double value = maxAd->revenue;
  std::string name = to_string(format);
  const std::string& unit = maxAd->ad_unit_identifier;
  log_impression("AppLovin", maxAd->network_name, name + "_" + unit, "Applovin_" + name, value,
                 "USD");
  services::attribution::AdRevenue rev("applovin_max_sdk");
  rev.set_revenue(value, "USD");
  // The attribution record names the network that filled the ad, while the source passed to its
  // constructor stays the mediation SDK.
  rev.revenue_network = maxAd->network_name;
  rev.revenue_unit = name + "_" + unit;
  services::attribution_service().track_ad_revenue(rev);
  secondary_revenue(value, format, maxAd->network_name, unit);
}

// The network argument is ignored. The format name becomes the JSON key, so an event holds one
// pair with the current placement as its value.
void AnalyticsManager::ReportPlacementEvent(AdNetwork, AdFormat format) {
  std::string json = "{\"";
  append_escaped(json, to_string(format));
  json += "\":\"";
  append_escaped(json, PlacementName);
  json += "\"}";
  services::secondary_analytics().report_event("Placements", json);
}

void AnalyticsManager::ReportCustomEvent(AnalyticsType type, const std::vector<std::string>& data) {
  if (IsNullOrEmpty(&data)) return;
  services::secondary_analytics().report_event(to_string(type), GetJsonFromParams(data));
}

void AnalyticsManager::ReportError(const std::string& condition, const std::string& message) {
  services::secondary_analytics().report_error(condition, message);
}

// Opens one object per element except the last, writes the last as a string, then closes them all.
// For ("a", "b", "c") the loop writes {"a":{"b": and then "c" and two braces follow. A single
// element gives just a quoted string with no braces, and an empty list gives an empty text.
std::string AnalyticsManager::GetJsonFromParams(const std::vector<std::string>& data) {
  stringBuilder.clear();
  if (data.empty()) return stringBuilder;
  // Written as i + 1 < size so that nothing is subtracted from an unsigned size; the size() - 1
  // further down relies on the empty check above.
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    stringBuilder += "{\"";
    append_escaped(stringBuilder, data[i]);
    stringBuilder += "\":";
  }
  stringBuilder += '"';
  append_escaped(stringBuilder, data.back());
  stringBuilder += '"';
  stringBuilder.append(data.size() - 1, '}');
  return stringBuilder;
}

services::secondary::AdType AnalyticsManager::GetAdType(AdFormat format) {
  using services::secondary::AdType;
  switch (format) {
    case AdFormat::Banner:
      return AdType::Banner;
    case AdFormat::MREC:
      return AdType::Mrec;
    case AdFormat::Interstitial:
      return AdType::Interstitial;
    case AdFormat::Rewarded:
      return AdType::Rewarded;
    case AdFormat::AppOpen:
      return AdType::Other;
    case AdFormat::NativeAd:
      return AdType::Native;
    case AdFormat::RewardedInt:
      return AdType::Interstitial;
  }
  // Reached only by a value outside the listed formats, since each case above returns.
  return AdType::Other;
}

bool AnalyticsManager::isValidPlacementName(AdFormat format) {
  return format == AdFormat::Interstitial || format == AdFormat::Rewarded ||
         format == AdFormat::RewardedInt;
}

// Takes a pointer so that a null list counts as empty.
bool AnalyticsManager::IsNullOrEmpty(const std::vector<std::string>* list) {
  return !list || list->empty();
}
