/*
 * Reads and writes two integer flags in the engine's store, asks the device about reachability and
 * maps ad formats to AdMob test units. Each setter flushes right after writing, and a missing key
 * reads as 0, so policy and logs start off.
 */
#include "ads/AdConstants.h"

#include "ads/MobileToast.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"

bool AdConstants::RunningInEditor = false;

bool AdConstants::InternetAvailable() {
  return engine::device::internet_reachable();
}

bool AdConstants::PolicyAccepted() {
  return engine::store().get_int("PrivacyPolicy", 0) == 1;
}

bool AdConstants::UseLogs() {
  // RunningInEditor is tested first, so the store is not read when it is set.
  return RunningInEditor || engine::store().get_int("UseLogs", 0) == 1;
}

void AdConstants::AcceptPolicy() {
  engine::store().set_int("PrivacyPolicy", 1);
  engine::store().flush();
}

void AdConstants::EnableLogs() {
  MobileToast::Show("Logs Enabled", false);
  engine::store().set_int("UseLogs", 1);
  engine::store().flush();
}

std::optional<std::string> AdConstants::GetAdmobTestID(AdFormat format) {
  switch (format) {
    case AdFormat::Banner:
    case AdFormat::MREC:
      return "ca-app-pub-3940256099942544/6300978111";
    case AdFormat::Interstitial:
      return "ca-app-pub-3940256099942544/1033173712";
    case AdFormat::Rewarded:
      return "ca-app-pub-3940256099942544/5224354917";
    case AdFormat::AppOpen:
      return "ca-app-pub-3940256099942544/9257395921";
    case AdFormat::NativeAd:
      return "ca-app-pub-3940256099942544/2247696110";
    // RewardedInt lands here and gets no unit, so callers need a fallback such as value_or.
    default:
      return std::nullopt;
  }
}
