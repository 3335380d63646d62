/*
 * Simulates the AdMob interface without a network: loads wait for a planned delay and then succeed
 * or fail, and ads are shown through the shared overlay. AdmobSandbox records requests and creates
 * the ads. A banner lives through many loads, while a full-screen ad is created by a successful
 * load and can be shown once. Results and events are posted to the scheduler, so they do not run
 * inside the call that caused them. Tasks hold ads by weak pointer but the sandbox by plain this,
 * so the sandbox must outlive its pending tasks.
 */
#include "services/admob_sandbox.h"

#include <algorithm>

#include "platform/log.h"
#include "services/control.h"

namespace services {

const char* admob::to_string(AdPosition position) {
  switch (position) {
    case AdPosition::Top:
      return "top";
    case AdPosition::Bottom:
      return "bottom";
    case AdPosition::TopLeft:
      return "top_left";
    case AdPosition::TopRight:
      return "top_right";
    case AdPosition::BottomLeft:
      return "bottom_left";
    case AdPosition::BottomRight:
      return "bottom_right";
    case AdPosition::Center:
      return "center";
  }
  // Reached only by a value that is none of the enumerators.
  return "bottom";
}

// The width is the screen's for FullWidth, zero or a negative value, and is otherwise capped at
// the screen's. The height is 15% of it, cut to a whole number and held within 50 to 90: a final
// width of 320 gives 48, raised to 50, and 400 gives 60.
admob::AdSize admob::anchored_adaptive_banner_size(int width) {
  const int w =
      width == AdSize::FullWidth || width <= 0 ? kScreenWidthDp : std::min(width, kScreenWidthDp);
  const int h = std::clamp(static_cast<int>(w * 0.15f), 50, 90);
  return {w, h, true};
}

namespace {

// Revenue of one impression in micros: admob.FORMAT.revenue_micros, default by format.
std::int64_t revenue_micros(const Config& config, const std::string& format) {
  long long def = format == "banner" ? 800 : format == "mrec" ? 1500 : 12345;
  // A negative setting counts as 0. A micro is a millionth of the currency unit, so the banner
  // default of 800 is 0.0008.
  return std::max(0LL, config.get_int("admob." + format + ".revenue_micros", def));
}

admob::AdValue paid_value(const Config& config, const std::string& format) {
  admob::AdValue v;
  v.value_micros = revenue_micros(config, format);
  v.currency_code = config.get_string("admob.currency", "USD");
  return v;
}

// A banner whose overlay entry exists from construction and is made visible by later loads. mutex_
// guards the generation and the four flags. It is released before the overlay is called or an
// event raised, so a handler may call back into the view without deadlock.
class BannerViewImpl final : public admob::BannerView,
                             public std::enable_shared_from_this<BannerViewImpl> {
 public:
  BannerViewImpl(AdContext ctx, std::string ad_unit, admob::AdSize size, admob::AdPosition position,
                 std::string format, std::function<void(const admob::AdRequest&)> note)
      : ctx_(ctx),
        ad_unit_(std::move(ad_unit)),
        size_(size),
        position_(position),
        format_(std::move(format)),
        note_(std::move(note)) {
    OverlayBanner b;
    b.network = "AdMob";
    b.format = format_;
    b.ad_unit = ad_unit_;
    b.anchor = admob::to_string(position_);
    b.width_dp = static_cast<float>(size_.width);
    b.height_dp = static_cast<float>(size_.height);
    overlay_id_ = ctx_.overlay.add_banner(b);
  }
  // Set once the view is owned by a shared pointer (the click handler holds a weak one).
  void wire_clicks() {
    // A weak pointer keeps the overlay's handler from keeping the view alive. The scheduler is
    // captured apart from the view, because a click may arrive when the view is gone; it must
    // outlive the overlay entry.
    std::weak_ptr<BannerViewImpl> weak = shared_from_this();
    Scheduler* scheduler = &ctx_.scheduler;
    ctx_.overlay.update_banner(overlay_id_, [weak, scheduler](OverlayBanner& b) {
      b.on_click = [weak, scheduler] {
        scheduler->post_after(std::chrono::milliseconds(0), [weak] {
          if (auto self = weak.lock()) self->on_clicked.raise();
        });
      };
    });
  }
  // Also runs after destroy(), so the overlay has to accept the removal of an id it no longer
  // holds.
  ~BannerViewImpl() override { ctx_.overlay.remove_banner(overlay_id_); }

  void load(const admob::AdRequest& request) override {
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      if (destroyed_) return;
      // Each load takes a new number, and a result with an older one is dropped. If load 2 starts
      // while load 1 is waiting, finish_load() ignores 1 and only load 2 raises a result.
      generation = ++generation_;
    }
    if (note_) note_(request);
    const auto plan = plan_load(ctx_.config, ctx_.random, "admob", format_);
    std::weak_ptr<BannerViewImpl> weak = shared_from_this();
    ctx_.scheduler.post_after(plan.latency, [weak, plan, generation] {
      auto self = weak.lock();
      if (!self) return;
      self->finish_load(plan, generation);
    });
  }
  void show() override { set_shown(true); }
  void hide() override { set_shown(false); }
  void destroy() override {
    {
      std::lock_guard lock(mutex_);
      if (destroyed_) return;
      // Set before the handlers are cleared, so loads still waiting stop at their own test. A
      // click already posted does not test the flag; the cleared handlers are what keep it silent.
      destroyed_ = true;
    }
    ctx_.overlay.remove_banner(overlay_id_);
    on_loaded.clear();
    on_load_failed.clear();
    on_clicked.clear();
    on_paid.clear();
  }
  std::string ad_unit() const override { return ad_unit_; }
  admob::AdSize size() const override { return size_; }
  admob::AdPosition position() const override { return position_; }

