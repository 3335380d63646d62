/*
 * Carries out one blocking HTTP transfer with libcurl and turns its result into a `RemoteText`.
 * `fetch_url` hands a `Transfer` on its own stack to two callbacks: `on_data` gathers the body and
 * enforces the size limit, `on_progress` watches the cancel flag. Both stop the transfer through
 * their return value, and `fetch_url` then works out the error text.
 */
#include "services/remote_source.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/log.h"
#include "services/remote_fetch.h"

namespace services {

namespace {

struct Transfer {
  std::string body;
  bool too_large = false;
  const std::atomic<bool>* cancel = nullptr;
};

// Returning fewer bytes than were offered makes libcurl stop with a write error, so `too_large`
// records the real cause. A body of exactly 1,048,576 bytes passes; one more is refused.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > kRemoteTextLimit) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

// Any result other than 0 aborts the transfer. libcurl calls this only because
// `CURLOPT_NOPROGRESS` is set to 0.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->load() ? 1 : 0;
}

// Several threads may fetch at once, but the global set-up must run once, before the first handle
// is made.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

RemoteText remote_detail::fetch_url(const std::string& url, std::chrono::milliseconds timeout,
                                    const std::atomic<bool>* cancel) {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return {false, {}, "cannot start a transfer"};
  Transfer t;
  t.cancel = cancel;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl from using signals for time-outs, which do not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Refuses early when the server announces its size; `on_data` catches answers that announce
  // none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kRemoteTextLimit));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "salon-services/1");
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Tested before the general error, which would report only a failed write.
  if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return {false, {}, "the answer is larger than 1 MiB"};
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return {false, {}, "no answer within " + std::to_string(timeout.count()) + " ms"};
  }
  if (rc != CURLE_OK) {
    return {false, {}, error[0] ? std::string(error) : std::string(curl_easy_strerror(rc))};
  }
  // An HTTP error page counts as a completed transfer for libcurl, so a 404 has to be turned away
  // here.
  if (status < 200 || status >= 300) {
    return {false, {}, "the server answered HTTP " + std::to_string(status)};
  }
  return {true, std::move(t.body), {}};
}

}  // namespace services
