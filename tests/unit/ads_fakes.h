// Stand-ins for the outside services the ad framework talks to. They answer only when a test
// tells them to, from the test's own thread, so every step is deterministic.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services.h"

namespace fakes {

using namespace services;

// Keeps a record of what the adapter does to one banner view. No event fires by itself: load()
// just counts and keeps the request, so a test raises on_loaded or on_load_failed through the
// pointer kept in Admob::banners. Calls after destroy() are still recorded, which lets a test play
// late events on an old view.
struct Banner : admob::BannerView {
  std::string unit;
  admob::AdSize sz;
  admob::AdPosition pos;
  int loads = 0, shows = 0, hides = 0;
  bool destroyed = false, visible = false;
  std::vector<admob::AdRequest> requests;
  void load(const admob::AdRequest& r) override {
    loads++;
    requests.push_back(r);
  }
  void show() override {
    shows++;
    // load() leaves visible alone, so a test can tell a banner that was loaded from one that was
    // shown.
    visible = true;
  }
  void hide() override {
    hides++;
    visible = false;
  }
  void destroy() override { destroyed = true; }
  std::string ad_unit() const override { return unit; }
  admob::AdSize size() const override { return sz; }
  admob::AdPosition position() const override { return pos; }
};

// The shared part of the full-screen ads below. It derives from the particular service interface,
// so each fake keeps that interface's events. show() is left to the derived types because the
// rewarded one takes a callback.
template <class Base>
struct FullScreen : Base {
  // showable is the test's switch for an ad that can no longer be presented. Once destroy() has
  // run, can_show() stays false whatever showable says.
  bool showable = true, destroyed = false;
  int shows = 0;
  std::string unit;
  bool can_show() const override { return showable && !destroyed; }
  void destroy() override { destroyed = true; }
  std::string ad_unit() const override { return unit; }
};
struct Interstitial : FullScreen<admob::InterstitialAd> {
  void show() override { shows++; }
};
struct AppOpen : FullScreen<admob::AppOpenAd> {
  void show() override { shows++; }
};
struct Rewarded : FullScreen<admob::RewardedAd> {
  std::function<void(admob::Reward)> earned;
  void show(std::function<void(admob::Reward)> on_earned) override {
    shows++;
    // The callback is kept, not run, so showing the ad grants nothing until the test calls earned.
    // A second show() replaces the callback of the first.
    earned = std::move(on_earned);
  }
};

// Stands in for AdMob by holding the callbacks it is given. A test answers a load by calling the
// stored callback with an ad, or with null and an error. Answered callbacks stay in their vectors,
// so a vector's size counts the loads asked for so far, not the ones still waiting.
struct Admob : admob::Network {
  admob::RequestConfiguration config;
  std::function<void(admob::InitializationStatus)> init_done;
  std::vector<std::shared_ptr<Banner>> banners;
  std::vector<admob::LoadCallback<admob::InterstitialAd>> inter_loads;
  std::vector<admob::LoadCallback<admob::RewardedAd>> rewarded_loads;
  std::vector<admob::LoadCallback<admob::AppOpenAd>> app_open_loads;
  // Interstitial, rewarded and app-open loads share this list in call order, so back() is the
  // newest of the three kinds. Banner requests are kept in their own Banner.
  std::vector<admob::AdRequest> requests;

