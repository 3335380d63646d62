// The sandbox remote-settings and remote-configuration services. Both deliver the `remote.KEY`
// settings as the value of KEY: the text itself, or what `file:` / `url:` point at. Fetches wait
// their latency on the service threads and read files and URLs on a thread of their own.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/remote_config.h"
#include "platform/remote_settings.h"
#include "services/control.h"
#include "services/remote_source.h"
#include "services/scheduler.h"

namespace services {

struct RemoteContext {
  Config& config;
  Scheduler& scheduler;  // latency, on the game or the wall clock
  Scheduler& io;         // file and URL reads, always on the wall clock
  const std::atomic<bool>& stopping;
};

// Reads every `remote.KEY` setting (but `skip`); `done` gets the values by KEY, or the first
// failure. Runs `done` on a worker thread.
void fetch_remote_values(
    RemoteContext ctx, std::string_view skip,
    std::function<void(bool ok, std::map<std::string, std::string> values, std::string error)>
        done);

class RemoteSettingsSandbox final : public remote_settings::Service {
 public:
  explicit RemoteSettingsSandbox(RemoteContext ctx) : ctx_(ctx) {}
  void fetch_configs(const remote_settings::UserAttributes& user,
                     const remote_settings::AppAttributes& app) override;
  std::string get_json(std::string_view key, std::string_view def) const override;

 private:
  RemoteContext ctx_;
  mutable std::mutex mutex_;
  bool fetching_ = false;
  std::map<std::string, std::string, std::less<>> values_;
};

class RemoteConfigSandbox final : public remote_config::Service {
 public:
  // Activated values are kept in `file` (empty: memory only) for the next launch.
  RemoteConfigSandbox(RemoteContext ctx, std::filesystem::path file);
  void set_defaults(const std::map<std::string, std::string>& defaults,
                    std::function<void()> done) override;
  void fetch(std::chrono::seconds cache_expiration, std::function<void()> done) override;
  remote_config::ConfigInfo info() const override;
  void activate(std::function<void(bool changed)> done) override;
  std::string get_string(std::string_view key) const override;
  remote_config::ValueSource source(std::string_view key) const override;

 private:
  void finish(remote_config::ConfigInfo info, std::map<std::string, std::string> values,
              bool have_values);
  void save_locked() const;

  RemoteContext ctx_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  bool fetching_ = false;
  remote_config::ConfigInfo info_;
  std::map<std::string, std::string, std::less<>> defaults_, fetched_, active_;
  bool fetched_pending_ = false;
};

}  // namespace services