 private:
  void finish_load(const LoadPlan& plan, std::uint64_t generation) {
    {
      std::lock_guard lock(mutex_);
      if (destroyed_ || generation != generation_) return;
      // A failed reload also clears loaded_, which takes the previous ad off the screen. Clearing
      // paid_ lets the new ad report its own revenue.
      loaded_ = plan.fills;
      paid_ = false;
    }
    sync_overlay();
    if (plan.fills) {
      spdlog::debug("services: AdMob {} loaded ({})", format_, ad_unit_);
      on_loaded.raise();
      // Runs after the loaded handlers, so if one of them hides the banner no revenue is reported
      // until it is shown.
      maybe_paid();
    } else {
      spdlog::debug("services: AdMob {} failed to load: {}", format_, plan.error_message);
      on_load_failed.raise(admob::AdError{plan.error_code, plan.error_message});
    }
  }
  void set_shown(bool shown) {
    {
      std::lock_guard lock(mutex_);
      if (destroyed_) return;
      shown_ = shown;
    }
    sync_overlay();
    if (shown) {
      // Posted so that the paid event is not raised inside show(). Showing a banner that has
      // already paid does nothing more, because paid_ is still set.
      std::weak_ptr<BannerViewImpl> weak = shared_from_this();
      ctx_.scheduler.post_after(std::chrono::milliseconds(0), [weak] {
        if (auto self = weak.lock()) self->maybe_paid();
      });
    }
  }
  // Copies both flags under the lock and passes them on after releasing it. A banner is visible
  // only when it is both loaded and shown, so show() before the load ends has no effect on screen
  // yet.
  void sync_overlay() {
    bool loaded, shown;
    {
      std::lock_guard lock(mutex_);
      if (destroyed_) return;
      loaded = loaded_;
      shown = shown_;
    }
    ctx_.overlay.update_banner(overlay_id_, [&](OverlayBanner& b) {
      b.loaded = loaded;
      b.visible = loaded && shown;
    });
  }
  // One paid event per loaded ad, once it is on screen.
  void maybe_paid() {
    {
      std::lock_guard lock(mutex_);
      if (destroyed_ || !loaded_ || !shown_ || paid_) return;
      // Tested and set under the same lock, so a load ending while show() runs cannot raise two
      // paid events.
      paid_ = true;
    }
    on_paid.raise(paid_value(ctx_.config, format_));
  }

