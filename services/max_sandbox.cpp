/*
 * Simulates an ad mediation network: loads are planned from the settings, answered after a delay
 * by scheduler tasks, and drawn by the overlay. Banners and rectangles share the view methods and
 * differ by a bool; the full-screen formats share load(), ready() and show() and differ by Kind.
 * The state of each ad changes under mutex_, while events are raised after it is released, so a
 * handler may call back in. The SDK key has to be set before initialize(), and full-screen loads
 * are refused until the network is ready.
 */
#include "services/max_sandbox.h"

#include <algorithm>

#include "platform/log.h"
#include "services/control.h"

namespace services {

const char* max::to_string(BannerPosition position) {
  switch (position) {
    case BannerPosition::TopLeft:
      return "top_left";
    case BannerPosition::TopCenter:
      return "top";
    case BannerPosition::TopRight:
      return "top_right";
    case BannerPosition::Centered:
      return "center";
    case BannerPosition::CenterLeft:
      return "center_left";
    case BannerPosition::CenterRight:
      return "center_right";
    case BannerPosition::BottomLeft:
      return "bottom_left";
    case BannerPosition::BottomCenter:
      return "bottom";
    case BannerPosition::BottomRight:
      return "bottom_right";
  }
  return "bottom";
}

namespace {

// Packs as 0xRRGGBBAA. Adding 0.5 rounds instead of cutting: (1, 0.5, 0, 1) gives 255, 128, 0,
// 255, so 0xFF8000FF. The clamp comes first because converting an out-of-range float to unsigned
// is undefined.
unsigned pack(max::Color c) {
  auto byte = [](float v) { return static_cast<unsigned>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
  return byte(c.r) << 24 | byte(c.g) << 16 | byte(c.b) << 8 | byte(c.a);
}

// Indexed by the value of Kind, so the order has to follow that enum, as in kind_label(). These
// names also form the settings keys and the keys of loads_.
const char* kind_format(int kind) {
  static const char* names[] = {"interstitial", "rewarded", "rewarded_interstitial", "appopen"};
  return names[kind];
}

const char* kind_label(int kind) {
  static const char* names[] = {"INTER", "REWARDED", "REWARDED_INTER", "APPOPEN"};
  return names[kind];
}

}  // namespace

struct MaxSandbox::View {
  BannerInfo info;
  std::uint64_t overlay_id = 0;
  std::uint64_t generation = 0;  // of the view: a destroyed and re-created view starts anew
  bool loading = false;
  bool paid = false;
};

MaxSandbox::MaxSandbox(AdContext context) : ctx_(context) {}

MaxSandbox::~MaxSandbox() = default;

void MaxSandbox::set_test_device_advertising_identifiers(const std::vector<std::string>& ids) {
  std::lock_guard lock(mutex_);
  test_devices_ = ids;
}

std::vector<std::string> MaxSandbox::test_devices() const {
  std::lock_guard lock(mutex_);
  return test_devices_;
}

void MaxSandbox::set_verbose_logging(bool on) {
  spdlog::debug("services: MAX verbose logging {}", on ? "on" : "off");
}

void MaxSandbox::set_sdk_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  sdk_key_ = key;
}

void MaxSandbox::set_has_user_consent(bool consent) {
  consent_ = consent;
  spdlog::debug("services: MAX user consent = {}", consent);
}

// The refusal without a key comes before started_ is set, so a later call with a key still works.
void MaxSandbox::initialize(const std::vector<std::string>& ad_unit_ids) {
  {
    std::lock_guard lock(mutex_);
    if (sdk_key_.empty()) {
      spdlog::error("services: MAX initialised without an SDK key; it will not start");
      return;
    }
    if (started_) {
      spdlog::warn("services: MAX initialised twice; the second call is ignored");
      return;
    }
    // Set at once, not when the delay ends, so a second call during the delay is refused too.
    started_ = true;
  }
  const auto latency = delay_setting(ctx_.config, "max.init_latency_ms", 400);
  spdlog::debug("services: MAX starting with {} ad units ({} ms)", ad_unit_ids.size(),
                latency.count());
  ctx_.scheduler.post_after(latency, [this] {
    // Before the event, so that a handler of sdk_initialized can load ads straight away.
    initialized_ = true;
    spdlog::debug("services: MAX ready");
    sdk_initialized.raise(max::SdkConfiguration{true, "US"});
  });
}

max::AdInfo MaxSandbox::info(const std::string& ad_unit, const char* format) const {
  max::AdInfo i;
  i.ad_unit_identifier = ad_unit;
  i.format = format;
  i.network_name = ctx_.config.get_string("max.network_name", "AppLovin");
  static const std::map<std::string, std::string, std::less<>> settings{
      {"BANNER", "banner"},
      {"MREC", "mrec"},
      {"INTER", "interstitial"},
      {"REWARDED", "rewarded"},
      {"REWARDED_INTER", "rewarded_interstitial"},
      {"APPOPEN", "appopen"}};
  auto it = settings.find(std::string_view(format));
  const std::string name = it == settings.end() ? "banner" : it->second;
  const double def = name == "banner" ? 0.0008 : name == "mrec" ? 0.0015 : 0.012;
  i.revenue = std::max(0.0, ctx_.config.get_double("max." + name + ".revenue", def));
  return i;
}

// Banners and rectangles.

void MaxSandbox::create_banner(const std::string& ad_unit, max::BannerPosition position) {
  create_view(false, ad_unit, position);
}
void MaxSandbox::create_mrec(const std::string& ad_unit, max::BannerPosition position) {
  create_view(true, ad_unit, position);
}

// Builds the view hidden and starts its first load. Before the network is ready it only warns and
// goes on, unlike load(), which refuses. A unit that already has a view keeps it, position
// included.
void MaxSandbox::create_view(bool mrec, const std::string& ad_unit, max::BannerPosition position) {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_)
      spdlog::warn("services: MAX {} created before the network is ready",
                   mrec ? "mrec" : "banner");
    auto& views = mrec ? mrecs_ : banners_;
    auto& slot = views[ad_unit];
    if (slot) {
      spdlog::debug("services: MAX {} {} exists already", mrec ? "mrec" : "banner", ad_unit);
      return;
    }
    slot = std::make_unique<View>();
    // One counter serves banners and rectangles alike and only goes up, so a re-created view can't
    // match tasks posted for the old one.
    static std::uint64_t next_generation = 1;
    slot->generation = next_generation++;
    slot->info.exists = true;
    slot->info.position = position;
    slot->info.width_dp = mrec ? 300 : 320;
    OverlayBanner b;
    b.network = "MAX";
    b.format = mrec ? "mrec" : "banner";
    b.ad_unit = ad_unit;
    b.anchor = max::to_string(position);
    b.width_dp = slot->info.width_dp;
    b.height_dp = mrec ? 250 : 50;
    const auto gen = slot->generation;
    // A click is passed to the scheduler, so the overlay's call itself neither takes mutex_ nor
    // runs the game's handler.
    b.on_click = [this, mrec, ad_unit, gen] {
      ctx_.scheduler.post_after(std::chrono::milliseconds(0), [this, mrec, ad_unit, gen] {
        {
          std::lock_guard lock(mutex_);
          auto& views = mrec ? mrecs_ : banners_;
          auto it = views.find(ad_unit);
          if (it == views.end() || it->second->generation != gen) return;
        }
        (mrec ? mrec_clicked : banner_clicked)
            .raise(ad_unit, info(ad_unit, mrec ? "MREC" : "BANNER"));
      });
    };
    slot->overlay_id = ctx_.overlay.add_banner(b);
    generation = slot->generation;
  }
  load_view(mrec, ad_unit, generation);
}

