#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include "platform/log.h"

#include "harness.h"
#include "platform/device.h"
#include "services/control.h"

namespace {

namespace device = engine::device;

services::Config config_from(std::string_view text) {
  std::string error;
  auto config = services::Config::parse(text, &error);
  EXPECT_TRUE(config) << error;
  return config ? std::move(*config) : services::Config{};
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Routes the default logger into memory so a test can read what was logged.
class LogCapture {
 public:
  LogCapture()
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)),
        previous_(spdlog::default_logger()) {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string text() const {
    std::string all;
    for (const auto& line : sink_->last_formatted()) all += line;
    return all;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

// A loopback TCP listener on an ephemeral port.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class Device : public ::testing::Test {
 protected:
  harness::Sandbox sandbox;  // each test installs its own settings
};

TEST_F(Device, ConfigOverridesTheRealValues) {
  sandbox.install(config_from(R"({"memory_mb": 512, "language": "Japanese", "internet": false})"));
  EXPECT_EQ(device::memory_mb(), 512);
  EXPECT_EQ(device::language(), "Japanese");
  EXPECT_FALSE(device::internet_reachable());
  services::config().set("internet", "true");
  services::config().set("memory_mb", "2048");
  EXPECT_TRUE(device::internet_reachable());
  EXPECT_EQ(device::memory_mb(), 2048);
}

TEST_F(Device, RealValuesWithoutOverrides) {
  sandbox.install(config_from("{}"));
  const long long expected =
      static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / (1024 * 1024);
  EXPECT_NEAR(device::memory_mb(), expected, 1);
  // A mistyped override falls back to the real amount instead of a made-up one.
  services::config().set("memory_mb", "lots");
  EXPECT_NEAR(device::memory_mb(), expected, 1);

  ScopedEnv lc_all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  {
    ScopedEnv lang("LANG", "pt_BR.UTF-8");
    EXPECT_EQ(device::language(), "Portuguese");
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");  // LC_ALL outranks LANG
    EXPECT_EQ(device::language(), "German");
  }
  ScopedEnv lang("LANG", nullptr);
  EXPECT_EQ(device::language(), "English");
}

TEST(DeviceLanguage, MapsLocaleNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"en_US.UTF-8", "English"},
      {"fr_FR", "French"},
      {"de", "German"},
      {"es_ES@euro", "Spanish"},
      {"it_IT.UTF-8", "Italian"},
      {"pt-BR", "Portuguese"},
      {"ru_RU.KOI8-R", "Russian"},
      {"ja_JP.eucJP", "Japanese"},
      {"zh_TW.UTF-8", "Chinese"},
      {"ko_KR", "Korean"},
      {"ar_EG", "Arabic"},
      {"TR_tr", "Turkish"},
      {"nb_NO", "Norwegian"},
      {"C", "English"},
      {"POSIX", "English"},
      {"C.UTF-8", "English"},
      {"xx_YY", "Unknown"},
      {"english", "Unknown"},
  };
  for (const auto& [locale, name] : cases) {
    EXPECT_EQ(device::language_from_locale(locale), name) << locale;
  }
}

TEST_F(Device, BackgroundCheckFollowsTheProbeTarget) {
  Listener listener;
  const std::string target = "127.0.0.1:" + std::to_string(listener.port());
  sandbox.install(config_from("{}"));
  services::config().set("internet.probe", target);
  device::internet_reachable();  // starts the check; the answer may not be there yet
  EXPECT_EQ(device::wait_internet_check(std::chrono::seconds(10)), true);
  EXPECT_TRUE(device::internet_reachable());

  listener.close();
  services::config().set("internet.probe", "[::1]:" + std::to_string(listener.port()));
  device::internet_reachable();
  EXPECT_EQ(device::wait_internet_check(std::chrono::seconds(10)), false);
  EXPECT_FALSE(device::internet_reachable());

  services::config().set("internet.probe", "not-an-address");
  device::internet_reachable();
  EXPECT_EQ(device::wait_internet_check(std::chrono::seconds(10)), false);
}

