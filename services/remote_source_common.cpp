// Resolving a remote setting the same way on every build: inline text, `file:` read here, and
// `url:` checked here and handed to this build's transfer (services/remote_fetch.h).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "services/remote_fetch.h"
#include "services/remote_source.h"

namespace services {

namespace {

// The size is checked before opening, so an oversized file is not loaded into memory. A missing
// path already fails at the size query, with the system's message.
RemoteText read_file(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {false, {}, "cannot read '" + path + "': " + ec.message()};
  if (size > kRemoteTextLimit) return {false, {}, "'" + path + "' is larger than 1 MiB"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {false, {}, "cannot open '" + path + "'"};
  std::stringstream text;
  text << in.rdbuf();
  return {true, text.str(), {}};
}

RemoteText fetch_checked(const std::string& url, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* cancel) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return {false, {}, "only http and https addresses are fetched"};
  }
  return remote_detail::fetch_url(url, timeout, cancel);
}

}  // namespace

// The prefixes must match those in `resolve_remote`: a kind missing here would be read on the
// caller's thread instead of on `io`.
bool is_remote_reference(std::string_view value) {
  return value.starts_with("url:") || value.starts_with("file:");
}

RemoteText resolve_remote(std::string_view value, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* cancel) {
  // The prefix is cut off by its length: `file:a.json` reads `a.json`. Only the `url:` branch uses
  // `timeout` and `cancel`; text without either prefix is returned unchanged, up to the size
  // limit.
  if (value.starts_with("url:"))
    return fetch_checked(std::string(value.substr(4)), timeout, cancel);
  if (value.starts_with("file:")) return read_file(std::string(value.substr(5)));
  if (value.size() > kRemoteTextLimit) return {false, {}, "the text is larger than 1 MiB"};
  return {true, std::string(value), {}};
}

}  // namespace services
