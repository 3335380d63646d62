/*
 * Turns the `remote.KEY` settings into the values that two sandbox services hand to the program. A
 * fetch in either service marks itself as running, waits out its latency on `scheduler`, lets the
 * settings force an outcome, and otherwise calls `fetch_remote_values`, which goes to `io` when a
 * file or an address must be read. The settings service replaces its values as soon as a fetch
 * succeeds; the config service parks them in `fetched_` until `activate` moves them to `active_`
 * and saves them. Each service guards its state with its own mutex, which is released before
 * callbacks run.
 */
#include "services/remote_sandbox.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include "platform/log.h"

#include "services/control.h"
#include "services/ad_plan.h"

namespace services {

const char* remote_settings::to_string(ConfigRequestStatus status) {
  switch (status) {
    case ConfigRequestStatus::None:
      return "none";
    case ConfigRequestStatus::Failed:
      return "failed";
    case ConfigRequestStatus::Success:
      return "success";
    case ConfigRequestStatus::Pending:
      return "pending";
  }
  // Reached only by a value outside the enumerators. With no `default` in the switch, a compiler
  // can still warn when a new enumerator is left out.
  return "none";
}

const char* remote_config::to_string(LastFetchStatus status) {
  switch (status) {
    case LastFetchStatus::Success:
      return "success";
    case LastFetchStatus::Failure:
      return "failure";
    case LastFetchStatus::Pending:
      return "pending";
  }
  return "pending";
}

const char* remote_config::to_string(FetchFailureReason reason) {
  switch (reason) {
    case FetchFailureReason::Invalid:
      return "invalid";
    case FetchFailureReason::Throttled:
      return "throttled";
    case FetchFailureReason::Error:
      return "error";
  }
  return "error";
}

namespace {

// Wall-clock milliseconds since the epoch. The fetch time is saved to disk and read back at the
// next launch, so a steady clock, whose zero may differ between runs, would not do.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// All or nothing: one value that fails discards the ones already read. `done` is called once, and
// when no setting is a reference it runs inside this call, so a caller must not hold a lock that
// `done` takes.
void fetch_remote_values(
    RemoteContext ctx, std::string_view skip,
    std::function<void(bool, std::map<std::string, std::string>, std::string)> done) {
  std::vector<std::pair<std::string, std::string>> wanted;
  bool references = false;
  for (const auto& key : ctx.config.keys()) {
    // The prefix is 7 characters long: `remote.Foo` is delivered as `Foo`, while a bare `remote.`
    // has no key and is passed over.
    if (!key.starts_with("remote.") || key.size() <= 7 || key.substr(7) == skip) continue;
    auto value = ctx.config.get_json(key);
    if (!value) continue;
    // A JSON string is taken without its quotes, so `url:` and `file:` can be recognised at its
    // start. Other types become compact JSON text, the number 5 being `5`. Invalid UTF-8 is
    // replaced, since `dump` would throw on it by default.
    std::string text = value->is_string()
                           ? value->get<std::string>()
                           : value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    references = references || is_remote_reference(text);
    wanted.emplace_back(key.substr(7), std::move(text));
  }
  // No time-out at all is what libcurl makes of 0, so an address is not fetched with 0 or less.
  const auto timeout = delay_setting(ctx.config, "http.timeout_ms", 5000);
  // Checked before anything is read, so a single `url:` value fails the whole batch here. Inline
  // texts and `file:` values do not use the time-out and go ahead without it.
  if (const long long ms = ctx.config.get_int("http.timeout_ms", 5000); ms <= 0) {
    for (const auto& [key, text] : wanted) {
      if (!text.starts_with("url:")) continue;
      const std::string why = "http.timeout_ms must be above 0, got " + std::to_string(ms);
      spdlog::error("services: remote value '{}' from '{}' not fetched: {}", key, text, why);
      done(false, {}, why);
      return;
    }
  }
  // `wanted` is copied because the lambda may run after this function has returned. `stopping`
  // binds to the atomic that the context refers to, not to the local `ctx`, so that atomic must
  // outlive the queued work.
  auto resolve = [wanted, timeout, &stopping = ctx.stopping, done = std::move(done)] {
    std::map<std::string, std::string> values;
    for (const auto& [key, text] : wanted) {
      auto got = resolve_remote(text, timeout, &stopping);
      if (!got.ok) {
        spdlog::error("services: remote value '{}' from '{}' not delivered: {}", key, text,
                      got.error);
        done(false, {}, got.error);
        return;
      }
      values[key] = std::move(got.text);
    }
    done(true, std::move(values), {});
  };
  // One reference is enough to send the whole batch to `io`, which keeps slow reads off the
  // latency scheduler's thread.
  if (references) {
    ctx.io.post_after(std::chrono::milliseconds(0), std::move(resolve));
  } else {
    resolve();
  }
}

// Remote settings.

void RemoteSettingsSandbox::fetch_configs(const remote_settings::UserAttributes&,
                                          const remote_settings::AppAttributes&) {
  using remote_settings::ConfigRequestStatus;
  using remote_settings::ConfigResponse;
  {
    std::lock_guard lock(mutex_);
    // A call during a fetch starts no second one. It gets a Pending event of its own, posted
    // rather than raised here because `mutex_` is held, and the running fetch still raises its own
    // result later.
    if (fetching_) {
      ctx_.scheduler.post_after(std::chrono::milliseconds(0), [this] {
        fetch_completed.raise(
            ConfigResponse{ConfigRequestStatus::Pending, remote_settings::ConfigOrigin::Cached});
      });
      return;
    }
    fetching_ = true;
  }
  const auto latency = delay_setting(ctx_.config, "remote_settings.latency_ms", 150);
  ctx_.scheduler.post_after(latency, [this] {
    // Every way out of the fetch goes through here; a path that missed it would leave `fetching_`
    // set and turn all later fetches into Pending. The lock ends before the event is raised, so a
    // listener may call `get_json` or `fetch_configs` without a deadlock.
    auto complete = [this](ConfigRequestStatus status) {
      {
        std::lock_guard lock(mutex_);
        fetching_ = false;
      }
      spdlog::debug("services: remote settings fetch: {}", to_string(status));
      fetch_completed.raise(ConfigResponse{status, status == ConfigRequestStatus::Success
                                                       ? remote_settings::ConfigOrigin::Remote
                                                       : remote_settings::ConfigOrigin::Cached});
    };
    const std::string forced = ctx_.config.get_string("remote_settings.status", "success");
    // Being offline is tested first and so wins over a forced `pending` or `none`. None of these
    // outcomes touches `values_`, so the values of the last good fetch stay readable.
    if (!ctx_.config.get_bool("internet", true) || forced == "failed") {
      complete(ConfigRequestStatus::Failed);
      return;
    }
    if (forced == "pending") return complete(ConfigRequestStatus::Pending);
    if (forced == "none") return complete(ConfigRequestStatus::None);
    fetch_remote_values(
        ctx_, "",
        [this, complete](bool ok, std::map<std::string, std::string> values, std::string) {
          if (ok) {
            std::lock_guard lock(mutex_);
            // Cleared first so that a key no longer in the settings disappears and `get_json`
            // falls back to the caller's default. The lock covers only this block, because
            // `complete` takes the same non-recursive mutex.
            values_.clear();
            for (auto& [k, v] : values) values_.emplace(k, std::move(v));
          }
          complete(ok ? ConfigRequestStatus::Success : ConfigRequestStatus::Failed);
        });
  });
}

// The stored text is returned as it is, without checking that it is JSON. `def` stands in only for
// a missing key, not for an empty value.
std::string RemoteSettingsSandbox::get_json(std::string_view key, std::string_view def) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? std::string(def) : it->second;
}

// Remote config.

RemoteConfigSandbox::RemoteConfigSandbox(RemoteContext ctx, std::filesystem::path file)
    : ctx_(ctx), file_(std::move(file)) {
  // No path, or a file that cannot be opened, as on a first launch, leaves the service empty
  // without an error.
  if (file_.empty()) return;
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // falls under the damage check below.
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (!parsed.is_object() || !parsed.contains("values") || !parsed["values"].is_object()) {
    spdlog::error("services: stored remote config '{}' is damaged; ignored", file_.string());
    return;
  }
  // Entries that are not strings are skipped one by one; the others are still loaded. They go
  // straight to `active_`, so the last activated values are readable before any fetch.
  for (const auto& [k, v] : parsed["values"].items()) {
    if (v.is_string()) active_[k] = v.get<std::string>();
  }
  if (parsed.contains("fetch_time_ms") && parsed["fetch_time_ms"].is_number_integer()) {
    info_.fetch_time_ms = parsed["fetch_time_ms"].get<std::int64_t>();
  }
}

// The caller must hold `mutex_`. Failures are only logged: the values in memory stay active even
// when they could not be stored.
void RemoteConfigSandbox::save_locked() const {
  if (file_.empty()) return;
  nlohmann::json doc = {{"fetch_time_ms", info_.fetch_time_ms},
                        {"values", nlohmann::json::object()}};
  for (const auto& [k, v] : active_) doc["values"][k] = v;
  // Written beside the target and then renamed over it, so that the old file stays in place while
  // the new one is being written. The inner block closes the stream before the rename, which some
  // platforms require.
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    if (!out) {
      spdlog::error("services: cannot write '{}'", tmp.string());
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) spdlog::error("services: cannot keep the remote config: {}", ec.message());
}

// Adds to the earlier defaults: a repeated key takes the new value and the other keys stay. `done`
// is posted, so it does not run inside this call.
void RemoteConfigSandbox::set_defaults(const std::map<std::string, std::string>& defaults,
                                       std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) defaults_[k] = v;
  }
  ctx_.scheduler.post_after(std::chrono::milliseconds(0), [done = std::move(done)] {
    if (done) done();
  });
}

