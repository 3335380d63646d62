// The secondary analytics service: events with JSON text, ad revenue records and errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace services::secondary {

enum class AdType { Unknown, Native, Banner, Rewarded, Interstitial, Mrec, Other };

// "unknown", "native", "banner", "rewarded", "interstitial", "mrec", "other".
const char* to_string(AdType type);

struct AdRevenue {
  double amount = 0;  // the service's decimal amount
  std::string currency;
  std::optional<AdType> ad_type;
  std::string ad_network;
  std::string ad_unit_id;
  std::string ad_unit_name;
  std::string ad_placement_id;
  std::string ad_placement_name;
  std::string precision;
  std::string payload;
};

class Service {
 public:
  virtual ~Service() = default;
  // Reports an event; `json` is its parameters as JSON text (empty: none). Text that is not a
  // JSON object is kept as it came, under "raw".
  virtual void report_event(std::string_view name, std::string_view json) = 0;
  virtual void report_ad_revenue(const AdRevenue& revenue) = 0;
  // Reports an error with its condition text and stack trace.
  virtual void report_error(std::string_view condition, std::string_view stack_trace) = 0;
};

}  // namespace services::secondary
