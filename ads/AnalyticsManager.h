// The ad framework's reporting point: revenue of every paid impression to the three analytics
// services, the placement of interstitials and rewarded videos, and the framework's own nested
// JSON events.
#pragma once
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ads/AdFormat.h"
#include "platform/admob.h"
#include "platform/max.h"
#include "platform/secondary_analytics.h"

class AnalyticsManager {
 public:
  // Reused by GetJsonFromParams (main thread only).
  static std::string stringBuilder;
  // The placement of the latest interstitial or rewarded request.
  static std::string PlacementName;

  // Revenue of an AdMob paid event; nothing without an ad value.
  static void ReportRevenue_Admob(const std::optional<services::admob::AdValue>& admobAd,
                                  AdFormat format, const std::string& adUnit);
  // Revenue of a MAX paid event; nothing without ad information.
  static void ReportRevenue_Applovin(const std::optional<services::max::AdInfo>& maxAd,
                                     AdFormat format);
  // The "Placements" event: {"<format>":"<PlacementName>"}.
  static void ReportPlacementEvent(AdNetwork network, AdFormat format);
  // An event named by `type` carrying GetJsonFromParams(data); nothing for an empty list.
  static void ReportCustomEvent(AnalyticsType type, const std::vector<std::string>& data);
  // A failure reported to the secondary analytics service.
  static void ReportError(const std::string& condition, const std::string& message);

  // ("a", "b", "c") -> {"a":{"b":"c"}}; every text is escaped so the result is valid JSON.
  static std::string GetJsonFromParams(const std::vector<std::string>& data);
  static services::secondary::AdType GetAdType(AdFormat format);
  static bool isValidPlacementName(AdFormat format);
  static bool IsNullOrEmpty(const std::vector<std::string>* list);
};
