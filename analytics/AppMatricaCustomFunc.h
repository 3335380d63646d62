// The custom event every gameplay screen reports through.
#pragma once
#include <string>

#include "platform/object.h"

class AppMatricaCustomFunc : public engine::Component {
 public:
  // Logs the line "Event: evt: key: key: value: value" and reports `evt` with the parameter
  // `evt` = `value`; failures are logged and never reach the caller.
  static void ReportCustomEvent(const std::string& evt, const std::string& key,
                                const std::string& value);
};
