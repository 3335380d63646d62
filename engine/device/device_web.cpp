// The device in the browser build: the page's navigator answers what the desktop asks the
// system (memory, language, reachability), links open in a new tab, and there are no TCP probes
// (a page cannot open sockets). Overrides from the services config apply as on the desktop.
#include <emscripten.h>

#include <atomic>
#include <optional>

#include "engine/device/device_system.h"
#include "platform/device.h"
#include "platform/log.h"

namespace engine::device {

namespace {

// What the page says, asked on the page's main thread (the one with a window).
int page_int(int what) {
  return MAIN_THREAD_EM_ASM_INT(
      {
        if ($0 == 0) return navigator.deviceMemory ? Math.round(navigator.deviceMemory * 1024) : 0;
        if ($0 == 1) return navigator.onLine ? 1 : 0;
        return 0;
      },
      what);
}

std::string page_language() {
  char buffer[64] = {0};
  MAIN_THREAD_EM_ASM(
      {
        const lang = (navigator.languages && navigator.languages[0]) || navigator.language || "";
        stringToUTF8(lang, $0, $1);
      },
      buffer, int(sizeof buffer));
  return buffer;
}

std::atomic<int> g_last_online{-1};

}  // namespace

long long system::memory_mb() {
  // Browsers report at most 8 GiB, and some nothing at all; what the page itself may use is
  // then the best guess.
  const int reported = page_int(0);
  return static_cast<long long>(reported > 0 ? reported : 2048);
}

std::string system::language() {
  return language_from_locale(page_language());
}

bool system::internet_reachable() {
  const bool online = page_int(1) != 0;
  if (g_last_online.exchange(online ? 1 : 0) != (online ? 1 : 0))
    spdlog::info("device: internet {}", online ? "reachable" : "not reachable");
  return online;
}

std::optional<bool> wait_internet_check(std::chrono::milliseconds) {
  // The browser knows its online state at once: there is never a check to wait for.
  return page_int(1) != 0;
}

bool tcp_reachable(const std::string& address, int port, std::chrono::milliseconds) {
  spdlog::warn("device: no TCP check of {}:{} from a web page", address, port);
  return false;
}

bool system::open_url(const std::string& url, const std::string& shown) {
  // A new tab, so the game keeps its own; the opened page gets no handle back to it ("noopener"
  // would hide whether a pop-up blocker refused the tab).
  const int opened = MAIN_THREAD_EM_ASM_INT(
      {
        const tab = window.open(UTF8ToString($0), "_blank");
        if (!tab) return 0;
        tab.opener = null;
        return 1;
      },
      url.c_str());
  if (!opened) {
    spdlog::warn("device: open_url '{}' failed: the browser refused a new tab", shown);
    return false;
  }
  spdlog::info("device: opened '{}'", shown);
  return true;
}

}  // namespace engine::device
