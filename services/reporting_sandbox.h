// The sandbox attribution and secondary analytics services: what they are sent goes to the
// event log under the services "attribution" and "secondary".
#pragma once

#include "platform/attribution.h"
#include "platform/secondary_analytics.h"
#include "services/control.h"

namespace services {

class AttributionSandbox final : public attribution::Service {
 public:
  explicit AttributionSandbox(EventLog& events) : events_(events) {}
  void track_ad_revenue(const attribution::AdRevenue& revenue) override;
  void track_third_party_sharing(const attribution::ThirdPartySharing& sharing) override;
  void track_event(const std::string& token) override;

 private:
  EventLog& events_;
};

class SecondaryAnalyticsSandbox final : public secondary::Service {
 public:
  explicit SecondaryAnalyticsSandbox(EventLog& events) : events_(events) {}
  void report_event(std::string_view name, std::string_view json) override;
  void report_ad_revenue(const secondary::AdRevenue& revenue) override;
  void report_error(std::string_view condition, std::string_view stack_trace) override;

 private:
  EventLog& events_;
};

}  // namespace services
