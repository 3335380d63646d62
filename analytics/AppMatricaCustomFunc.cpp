/*
 * Writes a gameplay event to the debug log, then passes it to the FirebaseInitialize instance
 * inside a try block. A missing instance is thrown as an exception, so it ends in the same log
 * line as a failed report.
 */
#include "analytics/AppMatricaCustomFunc.h"

#include <stdexcept>

#include "analytics/FirebaseInitialize.h"
#include "platform/engine.h"

void AppMatricaCustomFunc::ReportCustomEvent(const std::string& evt, const std::string& key,
                                             const std::string& value) {
  engine::debug_log("Event: " + evt + ": key: " + key + ": value: " + value);
  try {
    if (!FirebaseInitialize::instance)
      throw std::runtime_error("the analytics reporter does not exist");
    FirebaseInitialize::instance->CustomEvent(evt, key, value);
  } catch (const std::exception& e) {
    engine::debug_log(std::string("ex.Message : ") + e.what());
  }
}