// Starts a load for the first ad and for each refresh. The outcome is drawn here, before the wait,
// and carried by the task; loads_ counts the start, whether or not the load later fills.
void MaxSandbox::load_view(bool mrec, const std::string& ad_unit, std::uint64_t generation) {
  const char* format = mrec ? "mrec" : "banner";
  {
    std::lock_guard lock(mutex_);
    auto& views = mrec ? mrecs_ : banners_;
    auto it = views.find(ad_unit);
    if (it == views.end() || it->second->generation != generation) return;
    it->second->loading = true;
    ++loads_[format];
  }
  const auto plan = plan_load(ctx_.config, ctx_.random, "max", format);
  ctx_.scheduler.post_after(plan.latency, [this, mrec, ad_unit, generation, plan] {
    finish_view_load(mrec, ad_unit, generation, plan);
  });
}

// Ends a load and decides who reports the impression. If the view is shown, revenue is raised
// here, right after the loaded event; if hidden, paid stays false and set_view_shown() raises it
// at the first show. With a banner shown throughout, each filled refresh therefore brings one more
// revenue event.
void MaxSandbox::finish_view_load(bool mrec, const std::string& ad_unit, std::uint64_t generation,
                                  const LoadPlan& plan) {
  bool refresh = false, paid = false;
  {
    std::lock_guard lock(mutex_);
    auto& views = mrec ? mrecs_ : banners_;
    auto it = views.find(ad_unit);
    if (it == views.end() || it->second->generation != generation) return;
    View& v = *it->second;
    v.loading = false;
    v.info.loaded = plan.fills;
    v.paid = false;
    if (plan.fills && v.info.shown) paid = v.paid = true;
    sync_view_locked(v);
    // Read under the lock and used after the events, whatever the load's result, so a failed load
    // does not end the refresh cycle.
    refresh = v.info.auto_refresh && !mrec;
  }
  const char* format = mrec ? "MREC" : "BANNER";
  if (plan.fills) {
    (mrec ? mrec_loaded : banner_loaded).raise(ad_unit, info(ad_unit, format));
    if (paid)
      (mrec ? mrec_revenue_paid : banner_revenue_paid).raise(ad_unit, info(ad_unit, format));
  } else {
    (mrec ? mrec_load_failed : banner_load_failed)
        .raise(ad_unit, max::ErrorInfo{plan.error_code == 3 ? 204 : -1, plan.error_message});
  }
  if (refresh) schedule_refresh(ad_unit, generation);
}