TEST(DeviceNetwork, TcpProbeRefusesBadTargets) {
  Listener listener;
  EXPECT_TRUE(device::tcp_reachable("127.0.0.1", listener.port(), std::chrono::seconds(5)));
  EXPECT_FALSE(device::tcp_reachable("localhost", listener.port(), std::chrono::seconds(5)));
  EXPECT_FALSE(device::tcp_reachable("127.0.0.1", 0, std::chrono::seconds(5)));
  EXPECT_FALSE(device::tcp_reachable("127.0.0.1", 70000, std::chrono::seconds(5)));
}

TEST(DeviceUrl, OnlyWellFormedWebAndMailLinksAreOpenable) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://example.com/privacy", true},
      {"HTTP://example.com", true},
      {"mailto:support@example.com?subject=Hi", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"market://details?id=x", false},
      {"https://", false},
      {"https:/example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\nInjected", false},
      {"mailto:", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(device::is_openable_url(url), ok) << url;
}

TEST(DeviceUrl, RefusalsAndHeadlessRunsAreLoggedWithoutSecrets) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  LogCapture log;
  EXPECT_FALSE(device::open_url("file:///home/user/.ssh/id_rsa"));
  EXPECT_NE(log.text().find("refused"), std::string::npos) << log.text();

  EXPECT_FALSE(device::open_url("https://user:hunter2@example.com/reset?token=s3cret#frag"));
  const std::string text = log.text();
  EXPECT_NE(text.find("no display"), std::string::npos) << text;
  EXPECT_NE(text.find("https://example.com/reset"), std::string::npos) << text;
  for (const char* secret : {"hunter2", "s3cret", "frag", "user:"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
}

TEST(DeviceUrl, AWindowBuildOpensTheBrowserAndAHeadlessRunOnlyLogs) {
  // The privacy policy, the terms, the store page and more apps all go through open_url.
  std::vector<std::string> handed;
  bool answer = true;
  device::set_url_handler([&](const std::string& url) {
    handed.push_back(url);
    return answer;
  });
  LogCapture log;
  {
    ScopedEnv driver("SDL_VIDEODRIVER", nullptr), display("DISPLAY", ":7");
    EXPECT_TRUE(device::open_url("https://play.google.com/store/apps/details?id=com.x"));
    EXPECT_FALSE(device::open_url("market://details?id=com.x")) << "refused before the browser";
    answer = false;
    EXPECT_FALSE(device::open_url("https://example.com/terms")) << "the browser did not start";
  }
  ASSERT_EQ(handed, (std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.x",
                                              "https://example.com/terms"}));
  EXPECT_NE(log.text().find("opened 'https://play.google.com/store/apps/details?<redacted>'"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("'https://example.com/terms' failed"), std::string::npos);

  // Headless (the dummy video driver, or no display at all): logged, never handed on.
  handed.clear();
  answer = true;
  for (auto [driver, display] :
       {std::pair<const char*, const char*>{"dummy", ":7"}, {nullptr, nullptr}}) {
    ScopedEnv d("SDL_VIDEODRIVER", driver), x("DISPLAY", display), wl("WAYLAND_DISPLAY", nullptr);
    EXPECT_FALSE(device::open_url("https://example.com/privacy"));
  }
  EXPECT_TRUE(handed.empty());
  EXPECT_NE(log.text().find("'https://example.com/privacy' not opened: no display"),
            std::string::npos)
      << log.text();
  device::set_url_handler(nullptr);
}

TEST(DeviceScreen, KeepAwakeAndVibrationAreRemembered) {
  device::set_keep_awake(true);
  EXPECT_TRUE(device::keep_awake());
  device::set_keep_awake(false);
  EXPECT_FALSE(device::keep_awake());

  LogCapture log;
  const auto before = device::vibrations().size();
  device::vibrate(120);
  device::vibrate(0);  // not a vibration
  device::vibrate(35);
  const auto after = device::vibrations();
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after[before], 120);
  EXPECT_EQ(after[before + 1], 35);
  EXPECT_NE(log.text().find("vibrate 120 ms"), std::string::npos);
}

}  // namespace
