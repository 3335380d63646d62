// What each build asks of its own system for the device facility (device.cpp on the desktop,
// device_web.cpp in a browser); device_common.cpp applies the services config's overrides and
// the checks both builds share around these. Not part of the public API.
#pragma once

#include <string>

namespace engine::device::system {

// The total memory in MiB, as the system reports it.
long long memory_mb();

// The user's language as an English name, as the system's locale says.
std::string language();

// Whether the internet is reachable, as far as the system can tell without blocking.
bool internet_reachable();

// Hands a URL that is_openable_url accepted to the system; `shown` is how the log may name it.
// Logs the outcome.
bool open_url(const std::string& url, const std::string& shown);

}  // namespace engine::device::system
