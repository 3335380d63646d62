// The attribution service: ad revenue records and partner data-sharing settings.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace services::attribution {

struct AdRevenue {
  explicit AdRevenue(std::string source_in) : source(std::move(source_in)) {}
  void set_revenue(double amount, std::string currency_code) {
    revenue = amount;
    currency = std::move(currency_code);
  }
  std::string source;
  std::optional<double> revenue;
  std::string currency;
  std::string revenue_network;
  std::string revenue_unit;
  std::string revenue_placement;
};

// Third-party sharing: `enabled` unset leaves sharing as it is; granular options by partner.
struct ThirdPartySharing {
  std::optional<bool> enabled;
  void add_granular_option(const std::string& partner, const std::string& key,
                           const std::string& value) {
    granular_options[partner][key] = value;
  }
  std::map<std::string, std::map<std::string, std::string>> granular_options;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual void track_ad_revenue(const AdRevenue& revenue) = 0;
  virtual void track_third_party_sharing(const ThirdPartySharing& sharing) = 0;
  virtual void track_event(const std::string& token) = 0;
};

}  // namespace services::attribution