  AdContext ctx_;
  const std::string ad_unit_;
  const admob::AdSize size_;
  const admob::AdPosition position_;
  const std::string format_;
  std::function<void(const admob::AdRequest&)> note_;
  std::uint64_t overlay_id_ = 0;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  // shown_ starts as true: a new banner appears as soon as it loads, without a call to show().
  bool destroyed_ = false, loaded_ = false, shown_ = true, paid_ = false;
};

// The full-screen formats share one implementation; `Base` fixes which show() it offers.
template <class Base>
class FullScreenImpl : public Base, public std::enable_shared_from_this<FullScreenImpl<Base>> {
 public:
  FullScreenImpl(AdContext ctx, std::string ad_unit, std::string format)
      : ctx_(ctx), ad_unit_(std::move(ad_unit)), format_(std::move(format)) {}

  // False for good after the first show attempt, since nothing resets shown_; another show needs a
  // newly loaded ad.
  bool can_show() const override {
    std::lock_guard lock(mutex_);
    return !destroyed_ && !shown_;
  }
  // Bars later shows only. An ad already on screen carries on and still raises its events.
  void destroy() override {
    std::lock_guard lock(mutex_);
    destroyed_ = true;
  }
  std::string ad_unit() const override { return ad_unit_; }

 protected:
  // Claims the ad, puts it on the overlay, then posts its opening events and its end. An empty
  // failure means that the show may go on. The caller has to keep the ad until it closes: the
  // tasks hold it weakly, so letting go early loses the remaining events, the reward and the
  // automatic close.
  void start_show(std::function<void(admob::Reward)> on_earned) {
    std::weak_ptr<FullScreenImpl> weak = this->shared_from_this();
    std::string failure;
    {
      std::lock_guard lock(mutex_);
      if (destroyed_)
        failure = "The ad has been destroyed";
      else if (shown_)
        failure = "The ad has already been shown";
      else
        shown_ = true;
    }
    if (failure.empty() && ctx_.config.get_bool("admob." + format_ + ".show_fail", false)) {
      failure = "The ad could not be shown (forced by admob." + format_ + ".show_fail)";
    }
    if (failure.empty()) {
      OverlayFullScreen screen{"AdMob", format_, ad_unit_, 0, false};
      screen.duration = ad_duration(ctx_.config).count() / 1000.0;
      // The overlay may report the close from any thread. The closed event is raised at once on a
      // scheduler thread and posted from elsewhere. The context is copied so that the scheduler
      // can be reached even if the ad is gone.
      const bool on_screen = ctx_.overlay.show_full_screen(screen, [weak, this_ctx = ctx_] {
        auto raise = [weak] {
          if (auto self = weak.lock()) self->on_full_screen_closed.raise();
        };
        if (Scheduler::on_worker_thread())
          raise();
        else
          this_ctx.scheduler.post_after(std::chrono::milliseconds(0), raise);
      });
      if (!on_screen) failure = "Another full-screen ad is on screen";
    }
    if (!failure.empty()) {
      spdlog::debug("services: AdMob {} show failed: {}", format_, failure);
      // Each way to fail ends here, with the same code and its own text, after show() has
      // returned.
      ctx_.scheduler.post_after(std::chrono::milliseconds(0), [weak, failure] {
        if (auto self = weak.lock()) self->on_full_screen_failed.raise(admob::AdError{1, failure});
      });
      return;
    }
    // One task raises all three, which fixes their order: opened, impression, paid.
    ctx_.scheduler.post_after(std::chrono::milliseconds(0), [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->on_full_screen_opened.raise();
      self->on_impression_recorded.raise();
      self->on_paid.raise(paid_value(self->ctx_.config, self->format_));
    });
    const bool autoclose = ctx_.config.get_bool("ads.autoclose", true);
    // Runs when the ad's time is up, after 3000 ms by default. The reward is given before the
    // overlay is told to close, so an automatic close cannot come ahead of it. With autoclose off
    // the ad stays on screen until something else closes it.
    ctx_.scheduler.post_after(
        ad_duration(ctx_.config), [weak, on_earned = std::move(on_earned), autoclose] {
          auto self = weak.lock();
          if (!self) return;
          self->ctx_.overlay.set_played();
          if (on_earned) {
            spdlog::debug("services: AdMob {} played to its end; reward earned", self->format_);
            on_earned(admob::Reward{});
          }
          if (autoclose) self->ctx_.overlay.close_full_screen();
        });
  }

