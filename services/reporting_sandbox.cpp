/*
 * Turns attribution and analytics calls into entries of the shared event log. Each method builds
 * an ordered JSON object, so fields keep the order in which they are added, and appends it under
 * its service's name. Optional fields that are not set are left out rather than written as empty,
 * and some calls without their key field are dropped. The classes keep no state besides the
 * reference to the log, which must outlive them.
 */
#include "services/reporting_sandbox.h"

#include "platform/log.h"
#include "services/control.h"

namespace services {

using nlohmann::ordered_json;

const char* secondary::to_string(AdType type) {
  switch (type) {
    case AdType::Unknown:
      return "unknown";
    case AdType::Native:
      return "native";
    case AdType::Banner:
      return "banner";
    case AdType::Rewarded:
      return "rewarded";
    case AdType::Interstitial:
      return "interstitial";
    case AdType::Mrec:
      return "mrec";
    case AdType::Other:
      return "other";
  }
  return "unknown";
}

void AttributionSandbox::track_ad_revenue(const attribution::AdRevenue& r) {
  if (r.source.empty()) {
    spdlog::warn("services: attribution ad revenue without a source dropped");
    return;
  }
  ordered_json p = ordered_json::object();
  p["source"] = r.source;
  // The currency is written only together with an amount, as it says nothing alone.
  if (r.revenue) {
    p["revenue"] = *r.revenue;
    p["currency"] = r.currency;
  }
  if (!r.revenue_network.empty()) p["revenue_network"] = r.revenue_network;
  if (!r.revenue_unit.empty()) p["revenue_unit"] = r.revenue_unit;
  if (!r.revenue_placement.empty()) p["revenue_placement"] = r.revenue_placement;
  events_.append("attribution", "ad_revenue", p);
}

void AttributionSandbox::track_third_party_sharing(const attribution::ThirdPartySharing& s) {
  ordered_json p = ordered_json::object();
  // Written only when set, so the log can tell an explicit false from no choice at all.
  if (s.enabled) p["enabled"] = *s.enabled;
  // Each partner becomes a nested object beside `enabled`, holding its own options.
  for (const auto& [partner, options] : s.granular_options) {
    ordered_json o = ordered_json::object();
    for (const auto& [k, v] : options) o[k] = v;
    p[partner] = o;
  }
  events_.append("attribution", "third_party_sharing", p);
}

// The token itself serves as the event name, with no parameters. An empty one is dropped without a
// warning, unlike in the other methods that drop calls.
void AttributionSandbox::track_event(const std::string& token) {
  if (token.empty()) return;
  events_.append("attribution", token, ordered_json::object());
}

void SecondaryAnalyticsSandbox::report_event(std::string_view name, std::string_view json) {
  if (name.empty()) {
    spdlog::warn("services: secondary analytics event without a name dropped");
    return;
  }
  ordered_json params = ordered_json::object();
  if (!json.empty()) {
    // Parsing without exceptions gives a discarded value for bad JSON. Valid JSON that is not an
    // object is kept as text too: `[1]` is logged as a `raw` field holding `[1]`. Empty input
    // leaves the parameters an empty object.
    auto parsed = ordered_json::parse(json, nullptr, false);
    if (parsed.is_object()) {
      params = std::move(parsed);
    } else {
      // The real service keeps what it was sent; so does the log, as text.
      params["raw"] = std::string(json);
    }
  }
  events_.append("secondary", name, params);
}

// Amount and currency are written in every case; the ad type only when set, by its name.
void SecondaryAnalyticsSandbox::report_ad_revenue(const secondary::AdRevenue& r) {
  ordered_json p = ordered_json::object();
  p["amount"] = r.amount;
  p["currency"] = r.currency;
  if (r.ad_type) p["ad_type"] = secondary::to_string(*r.ad_type);
  // Skips empty texts, so a field present in the log was really supplied.
  auto put = [&p](const char* key, const std::string& v) {
    if (!v.empty()) p[key] = v;
  };
  put("ad_network", r.ad_network);
  put("ad_unit_id", r.ad_unit_id);
  put("ad_unit_name", r.ad_unit_name);
  put("ad_placement_id", r.ad_placement_id);
  put("ad_placement_name", r.ad_placement_name);
  put("precision", r.precision);
  put("payload", r.payload);
  events_.append("secondary", "ad_revenue", p);
}

// Both fields are written even when empty, and no error is dropped.
void SecondaryAnalyticsSandbox::report_error(std::string_view condition,
                                             std::string_view stack_trace) {
  ordered_json p = ordered_json::object();
  p["condition"] = std::string(condition);
  p["stack_trace"] = std::string(stack_trace);
  events_.append("secondary", "error", p);
}

}  // namespace services
