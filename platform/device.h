// What the game asks of the device: memory, language, network, links, screen and haptics.
// Settings in the services config (memory_mb, language, internet) override the real values so
// scripts can play any device.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::device {

// Returns the device memory in MiB: `memory_mb` from the services config, else the total RAM.
int memory_mb();

// Returns the user's language as an English name ("French"): `language` from the services config,
// else taken from LC_ALL, LC_MESSAGES or LANG.
std::string language();

// Maps a locale name ("pt_BR.UTF-8", "de", "C") to an English language name, "Unknown" if unknown.
std::string language_from_locale(std::string_view locale);

// Returns whether the internet is reachable: `internet` from the services config, else the
// cached result of a background TCP check (false until the first check finishes). Never blocks
// for more than a few milliseconds.
bool internet_reachable();

// Waits up to `timeout` for a background check in progress; returns the cached result, if any.
std::optional<bool> wait_internet_check(std::chrono::milliseconds timeout);

// Makes one TCP connection attempt to a numeric IPv4 or IPv6 address, waiting up to `timeout`.
bool tcp_reachable(const std::string& address, int port, std::chrono::milliseconds timeout);

// Returns whether open_url would hand this URL to the system (http, https or mailto, well formed).
bool is_openable_url(std::string_view url);

// Opens an http/https/mailto URL in the system's handler; false if refused, headless or failed.
// In a window build the URL goes to the user's browser; a headless run only logs it.
bool open_url(const std::string& url);

// Replaces what open_url hands a URL to in a window build (SDL_OpenURL): tests see the choice
// without a browser starting. An empty handler puts SDL_OpenURL back.
void set_url_handler(std::function<bool(const std::string& url)> handler);

// Keeps the screen on (true) or lets it sleep again (false).
void set_keep_awake(bool on);

// Returns the value last given to set_keep_awake (false at start).
bool keep_awake();

// Vibrates for `milliseconds`; this machine has no haptics, so it is logged and recorded.
void vibrate(int milliseconds);

// Returns the durations of every vibration requested so far, oldest first.
std::vector<int> vibrations();

}  // namespace engine::device
