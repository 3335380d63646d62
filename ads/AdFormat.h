// The enumerations the ad framework shares: ad formats, networks and custom event types. Where a
// value is written into a text its name is used exactly as spelled here.
#pragma once
#include <string>

enum class AdFormat {
  Banner = 0,
  MREC = 1,
  Interstitial = 2,
  Rewarded = 3,
  AppOpen = 4,
  NativeAd = 5,
  RewardedInt = 6
};
enum class AdNetwork { Admob = 0, Applovin = 1, ironSource = 2 };
enum class AnalyticsType { Extras = 0, GameDataTest2 = 1 };

// The value's name ("MREC", "RewardedInt"); a value outside the enumeration gives its number.
std::string to_string(AdFormat format);
std::string to_string(AdNetwork network);
std::string to_string(AnalyticsType type);
