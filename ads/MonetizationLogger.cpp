#include "ads/MonetizationLogger.h"

#include "ads/AdServices.h"
#include "platform/engine.h"

void MonetizationLogger::Log(const std::string& message) {
  engine::debug_log(message);
  adsvc::vendor().log_message(message);
}

void MonetizationLogger::LogError(const std::string& message) {
  engine::debug_log_error(message);
  adsvc::vendor().log_error(message);
}

void MonetizationLogger::LogException(const std::string& message, const std::string& trace) {
  LogError(message);
  LogError(trace);
}