  void set_ios_app_pause_on_background(bool) override {}
  void set_request_configuration(const admob::RequestConfiguration& c) override { config = c; }
  admob::RequestConfiguration request_configuration() const override { return config; }
  void set_raise_ad_events_on_main_thread(bool) override {}
  void initialize(std::function<void(admob::InitializationStatus)> done) override {
    init_done = std::move(done);
  }
  // Derived from the waiting callback: it reads false only while a start waits for ready().
  bool initialized() const override { return !init_done; }
  bool has_main_thread_relay() const override { return false; }
  void remove_main_thread_relay() override {}
  std::shared_ptr<admob::BannerView> create_banner(const std::string& unit, admob::AdSize size,
                                                   admob::AdPosition pos) override {
    auto b = std::make_shared<Banner>();
    b->unit = unit;
    b->sz = size;
    b->pos = pos;
    // The same object goes to the adapter and into this list, so a test can still inspect the view
    // and raise its events after the adapter has let go of it.
    banners.push_back(b);
    return b;
  }
  void load_interstitial(const std::string&, const admob::AdRequest& r,
                         admob::LoadCallback<admob::InterstitialAd> done) override {
    requests.push_back(r);
    inter_loads.push_back(std::move(done));
  }
  void load_rewarded(const std::string&, const admob::AdRequest& r,
                     admob::LoadCallback<admob::RewardedAd> done) override {
    requests.push_back(r);
    rewarded_loads.push_back(std::move(done));
  }
  // Neither the request nor the callback is kept, so such a load gets no answer and leaves no
  // trace in requests.
  void load_rewarded_interstitial(const std::string&, const admob::AdRequest&,
                                  admob::LoadCallback<admob::RewardedInterstitialAd>) override {}
  void load_app_open(const std::string&, const admob::AdRequest& r,
                     admob::LoadCallback<admob::AppOpenAd> done) override {
    requests.push_back(r);
    app_open_loads.push_back(std::move(done));
  }
  // Answers the network's start.
  void ready() {
    // The callback is moved out and the member cleared before the call, as a moved-from
    // std::function holds an unspecified value. Inside the callback initialized() therefore
    // already reads true, and a second ready() does nothing.
    auto done = std::move(init_done);
    init_done = nullptr;
    if (done) done({});
  }
};

// Stands in for the MAX network. Ad units are ignored: calls are counted by operation and
// readiness is kept by ad kind. Results reach the adapter through the events of the base, such as
// sdk_initialized or banner_loaded, which the test raises itself.
struct Max : max::Network {
  std::vector<std::string> test_ids, units;
  std::string sdk_key;
  bool consent = false, started = false;
  // Methods with an empty body leave no count here, so asking n() about them gives 0 and proves
  // nothing.
  std::map<std::string, int> calls;   // operation -> count
  // Set by the test alone. A load does not make an ad ready and a show does not use it up: once
  // "inter" is true it stays ready over several shows until the test sets it to false.
  std::map<std::string, bool> ready;  // "inter", "rewarded", "appopen"
  float width = 0;
  void set_test_device_advertising_identifiers(const std::vector<std::string>& ids) override {
    test_ids = ids;
  }
  void set_verbose_logging(bool) override {}
  void set_sdk_key(const std::string& k) override { sdk_key = k; }
  void initialize(const std::vector<std::string>& ids) override {
    units = ids;
    // is_initialized() turns true at once, while the adapter hears of the start through
    // sdk_initialized, which the test raises separately.
    started = true;
  }
  bool is_initialized() const override { return started; }
  void set_has_user_consent(bool c) override { consent = c; }
  bool has_user_consent() const override { return consent; }
  void create_banner(const std::string&, max::BannerPosition) override { calls["create_banner"]++; }
  void start_banner_auto_refresh(const std::string&) override { calls["auto_refresh"]++; }
  void stop_banner_auto_refresh(const std::string&) override {}
  void set_banner_extra_parameter(const std::string&, const std::string&,
                                  const std::string&) override {}
  void set_banner_background_color(const std::string&, max::Color) override {}
  void set_banner_width(const std::string&, float w) override { width = w; }
  void show_banner(const std::string&) override { calls["show_banner"]++; }
  void hide_banner(const std::string&) override { calls["hide_banner"]++; }
  void destroy_banner(const std::string&) override { calls["destroy_banner"]++; }
  void create_mrec(const std::string&, max::BannerPosition) override {}
  void show_mrec(const std::string&) override {}
  void hide_mrec(const std::string&) override {}
  void destroy_mrec(const std::string&) override {}
  void load_interstitial(const std::string&) override { calls["load_inter"]++; }
  bool is_interstitial_ready(const std::string&) const override { return get("inter"); }
  void show_interstitial(const std::string&) override { calls["show_inter"]++; }
  void load_rewarded(const std::string&) override { calls["load_rewarded"]++; }
  bool is_rewarded_ready(const std::string&) const override { return get("rewarded"); }
  void show_rewarded(const std::string&) override { calls["show_rewarded"]++; }
  void load_rewarded_interstitial(const std::string&) override {}
  bool is_rewarded_interstitial_ready(const std::string&) const override { return false; }
  void show_rewarded_interstitial(const std::string&) override {}
  void load_app_open(const std::string&) override { calls["load_appopen"]++; }
  bool is_app_open_ready(const std::string&) const override { return get("appopen"); }
  void show_app_open(const std::string&) override { calls["show_appopen"]++; }
  bool get(const std::string& k) const {
    // Looks the key up without adding it, as the method is const; a kind the test has not set
    // counts as not ready.
    auto it = ready.find(k);
    return it != ready.end() && it->second;
  }
  // operator[] adds a zero for an operation that has not been called, so the answer is 0 and not a
  // failure. That insertion is why the method is not const.
  int n(const std::string& k) { return calls[k]; }
};

// Holds one waiting callback for the update, one for the form and one for the options form. A new
// request of the same kind replaces the callback of the earlier one, so a test that wants to
// answer late must do so before asking again.
struct Consent : consent::Service {
  // Empty until update() is called, which is how a test sees whether consent was asked for at all.
  std::optional<consent::RequestParameters> params;
  consent::ErrorCallback update_done, form_done, options_done;
  bool can_request = false;
  consent::ConsentStatus status = consent::ConsentStatus::Unknown;
  consent::PrivacyOptionsRequirementStatus options =
      consent::PrivacyOptionsRequirementStatus::NotRequired;
  void update(const consent::RequestParameters& p, consent::ErrorCallback done) override {
    params = p;
    update_done = std::move(done);
  }
  bool can_request_ads() const override { return can_request; }
  consent::ConsentStatus consent_status() const override { return status; }
  consent::PrivacyOptionsRequirementStatus privacy_options_requirement_status() const override {
    return options;
  }
  void load_and_show_consent_form_if_required(consent::ErrorCallback d) override {
    form_done = std::move(d);
  }
  void show_privacy_options_form(consent::ErrorCallback d) override { options_done = std::move(d); }
  void reset() override {}
};

// Device preferences in two maps, one for strings and one for ints. A key stored as a string is
// not found by get_int(), which then gives the caller's default; contains() and remove() look in
// both maps.
struct Prefs : android::SharedPreferences {
  // std::less<> lets find() and count() take a string_view directly; adding and erasing below
  // build a std::string.
  std::map<std::string, std::string, std::less<>> s;
  std::map<std::string, int, std::less<>> i;
  std::string get_string(std::string_view k, std::string_view d) const override {
    auto it = s.find(k);
    return it == s.end() ? std::string(d) : it->second;
  }
  int get_int(std::string_view k, int d) const override {
    auto it = i.find(k);
    return it == i.end() ? d : it->second;
  }
  bool contains(std::string_view k) const override { return s.count(k) || i.count(k); }
  void put_string(std::string_view k, std::string_view v) override { s[std::string(k)] = v; }
  void put_int(std::string_view k, int v) override { i[std::string(k)] = v; }
  void remove(std::string_view k) override {
    s.erase(std::string(k));
    i.erase(std::string(k));
  }
};

struct Android : android::Bridge {
  Prefs prefs;
  // has_activity false plays a moment with no activity on screen; picker_ok false plays a device
  // that cannot open the Wi-Fi picker.
  bool has_activity = true, picker_ok = true;
  int pickers = 0;
  std::optional<android::Activity> current_activity() const override {
    if (!has_activity) return std::nullopt;
    return android::Activity{7};
  }
  bool show_toast(android::Activity, std::string_view, android::ToastLength) override {
    return true;
  }
  bool open_wifi_picker(android::Activity) override {
    // Counts attempts, including those that picker_ok then reports as failed.
    pickers++;
    return picker_ok;
  }
  android::SharedPreferences& default_shared_preferences() override { return prefs; }
};

struct Secondary : secondary::Service {
  // The JSON is kept as the text that was sent, so tests can compare it exactly and check that it
  // parses.
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<secondary::AdRevenue> revenues;
  std::vector<std::pair<std::string, std::string>> errors;
  void report_event(std::string_view name, std::string_view json) override {
    events.emplace_back(name, json);
  }
  void report_ad_revenue(const secondary::AdRevenue& r) override { revenues.push_back(r); }
  void report_error(std::string_view c, std::string_view t) override { errors.emplace_back(c, t); }
};

struct Attribution : attribution::Service {
  std::vector<attribution::AdRevenue> revenues;
  std::vector<attribution::ThirdPartySharing> sharing;
  void track_ad_revenue(const attribution::AdRevenue& r) override { revenues.push_back(r); }
  void track_third_party_sharing(const attribution::ThirdPartySharing& s) override {
    sharing.push_back(s);
  }
  void track_event(const std::string&) override {}
};

struct Primary : PrimaryAnalytics {
  // ordered_json keeps the order in which keys were added, so comparing dump() texts also checks
  // the order of an event's parameters.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  // Holds the latest grant alone; each call replaces the list.
  std::vector<std::pair<ConsentType, bool>> consent;
  std::function<void(DependencyStatus)> deps;
  void set_log_level_errors_only() override {}
  void check_and_fix_dependencies(std::function<void(DependencyStatus)> d) override {
    deps = std::move(d);
  }
  void set_collection_enabled(bool) override {}
  void log_event(std::string_view n) override {
    // An event without parameters is stored with an empty object, so the three ways of logging
    // give entries of one shape.
    events.emplace_back(n, nlohmann::ordered_json::object());
  }
  void log_event(std::string_view n,
                 const std::vector<std::pair<std::string, std::string>>& p) override {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // With a repeated key the later value wins and keeps the first one's place.
    for (auto& [k, v] : p) j[k] = v;
    events.emplace_back(n, j);
  }
  void log_event_json(std::string_view n, const nlohmann::ordered_json& p) override {
    events.emplace_back(n, p);
  }
  void set_consent(const std::vector<std::pair<ConsentType, bool>>& g) override { consent = g; }
};

struct Vendor : vendor::Plugin {
  // Set it to nullopt to play a device that gives no advertising id.
  std::optional<std::string> id = "ad-id-1";
  std::vector<std::string> messages, errors;
  std::optional<std::string> get_advertising_id(android::Activity) override { return id; }
  void log_message(std::string_view t) override { messages.emplace_back(t); }
  void log_error(std::string_view t) override { errors.emplace_back(t); }
};

struct RemoteSettings : remote_settings::Service {
  std::string value;
  // While false, get_json() hands back the caller's default. fetch_configs() just counts, so a
  // test sets value and has_value and then raises fetch_completed with the status it wants.
  bool has_value = false;
  int fetches = 0;
  void fetch_configs(const remote_settings::UserAttributes&,
                     const remote_settings::AppAttributes&) override {
    fetches++;
  }
  std::string get_json(std::string_view, std::string_view def) const override {
    return has_value ? value : std::string(def);
  }
};

struct RemoteConfig : remote_config::Service {
  // Three layers: defaults come from the game, fetched is what the test says the server holds, and
  // active is what activate() last copied from fetched. get_string() reads active, then defaults,
  // so a fetched value stays unseen until it is activated.
  std::map<std::string, std::string> defaults, fetched, active;
  remote_config::ConfigInfo result;
  std::function<void()> defaults_done, fetch_done;
  std::function<void(bool)> activate_done;
  void set_defaults(const std::map<std::string, std::string>& d,
                    std::function<void()> done) override {
    defaults = d;
    defaults_done = std::move(done);
  }
  void fetch(std::chrono::seconds, std::function<void()> done) override {
    fetch_done = std::move(done);
  }
  remote_config::ConfigInfo info() const override { return result; }
  void activate(std::function<void(bool)> done) override {
    // The copy happens at once and replaces the whole map, so a key missing from fetched also goes
    // from active. The callback waits for the test, which means new values can be read before it
    // runs.
    active = fetched;
    activate_done = std::move(done);
  }
  std::string get_string(std::string_view k) const override {
    auto key = std::string(k);
    if (active.count(key)) return active.at(key);
    if (defaults.count(key)) return defaults.at(key);
    return "";
  }
  remote_config::ValueSource source(std::string_view) const override {
    return remote_config::ValueSource::Default;
  }
};

}  // namespace fakes