// The caller holds mutex_. The game's wish and the load's result are kept apart: visible needs
// both, so a view shown early appears when its load fills. The lambda refers to v, so it has to
// run before update_banner() returns.
void MaxSandbox::sync_view_locked(const View& v) {
  ctx_.overlay.update_banner(v.overlay_id, [&](OverlayBanner& b) {
    b.loaded = v.info.loaded;
    b.visible = v.info.loaded && v.info.shown;
    b.width_dp = v.info.width_dp;
    b.background = pack(v.info.background);
  });
}

void MaxSandbox::start_banner_auto_refresh(const std::string& ad_unit) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = banners_.find(ad_unit);
    if (it == banners_.end() || it->second->info.auto_refresh) return;
    it->second->info.auto_refresh = true;
    // A load under way schedules the next refresh when it ends.
    if (it->second->loading) return;
    generation = it->second->generation;
  }
  schedule_refresh(ad_unit, generation);
}

// Posts one refresh, not a repeating timer: the task calls load_view(), and finish_view_load()
// calls back here, so the interval counts from the end of a load. The setting is in seconds while
// the helper gives milliseconds: 30 is read as 30 ms, and times 1000 makes 30000 ms. Zero or less
// turns refreshing off.
void MaxSandbox::schedule_refresh(const std::string& ad_unit, std::uint64_t generation) {
  const auto every = delay_setting(ctx_.config, "max.banner.refresh_s", 30) * 1000;
  if (every.count() <= 0) return;
  ctx_.scheduler.post_after(every, [this, ad_unit, generation] {
    {
      std::lock_guard lock(mutex_);
      auto it = banners_.find(ad_unit);
      // Things may have changed during the wait: the view gone or replaced, refreshing stopped, or
      // a load already running, which schedules the next refresh itself.
      if (it == banners_.end() || it->second->generation != generation ||
          !it->second->info.auto_refresh || it->second->loading)
        return;
    }
    load_view(false, ad_unit, generation);
  });
}

// A timer already posted is not cancelled; it ends without a load if the flag is off when it
// fires.
void MaxSandbox::stop_banner_auto_refresh(const std::string& ad_unit) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(ad_unit);
  if (it != banners_.end()) it->second->info.auto_refresh = false;
}

// Only recorded for banner_info(), with no effect on the overlay. As with color and width, a call
// for a unit without a banner is dropped, so the banner has to be created first.
void MaxSandbox::set_banner_extra_parameter(const std::string& ad_unit, const std::string& key,
                                            const std::string& value) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(ad_unit);
  if (it != banners_.end()) it->second->info.extras[key] = value;
}

void MaxSandbox::set_banner_background_color(const std::string& ad_unit, max::Color color) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(ad_unit);
  if (it == banners_.end()) return;
  it->second->info.background = color;
  sync_view_locked(*it->second);
}

void MaxSandbox::set_banner_width(const std::string& ad_unit, float width_dp) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(ad_unit);
  if (it == banners_.end()) return;
  it->second->info.width_dp = std::clamp(width_dp, 1.0f, static_cast<float>(admob::kScreenWidthDp));
  sync_view_locked(*it->second);
}

