/*
 * Turns the shared ad enumerations into the exact names used in texts, one overload per
 * enumeration. The switches have no default label, so a compiler can warn when a new enumerator
 * lacks a case.
 */
#include "ads/AdFormat.h"

std::string to_string(AdFormat format) {
  switch (format) {
    case AdFormat::Banner:
      return "Banner";
    case AdFormat::MREC:
      return "MREC";
    case AdFormat::Interstitial:
      return "Interstitial";
    case AdFormat::Rewarded:
      return "Rewarded";
    case AdFormat::AppOpen:
      return "AppOpen";
    case AdFormat::NativeAd:
      return "NativeAd";
    case AdFormat::RewardedInt:
      return "RewardedInt";
  }
  // Reached when no case matched: a cast value of 9 gives "9" here.
  return std::to_string(static_cast<int>(format));
}

std::string to_string(AdNetwork network) {
  switch (network) {
    case AdNetwork::Admob:
      return "Admob";
    case AdNetwork::Applovin:
      return "Applovin";
    case AdNetwork::ironSource:
      return "ironSource";
  }
  return std::to_string(static_cast<int>(network));
}

std::string to_string(AnalyticsType type) {
  switch (type) {
    case AnalyticsType::Extras:
      return "Extras";
    case AnalyticsType::GameDataTest2:
      return "GameDataTest2";
  }
  return std::to_string(static_cast<int>(type));
}
