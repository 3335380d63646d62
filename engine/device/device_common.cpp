// The device facility's parts that are the same on every build: the services config's
// overrides, locale names, which links may be opened and how they are logged, the screen's
// keep-awake flag and the recorded vibrations. What the system itself answers comes from
// device_system.h.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>

#include <SDL.h>
#include "engine/device/device_system.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/services.h"

namespace engine::device {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7f may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Asks whether the key is there, not what it holds, so an override of false or 0 still counts.
bool has_override(std::string_view key) {
  return services::settings().has(key);
}

// URL as it may appear in a log: no user info, query or fragment (tokens and personal data
// travel there).
std::string loggable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return "<not a URL>";
  std::string scheme = lower(url.substr(0, colon));
  // In a refused URL the text before the first colon can be of any length, so only its first 16
  // characters are logged.
  if (scheme.size() > 16) scheme = scheme.substr(0, 16) + "...";
  std::string_view rest = url.substr(colon + 1);
  std::string out = scheme + ":";
  if (rest.rfind("//", 0) == 0) {
    rest.remove_prefix(2);
    // The authority ends here, so an '@' later in the path is not taken for the end of the user
    // info. Within the authority the last '@' counts: "a@b@host" leaves "host".
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    out += "//";
    out += authority;
    rest =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  }
  const auto cut = rest.find_first_of("?#");
  out += rest.substr(0, cut);
  // The same marker stands for a query, a fragment or both.
  if (cut != std::string_view::npos) out += "?<redacted>";
  // Control bytes would let a URL forge extra log lines.
  for (auto& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

std::atomic<bool> g_keep_awake{false};
std::mutex g_vibration_mutex;
// In call order; guarded by g_vibration_mutex.
std::vector<int> g_vibrations;

}  // namespace

int memory_mb() {
  const long long mb = has_override("memory_mb")
                           ? services::settings().get_int("memory_mb", system::memory_mb())
                           : system::memory_mb();
  // Clamped while still 64 bits wide: a negative override becomes 0, and a value too large for int
  // becomes the largest int instead of wrapping.
  return static_cast<int>(std::clamp<long long>(mb, 0, std::numeric_limits<int>::max()));
}

std::string language_from_locale(std::string_view locale) {
  // "ll_CC.codeset@modifier" or "ll-CC"; only the language part matters.
  const auto end = locale.find_first_of("_-.@");
  // "de_DE.UTF-8" is cut to "de" and gives "German"; "C.UTF-8" is cut to "c" and falls under the
  // next check. Without a separator the whole text is the code.
  const std::string code = lower(locale.substr(0, end));
  if (code.empty() || code == "c" || code == "posix") return "English";
  // Several codes may share a name: "iw" and "in" are the older codes for Hebrew and Indonesian.
  static const std::pair<const char*, const char*> kNames[] = {
      {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},
      {"be", "Belarusian"},    {"bg", "Bulgarian"},     {"ca", "Catalan"},
      {"zh", "Chinese"},       {"cs", "Czech"},         {"da", "Danish"},
      {"nl", "Dutch"},         {"en", "English"},       {"et", "Estonian"},
      {"fo", "Faroese"},       {"fi", "Finnish"},       {"fr", "French"},
      {"de", "German"},        {"el", "Greek"},         {"he", "Hebrew"},
      {"iw", "Hebrew"},        {"hi", "Hindi"},         {"hu", "Hungarian"},
      {"is", "Icelandic"},     {"id", "Indonesian"},    {"in", "Indonesian"},
      {"it", "Italian"},       {"ja", "Japanese"},      {"ko", "Korean"},
      {"lv", "Latvian"},       {"lt", "Lithuanian"},    {"ms", "Malay"},
      {"nb", "Norwegian"},     {"nn", "Norwegian"},     {"no", "Norwegian"},
      {"pl", "Polish"},        {"pt", "Portuguese"},    {"ro", "Romanian"},
      {"ru", "Russian"},       {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"},
      {"bs", "SerboCroatian"}, {"sk", "Slovak"},        {"sl", "Slovenian"},
      {"es", "Spanish"},       {"sv", "Swedish"},       {"th", "Thai"},
      {"tr", "Turkish"},       {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
  };
  for (const auto& [prefix, name] : kNames) {
    // The whole code must match, so a three-letter code such as "eng" ends as "Unknown".
    if (code == prefix) return name;
  }
  return "Unknown";
}

std::string language() {
  // The override is returned as written and not mapped from a locale code, so it has to be a name
  // such as "German", not "de".
  if (has_override("language")) return services::settings().get_string("language", "English");
  return system::language();
}

bool internet_reachable() {
  // With an override the system is not asked, so on the desktop no probe is started.
  if (has_override("internet")) return services::settings().get_bool("internet", true);
  return system::internet_reachable();
}

// Decides what may leave the program through open_url. Anything but http, https and mailto is
// refused, whatever the case of the scheme's letters.
bool is_openable_url(std::string_view url) {
  if (url.empty() || url.size() > 4096) return false;
  for (unsigned char c : url) {
    // Refuses spaces, control bytes and DEL anywhere in the URL; bytes from 0x80 up pass.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (rest.rfind("//", 0) != 0) return false;
    const auto host_end = rest.find_first_of("/?#", 2);
    return host_end == std::string_view::npos ? rest.size() > 2 : host_end > 2;
  }
  if (scheme == "mailto") return !rest.empty();
  return false;
}

bool open_url(const std::string& url) {
  // Made before the check, so that a refusal and the system's own log lines both use the shortened
  // form; the full URL is passed on only to be opened.
  const std::string shown = loggable_url(url);
  if (!is_openable_url(url)) {
    spdlog::warn(
        "device: open_url refused '{}': only well-formed http, https and mailto links "
        "are opened",
        shown);
    return false;
  }
  return system::open_url(url, shown);
}

void set_keep_awake(bool on) {
  // Without an initialised video subsystem these calls do nothing; the flag still tells callers.
  if (on) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
  g_keep_awake = on;
  spdlog::debug("device: keep awake {}", on ? "on" : "off");
}

bool keep_awake() {
  return g_keep_awake.load();
}

// The request is logged and recorded for vibrations(); no device is driven here. Zero and negative
// durations leave no record.
void vibrate(int milliseconds) {
  if (milliseconds <= 0) {
    spdlog::warn("device: vibrate {} ms ignored: the duration must be positive", milliseconds);
    return;
  }
  spdlog::info("vibrate {} ms", milliseconds);
  std::lock_guard lock(g_vibration_mutex);
  g_vibrations.push_back(milliseconds);
}

std::vector<int> vibrations() {
  // The lock covers the copy being returned, so the caller can read its list while other threads
  // add to the original.
  std::lock_guard lock(g_vibration_mutex);
  return g_vibrations;
}

}  // namespace engine::device