// The cache expiration is ignored, so a call starts a new fetch unless one is under way. In that
// case `done` is still called, but before the running fetch has ended.
void RemoteConfigSandbox::fetch(std::chrono::seconds, std::function<void()> done) {
  using remote_config::FetchFailureReason;
  using remote_config::LastFetchStatus;
  {
    std::lock_guard lock(mutex_);
    if (fetching_) {
      // The real service reports the fetch under way.
      info_.last_fetch_status = LastFetchStatus::Pending;
      ctx_.scheduler.post_after(std::chrono::milliseconds(0), [done = std::move(done)] {
        if (done) done();
      });
      return;
    }
    fetching_ = true;
    info_.last_fetch_status = LastFetchStatus::Pending;
  }
  const auto latency = delay_setting(ctx_.config, "remote_config.latency_ms", 150);
  // Shared because `end` is copied into further callbacks; all the copies then call the one
  // function object.
  auto shared_done = std::make_shared<std::function<void()>>(std::move(done));
  ctx_.scheduler.post_after(latency, [this, shared_done] {
    // Starts from the current info, so a failed fetch keeps the time of the last successful one.
    remote_config::ConfigInfo result = info();
    const std::string forced = ctx_.config.get_string("remote_config.status", "success");
    auto end = [this, shared_done](remote_config::ConfigInfo info,
                                   std::map<std::string, std::string> values, bool have) {
      // The state is stored before the caller is told, so `done` can read the new `info` or call
      // `activate` at once. `finish` has released the mutex by then.
      finish(info, std::move(values), have);
      if (*shared_done) (*shared_done)();
    };
    // Tested before the connection, so a forced `pending` holds even offline. The fetch itself is
    // over, and a later call can start another.
    if (forced == "pending") {
      result.last_fetch_status = LastFetchStatus::Pending;
      return end(result, {}, false);
    }
    if (!ctx_.config.get_bool("internet", true) || forced == "error" || forced == "invalid" ||
        forced == "throttled") {
      result.last_fetch_status = LastFetchStatus::Failure;
      result.last_fetch_failure_reason = forced == "invalid"     ? FetchFailureReason::Invalid
                                         : forced == "throttled" ? FetchFailureReason::Throttled
                                                                 : FetchFailureReason::Error;
      if (forced == "throttled") {
        // A year at most, so that the sum cannot overflow whatever the setting says.
        const long long throttle_s =
            std::clamp(ctx_.config.get_int("remote_config.throttle_s", 3600), 0LL, 31'536'000LL);
        // The default of 3600 gives an end 3,600,000 ms from now; a negative setting is clamped to
        // 0 and ends at once.
        result.throttled_end_time_ms = now_ms() + throttle_s * 1000;
      }
      return end(result, {}, false);
    }
    // The ads' settings belong to the other service; a slow address there does not hold this up.
    fetch_remote_values(
        ctx_, "AdsSettings",
        [result, end](bool ok, std::map<std::string, std::string> values, std::string) mutable {
          if (ok) {
            result.last_fetch_status = LastFetchStatus::Success;
            result.fetch_time_ms = now_ms();
          } else {
            result.last_fetch_status = LastFetchStatus::Failure;
            result.last_fetch_failure_reason = FetchFailureReason::Error;
          }
          end(result, std::move(values), ok);
        });
  });
}