// Reports the impression at most once per load: show, hide and show again raise revenue once,
// until a new load clears paid. Showing before the load ends only stores the wish, and
// finish_view_load() reports it later.
void MaxSandbox::set_view_shown(bool mrec, const std::string& ad_unit, bool shown) {
  bool paid = false;
  {
    std::lock_guard lock(mutex_);
    auto& views = mrec ? mrecs_ : banners_;
    auto it = views.find(ad_unit);
    if (it == views.end()) {
      spdlog::debug("services: MAX {} {} shown or hidden before it was created",
                    mrec ? "mrec" : "banner", ad_unit);
      return;
    }
    View& v = *it->second;
    v.info.shown = shown;
    if (shown && v.info.loaded && !v.paid) paid = v.paid = true;
    sync_view_locked(v);
  }
  if (paid) {
    const char* format = mrec ? "MREC" : "BANNER";
    ctx_.scheduler.post_after(std::chrono::milliseconds(0), [this, mrec, ad_unit, format] {
      (mrec ? mrec_revenue_paid : banner_revenue_paid).raise(ad_unit, info(ad_unit, format));
    });
  }
}

void MaxSandbox::show_banner(const std::string& ad_unit) {
  set_view_shown(false, ad_unit, true);
}
void MaxSandbox::hide_banner(const std::string& ad_unit) {
  set_view_shown(false, ad_unit, false);
}
void MaxSandbox::show_mrec(const std::string& ad_unit) {
  set_view_shown(true, ad_unit, true);
}
void MaxSandbox::hide_mrec(const std::string& ad_unit) {
  set_view_shown(true, ad_unit, false);
}

// Nothing has to be cancelled: loads, refreshes and clicks still in the scheduler find no view, or
// one with another generation, and end silently.
void MaxSandbox::destroy_view(bool mrec, const std::string& ad_unit) {
  std::lock_guard lock(mutex_);
  auto& views = mrec ? mrecs_ : banners_;
  auto it = views.find(ad_unit);
  if (it == views.end()) return;
  ctx_.overlay.remove_banner(it->second->overlay_id);
  views.erase(it);
}

void MaxSandbox::destroy_banner(const std::string& ad_unit) {
  destroy_view(false, ad_unit);
}
void MaxSandbox::destroy_mrec(const std::string& ad_unit) {
  destroy_view(true, ad_unit);
}

MaxSandbox::BannerInfo MaxSandbox::banner_info(const std::string& ad_unit) const {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(ad_unit);
  return it == banners_.end() ? BannerInfo{} : it->second->info;
}

int MaxSandbox::loads(const std::string& format) const {
  std::lock_guard lock(mutex_);
  auto it = loads_.find(format);
  return it == loads_.end() ? 0 : it->second;
}

// Full-screen formats.

max::FullScreenEvents& MaxSandbox::events_of(Kind kind) {
  switch (kind) {
    case Kind::Interstitial:
      return interstitial;
    case Kind::Rewarded:
      return rewarded;
    case Kind::RewardedInterstitial:
      return rewarded_interstitial;
    case Kind::AppOpen:
      break;
  }
  return app_open;
}

// A refused call, before the network is ready or with an ad loading or waiting, raises no event,
// so there is no answer to wait for. Showing an ad clears ready, so the next one can be loaded
// while it is on screen.
void MaxSandbox::load(Kind kind, const std::string& ad_unit) {
  const int k = static_cast<int>(kind);
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    if (!initialized_) {
      spdlog::warn("services: MAX {} load before the network is ready; ignored", kind_format(k));
      return;
    }
    auto& state = full_screen_[{k, ad_unit}];
    if (state.loading || state.ready) return;  // one ad per unit, as the SDK does
    state.loading = true;
    generation = ++state.generation;
    ++loads_[kind_format(k)];
  }
  const auto plan = plan_load(ctx_.config, ctx_.random, "max", kind_format(k));
  ctx_.scheduler.post_after(plan.latency, [this, kind, k, ad_unit, generation, plan] {
    {
      std::lock_guard lock(mutex_);
      auto& state = full_screen_[{k, ad_unit}];
      if (state.generation != generation) return;
      // The state is settled before the events: a loaded handler can show the ad at once, and a
      // load_failed handler can load again.
      state.loading = false;
      state.ready = plan.fills;
    }
    if (plan.fills) {
      events_of(kind).loaded.raise(ad_unit, info(ad_unit, kind_label(k)));
    } else {
      events_of(kind).load_failed.raise(
          ad_unit, max::ErrorInfo{plan.error_code == 3 ? 204 : -1, plan.error_message});
    }
  });
}

bool MaxSandbox::ready(Kind kind, const std::string& ad_unit) const {
  std::lock_guard lock(mutex_);
  auto it = full_screen_.find({static_cast<int>(kind), ad_unit});
  return it != full_screen_.end() && it->second.ready;
}