  AdContext ctx_;
  const std::string ad_unit_;
  const std::string format_;
  mutable std::mutex mutex_;
  bool destroyed_ = false, shown_ = false;
};

template <class Base>
class PlainAdImpl final : public FullScreenImpl<Base> {
 public:
  using FullScreenImpl<Base>::FullScreenImpl;
  // No reward callback, so the end of play skips the reward step.
  void show() override { this->start_show(nullptr); }
};

template <class Base>
class RewardingAdImpl final : public FullScreenImpl<Base> {
 public:
  using FullScreenImpl<Base>::FullScreenImpl;
  void show(std::function<void(admob::Reward)> on_earned) override {
    this->start_show(std::move(on_earned));
  }
};

}  // namespace

AdmobSandbox::AdmobSandbox(AdContext context) : ctx_(context) {}

AdmobSandbox::~AdmobSandbox() = default;

void AdmobSandbox::set_ios_app_pause_on_background(bool pause) {
  spdlog::debug("services: AdMob iOS pause on background = {} (no effect here)", pause);
}

void AdmobSandbox::set_request_configuration(const admob::RequestConfiguration& config) {
  std::lock_guard lock(mutex_);
  request_config_ = config;
}

admob::RequestConfiguration AdmobSandbox::request_configuration() const {
  std::lock_guard lock(mutex_);
  return request_config_;
}

void AdmobSandbox::set_raise_ad_events_on_main_thread(bool on_main) {
  if (on_main) {
    spdlog::warn("services: the AdMob sandbox raises its events on its own threads only");
  }
}

void AdmobSandbox::initialize(std::function<void(admob::InitializationStatus)> done) {
  const auto latency = delay_setting(ctx_.config, "admob.init_latency_ms", 300);
  spdlog::debug("services: AdMob starting ({} ms)", latency.count());
  // The flag is set before done runs, so a load started from that callback gives no warning about
  // the network not being ready.
  ctx_.scheduler.post_after(latency, [this, done = std::move(done)] {
    initialized_ = true;
    spdlog::debug("services: AdMob ready");
    if (done) done(admob::InitializationStatus{true});
  });
}

void AdmobSandbox::app_state_changed(bool foreground) {
  ctx_.scheduler.post_after(std::chrono::milliseconds(0), [this, foreground] {
    on_app_state_changed.raise(foreground ? admob::AppState::Foreground
                                          : admob::AppState::Background);
  });
}

