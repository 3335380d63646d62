// The ad framework's log lines: the game's debug log and the maker's plug-in
// ("com.velmarin.device.VLMonetization"), which receives every line unfiltered.
#pragma once
#include <string>

class MonetizationLogger {
 public:
  static void Log(const std::string& message);
  static void LogError(const std::string& message);
  // LogError(message), then LogError(trace): where and how the failure happened.
  static void LogException(const std::string& message, const std::string& trace);
};