void MaxSandbox::show(Kind kind, const std::string& ad_unit) {
  const int k = static_cast<int>(kind);
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    auto& state = full_screen_[{k, ad_unit}];
    if (!state.ready) {
      failure = "No ad is ready";
    } else {
      state.ready = false;
      state.showing = true;
    }
  }
  const std::string format = kind_format(k);
  if (failure.empty() && ctx_.config.get_bool("max." + format + ".show_fail", false)) {
    failure = "The ad could not be shown (forced by max." + format + ".show_fail)";
  }
  if (failure.empty()) {
    OverlayFullScreen screen{"MAX", format, ad_unit, ad_duration(ctx_.config).count() / 1000.0,
                             false};
    // The lambda runs on closing. It raises hidden directly when already on the scheduler's
    // worker; from another thread it posts the event, so the handler doesn't run inside that
    // thread's close call.
    const bool on_screen = ctx_.overlay.show_full_screen(screen, [this, kind, k, ad_unit] {
      auto raise = [this, kind, k, ad_unit] {
        {
          std::lock_guard lock(mutex_);
          full_screen_[{k, ad_unit}].showing = false;
        }
        events_of(kind).hidden.raise(ad_unit, info(ad_unit, kind_label(k)));
      };
      if (Scheduler::on_worker_thread())
        raise();
      else
        ctx_.scheduler.post_after(std::chrono::milliseconds(0), raise);
    });
    if (!on_screen) failure = "Another full-screen ad is on screen";
  }
  if (!failure.empty()) {
    {
      std::lock_guard lock(mutex_);
      full_screen_[{k, ad_unit}].showing = false;
    }
    spdlog::debug("services: MAX {} show failed: {}", format, failure);
    ctx_.scheduler.post_after(std::chrono::milliseconds(0), [this, kind, k, ad_unit, failure] {
      events_of(kind).display_failed.raise(ad_unit, max::ErrorInfo{-23, failure},
                                           info(ad_unit, kind_label(k)));
    });
    return;
  }
  ctx_.scheduler.post_after(std::chrono::milliseconds(0), [this, kind, k, ad_unit] {
    events_of(kind).displayed.raise(ad_unit, info(ad_unit, kind_label(k)));
    events_of(kind).revenue_paid.raise(ad_unit, info(ad_unit, kind_label(k)));
  });
  const bool rewarding = kind == Kind::Rewarded || kind == Kind::RewardedInterstitial;
  const bool autoclose = ctx_.config.get_bool("ads.autoclose", true);
  // Runs when the ad has played to its end. The reward goes out before the close, whose callback
  // raises hidden, so a game sees received_reward first. With ads.autoclose off, the ad stays up
  // until it is closed from elsewhere.
  ctx_.scheduler.post_after(ad_duration(ctx_.config), [this, kind, k, ad_unit, rewarding,
                                                       autoclose] {
    ctx_.overlay.set_played();
    if (rewarding) {
      events_of(kind).received_reward.raise(ad_unit, max::Reward{}, info(ad_unit, kind_label(k)));
    }
    if (autoclose) ctx_.overlay.close_full_screen();
  });
}

// The public calls from here on only pick the Kind. State is keyed by kind and unit, so one unit
// id used for two formats has two separate ads.
void MaxSandbox::load_interstitial(const std::string& u) {
  load(Kind::Interstitial, u);
}
bool MaxSandbox::is_interstitial_ready(const std::string& u) const {
  return ready(Kind::Interstitial, u);
}
void MaxSandbox::show_interstitial(const std::string& u) {
  show(Kind::Interstitial, u);
}
void MaxSandbox::load_rewarded(const std::string& u) {
  load(Kind::Rewarded, u);
}
bool MaxSandbox::is_rewarded_ready(const std::string& u) const {
  return ready(Kind::Rewarded, u);
}
void MaxSandbox::show_rewarded(const std::string& u) {
  show(Kind::Rewarded, u);
}
void MaxSandbox::load_rewarded_interstitial(const std::string& u) {
  load(Kind::RewardedInterstitial, u);
}
bool MaxSandbox::is_rewarded_interstitial_ready(const std::string& u) const {
  return ready(Kind::RewardedInterstitial, u);
}
void MaxSandbox::show_rewarded_interstitial(const std::string& u) {
  show(Kind::RewardedInterstitial, u);
}
void MaxSandbox::load_app_open(const std::string& u) {
  load(Kind::AppOpen, u);
}
bool MaxSandbox::is_app_open_ready(const std::string& u) const {
  return ready(Kind::AppOpen, u);
}
void MaxSandbox::show_app_open(const std::string& u) {
  show(Kind::AppOpen, u);
}

}  // namespace services