// Ends a fetch with any outcome. New values wait in `fetched_`, where `get_string` does not see
// them, and a failure leaves an earlier set that is still waiting as it was.
void RemoteConfigSandbox::finish(remote_config::ConfigInfo info,
                                 std::map<std::string, std::string> values, bool have_values) {
  std::lock_guard lock(mutex_);
  fetching_ = false;
  info_ = info;
  if (have_values) {
    fetched_.clear();
    for (auto& [k, v] : values) fetched_.emplace(k, std::move(v));
    fetched_pending_ = true;
  }
  spdlog::debug("services: remote config fetch: {}{}", to_string(info.last_fetch_status),
                info.last_fetch_status == remote_config::LastFetchStatus::Failure
                    ? std::string(" (") + to_string(info.last_fetch_failure_reason) + ")"
                    : std::string());
}

remote_config::ConfigInfo RemoteConfigSandbox::info() const {
  std::lock_guard lock(mutex_);
  return info_;
}

// `changed` is true only if a waiting set differs from the active one; a second call without a new
// fetch reports false. An identical set is still saved, since its fetch time may be newer.
void RemoteConfigSandbox::activate(std::function<void(bool)> done) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    if (fetched_pending_) {
      fetched_pending_ = false;
      changed = active_ != fetched_;
      active_ = fetched_;
      save_locked();
    }
  }
  ctx_.scheduler.post_after(std::chrono::milliseconds(0), [done = std::move(done), changed] {
    if (done) done(changed);
  });
}

// Activated values win over defaults, and a key in neither gives an empty string. `source` must
// search in the same order, or it would name the wrong origin.
std::string RemoteConfigSandbox::get_string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (auto it = active_.find(key); it != active_.end()) return it->second;
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return {};
}

remote_config::ValueSource RemoteConfigSandbox::source(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (active_.contains(key)) return remote_config::ValueSource::Remote;
  if (defaults_.contains(key)) return remote_config::ValueSource::Default;
  return remote_config::ValueSource::Static;
}

}  // namespace services
