// Remote settings of any bytes: the ads' settings as the ad framework reads them (what it reads
// back from its own text must be what it read), an inline remote value, and the activated remote
// configuration kept from an earlier launch.
#include <cstdlib>
#include <fstream>

#include "ads/AdsRemoteSettings.h"
#include "services/remote_sandbox.h"
#include "services/remote_source.h"
#include "services/scheduler.h"
#include "tests/fuzz/fuzz.h"

namespace {

int fuzz_remote(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  if (auto s = AdsRemoteSettings::FromJson(text)) {
    auto again = AdsRemoteSettings::FromJson(s->ToJson());
    if (!again || again->ToJson() != s->ToJson()) std::abort();
  }
  // Addresses and files are fetched, not parsed: only inline text is the input here.
  if (!services::is_remote_reference(text)) {
    auto got = services::resolve_remote(text, std::chrono::milliseconds(1), nullptr);
    if (got.ok && got.text != text) std::abort();
  }

  static services::Config config;
  static services::Scheduler scheduler(1), io(1);
  static std::atomic<bool> stopping{false};
  static const auto file = fuzz::scratch_dir("remote") / "remote_config.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  services::RemoteConfigSandbox stored({config, scheduler, io, stopping}, file);
  (void)stored.get_string("LinearFlow");
  (void)stored.info();
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("remote", fuzz_remote)
