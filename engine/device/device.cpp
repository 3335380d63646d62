// The device on the desktop: the system's RAM and locale, a TCP probe for reachability, links
// through SDL_OpenURL.
#include "platform/device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <SDL.h>
#include "engine/device/device_system.h"
#include "platform/log.h"

#include "platform/jobs.h"
#include "platform/services.h"

namespace engine::device {

namespace {

// A public resolver's TCP port: answers from anywhere, and a numeric address needs no DNS.
constexpr const char* kDefaultProbe = "1.1.1.1:53";
// Upper limit for one connection attempt; it is spent on the worker that runs the probe, not in
// the thread that asks.
constexpr auto kProbeTimeout = std::chrono::milliseconds(1500);
// An older answer starts a new probe, but is still the one returned while that probe runs.
constexpr auto kProbeMaxAge = std::chrono::seconds(30);
// The longest current() blocks, and only when there is no earlier answer to return.
constexpr auto kCallerWait = std::chrono::milliseconds(3);

// Splits "1.2.3.4:53" or "[::1]:53" into address and port.
bool split_target(const std::string& target, std::string* address, int* port) {
  // The last colon splits, so an IPv6 address keeps its own: "[::1]:53" gives "[::1]" and "53",
  // and the brackets are then removed because inet_pton does not take them.
  const auto colon = target.rfind(':');
  if (colon == std::string::npos || colon + 1 >= target.size()) return false;
  std::string host = target.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port_text = target.substr(colon + 1);
  // These checks must come before std::stoi: with one to five digits it can neither throw nor
  // overflow, the largest value being 99999. The outputs are written only once everything has
  // passed.
  if (!std::all_of(port_text.begin(), port_text.end(),
                   [](unsigned char c) { return std::isdigit(c); }) ||
      port_text.size() > 5) {
    return false;
  }
  const int value = std::stoi(port_text);
  if (value <= 0 || value > 65535 || host.empty()) return false;
  *address = host;
  *port = value;
  return true;
}

// Caches the answer for one target and runs at most one probe at a time. mutex_ guards all the
// other fields; the connection attempt itself runs without it.
class Reachability {
 public:
  // Starts a probe when there is no answer, the target changed or the answer is too old, then
  // returns what is known. An answer 31 seconds old is returned at once while its replacement is
  // fetched; with no answer the caller waits briefly and then gets false.
  bool current(const std::string& target) {
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const bool target_changed = target != target_;
    // While a probe runs no second one starts, and a new target is taken up by the first call
    // after it has finished.
    if (!probing_ && (!result_ || target_changed || now - checked_ > kProbeMaxAge)) {
      // An answer for another target says nothing about this one, so it is dropped; one that is
      // merely old stays usable.
      if (target_changed) result_.reset();
      target_ = target;
      // Set before the job is posted and under the lock, so run() cannot clear it first and other
      // callers do not start a second probe.
      probing_ = true;
      if (!engine::jobs().post([this, target] { run(target); })) {
        // Only while the program exits: the answer stays what it was.
        probing_ = false;
        spdlog::debug("device: internet check not started: the workers have stopped");
      }
    }
    // Waiting releases the mutex, which run() needs to store its result. If the job could not be
    // posted, probing_ is already false and the wait ends at once.
    if (!result_) done_.wait_for(lock, kCallerWait, [this] { return !probing_; });
    return result_.value_or(false);
  }

  // Starts nothing itself: without a running probe it returns immediately. The result is empty if
  // no answer is stored yet, and after a timeout it may be the answer from before the running
  // probe.
  std::optional<bool> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, timeout, [this] { return !probing_; });
    return result_;
  }