void AdmobSandbox::note_request(const char* format, const admob::AdRequest& request) {
  std::lock_guard lock(mutex_);
  // The list stops growing at 10,000 but the counters do not: after 10,001 loads requests()
  // returns the first 10,000 and the counts add up to 10,001.
  if (requests_.size() < 10'000) requests_.push_back(request);
  ++loads_[format];
}

std::vector<admob::AdRequest> AdmobSandbox::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int AdmobSandbox::loads(const std::string& format) const {
  std::lock_guard lock(mutex_);
  // Looks the format up without inserting it, so a format never loaded gives 0.
  auto it = loads_.find(format);
  return it == loads_.end() ? 0 : it->second;
}

std::shared_ptr<admob::BannerView> AdmobSandbox::create_banner(const std::string& ad_unit,
                                                               admob::AdSize size,
                                                               admob::AdPosition position) {
  // The size alone picks the format, which in turn picks the settings read, such as
  // admob.mrec.fill, the default revenue and the load counter.
  const bool mrec = size == admob::kMediumRectangle;
  const char* format = mrec ? "mrec" : "banner";
  auto view = std::make_shared<BannerViewImpl>(
      ctx_, ad_unit, size, position, format,
      [this, format](const admob::AdRequest& request) { note_request(format, request); });
  // Must follow make_shared: shared_from_this() throws while no shared pointer owns the view, as
  // in its constructor.
  view->wire_clicks();
  return view;
}

template <class Ad, class Impl>
void AdmobSandbox::load_full_screen(const char* format, const std::string& ad_unit,
                                    const admob::AdRequest& request, admob::LoadCallback<Ad> done) {
  // Counted before the callback test, so a call without a callback is recorded although nothing is
  // loaded.
  note_request(format, request);
  if (!done) return;
  if (!initialized_) spdlog::warn("services: AdMob {} load before the network is ready", format);
  // Decided at the call and not when the delay ends, so random draws follow the order of the calls
  // and a setting changed meanwhile does not affect this load.
  const auto plan = plan_load(ctx_.config, ctx_.random, "admob", format);
  ctx_.scheduler.post_after(
      plan.latency, [this, plan, ad_unit, format = std::string(format), done = std::move(done)] {
        if (!plan.fills) {
          spdlog::debug("services: AdMob {} failed to load: {}", format, plan.error_message);
          // The callback runs once per load, with either a null ad and an error or an ad and no
          // error.
          done(nullptr, admob::AdError{plan.error_code, plan.error_message});
          return;
        }
        spdlog::debug("services: AdMob {} loaded ({})", format, ad_unit);
        // The pointer passed here is the only owner, so an ad the callback does not keep is
        // destroyed when it returns.
        done(std::make_shared<Impl>(ctx_, ad_unit, format), std::nullopt);
      });
}

void AdmobSandbox::load_interstitial(const std::string& ad_unit, const admob::AdRequest& request,
                                     admob::LoadCallback<admob::InterstitialAd> done) {
  // The name is also the settings prefix, as in admob.interstitial.latency_ms. The second type
  // decides whether show() takes a reward callback.
  load_full_screen<admob::InterstitialAd, PlainAdImpl<admob::InterstitialAd>>(
      "interstitial", ad_unit, request, std::move(done));
}

void AdmobSandbox::load_rewarded(const std::string& ad_unit, const admob::AdRequest& request,
                                 admob::LoadCallback<admob::RewardedAd> done) {
  load_full_screen<admob::RewardedAd, RewardingAdImpl<admob::RewardedAd>>("rewarded", ad_unit,
                                                                          request, std::move(done));
}

void AdmobSandbox::load_rewarded_interstitial(
    const std::string& ad_unit, const admob::AdRequest& request,
    admob::LoadCallback<admob::RewardedInterstitialAd> done) {
  // Has settings and a counter of its own, apart from those of "rewarded".
  load_full_screen<admob::RewardedInterstitialAd, RewardingAdImpl<admob::RewardedInterstitialAd>>(
      "rewarded_interstitial", ad_unit, request, std::move(done));
}

void AdmobSandbox::load_app_open(const std::string& ad_unit, const admob::AdRequest& request,
                                 admob::LoadCallback<admob::AppOpenAd> done) {
  // The name has no underscore, so the settings are read from admob.appopen and the count from
  // loads("appopen").
  load_full_screen<admob::AppOpenAd, PlainAdImpl<admob::AppOpenAd>>("appopen", ad_unit, request,
                                                                    std::move(done));
}

}  // namespace services
