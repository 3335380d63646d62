// The transfer behind a `url:` setting, one for each build (libcurl in remote_source.cpp, the
// browser's fetch() in remote_source_web.cpp); remote_source_common.cpp resolves the rest. Not
// part of the public API.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "services/remote_source.h"

namespace services::remote_detail {

// Fetches an http:// or https:// address (the caller has checked the scheme) under the rules
// of resolve_remote: `timeout`, the size limit, and `cancel` aborting a transfer under way.
RemoteText fetch_url(const std::string& url, std::chrono::milliseconds timeout,
                     const std::atomic<bool>* cancel);

}  // namespace services::remote_detail