 private:
  // Runs on a worker. The slow part comes before the lock, so callers of current() are not held up
  // by the connection attempt. A malformed target is stored as false like a failed probe, and so
  // is not parsed again until the answer ages or the target changes.
  void run(const std::string& target) {
    std::string address;
    int port = 0;
    bool ok = false;
    if (split_target(target, &address, &port)) {
      ok = tcp_reachable(address, port, kProbeTimeout);
    } else {
      spdlog::warn("device: internet.probe '{}' is not ADDRESS:PORT; reporting offline", target);
    }
    std::lock_guard lock(mutex_);
    // Logs changes only, not each refresh; after a change of target the first answer is logged
    // again.
    if (!result_ || *result_ != ok) {
      spdlog::info("device: internet {}", ok ? "reachable" : "not reachable");
    }
    result_ = ok;
    checked_ = std::chrono::steady_clock::now();
    probing_ = false;
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<bool> result_;
  // Meaningful only while result_ has a value; the steady clock keeps the age right when the wall
  // clock is adjusted.
  std::chrono::steady_clock::time_point checked_;
  std::string target_;
  bool probing_ = false;
};

Reachability& reachability() {
  // Never destroyed: a probe may still be running on a worker while the program exits.
  static Reachability* const instance = new Reachability;
  return *instance;
}

// SDL reports no current driver before its video starts, so the environment variable is checked as
// well. An empty display variable counts as unset.
bool headless() {
  auto dummy = [](const char* driver) {
    return driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
  };
  if (dummy(SDL_GetCurrentVideoDriver()) || dummy(std::getenv("SDL_VIDEODRIVER"))) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !(x11 && *x11) && !(wayland && *wayland);
}

std::mutex g_url_mutex;
std::function<bool(const std::string&)> g_url_handler;  // empty: SDL_OpenURL

bool hand_to_system(const std::string& url) {
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard lock(g_url_mutex);
    // The handler is copied so that it runs without the lock; it may then call set_url_handler
    // itself without a deadlock.
    handler = g_url_handler;
  }
  if (handler) return handler(url);
  return SDL_OpenURL(url.c_str()) == 0;
}

}  // namespace

long long system::memory_mb() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) {
    spdlog::warn("device: sysinfo failed ({}); assuming 1024 MiB", std::strerror(errno));
    return 1024LL;
  }
  // totalram counts blocks of mem_unit bytes: 4194304 blocks of 4096 bytes give 16384 MiB. The
  // cast comes first so that the product is computed in 64 bits.
  return static_cast<long long>(info.totalram) * info.mem_unit / (1024 * 1024);
}

std::string system::language() {
  // The order is the precedence POSIX gives these variables for messages; an empty one is passed
  // over like an unset one.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return language_from_locale(value);
  }
  return "English";
}

bool system::internet_reachable() {
  const std::string target = services::settings().get_string("internet.probe", kDefaultProbe);
  return reachability().current(target);
}

std::optional<bool> wait_internet_check(std::chrono::milliseconds timeout) {
  return reachability().wait(timeout);
}

bool tcp_reachable(const std::string& address, int port, std::chrono::milliseconds timeout) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // Checked before the cast to 16 bits, which would quietly turn 65589 into port 53.
  if (port <= 0 || port > 65535) {
    spdlog::warn("device: port {} out of range", port);
    return false;
  }
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else {
    spdlog::warn("device: '{}' is not a numeric IP address", address);
    return false;
  }
  // A non-blocking socket makes connect return at once, leaving the time limit to poll.
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    spdlog::warn("device: socket failed: {}", std::strerror(errno));
    return false;
  }
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // A socket also becomes ready when the connection fails, for instance when it is refused, so
    // SO_ERROR decides. On a timeout ready is 0 and ok stays false.
    if (ready > 0) {
      int error = 0;
      socklen_t size = sizeof(error);
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  close(fd);
  return ok;
}

bool system::open_url(const std::string& url, const std::string& shown) {
  // Comes before the handler is looked up, so without a display an installed handler is not called
  // either.
  if (headless()) {
    spdlog::info("device: open_url '{}' not opened: no display", shown);
    return false;
  }
  if (!hand_to_system(url)) {
    spdlog::warn("device: open_url '{}' failed: {}", shown, SDL_GetError());
    return false;
  }
  spdlog::info("device: opened '{}' in the browser", shown);
  return true;
}

// Passing an empty function restores SDL_OpenURL.
void set_url_handler(std::function<bool(const std::string& url)> handler) {
  std::lock_guard lock(g_url_mutex);
  g_url_handler = std::move(handler);
}

}  // namespace engine::device
