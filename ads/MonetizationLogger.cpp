/*
 * Sends each line to the engine's debug log first and then to the vendor plug-in, keeping ordinary
 * lines and errors on separate calls in both.
 */
#include "ads/MonetizationLogger.h"

#include "platform/services.h"
#include "platform/engine.h"

void MonetizationLogger::Log(const std::string& message) {
  engine::debug_log(message);
  services::vendor_plugin().log_message(message);
}

void MonetizationLogger::LogError(const std::string& message) {
  engine::debug_log_error(message);
  services::vendor_plugin().log_error(message);
}

void MonetizationLogger::LogException(const std::string& message, const std::string& trace) {
  LogError(message);
  LogError(trace);
}
