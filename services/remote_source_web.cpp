// Remote settings in the browser build: addresses are fetched with the browser's fetch() (which
// checks certificates itself), under the same rules as the desktop's libcurl transfer: http and
// https only, the caller's time-out, answers over 1 MiB refused, a transfer under way aborted
// when `cancel` is set.
//
// fetch() answers on the page's main thread, through its event loop, so the worker that asks
// hands the request over (web/pre.js, Module.salonFetch) and waits for the answer in a slot the
// page fills in.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "services/remote_fetch.h"
#include "services/remote_source.h"

namespace services {

namespace {

// Shared with Module.salonFetch, which writes it as 32-bit words: keep the layout.
struct FetchSlot {
  std::int32_t done = 0;    // set last, by the page
  std::int32_t cancel = 0;  // set by the waiting worker; the page aborts the transfer
  std::int32_t outcome = 0;
  std::int32_t status = 0;  // HTTP status
  char* body = nullptr;     // malloc'ed by the page; freed here
  std::int32_t body_size = 0;
  char* error = nullptr;  // malloc'ed by the page; freed here
};
static_assert(sizeof(FetchSlot) == 28, "Module.salonFetch writes seven 32-bit words");

enum Outcome : std::int32_t { kOk = 1, kTooLarge = 2, kTimedOut = 3, kFailed = 4, kCancelled = 5 };

}  // namespace

RemoteText remote_detail::fetch_url(const std::string& url, std::chrono::milliseconds timeout,
                                    const std::atomic<bool>* cancel) {
  if (emscripten_is_main_browser_thread()) {
    // The answer comes through this very thread's event loop: waiting here would never end.
    return {false, {}, "addresses are fetched from a worker thread only"};
  }
  auto* slot = new FetchSlot;
  char* address = strdup(url.c_str());
  MAIN_THREAD_ASYNC_EM_ASM({ Module.salonFetch($0, $1, $2, $3); }, address, slot,
                           static_cast<int>(timeout.count()), static_cast<int>(kRemoteTextLimit));
  // The page always answers (its own time-out aborts the transfer); the extra second only
  // covers a page too busy to run its timer on time.
  const auto give_up = std::chrono::steady_clock::now() + timeout + std::chrono::seconds(1);
  auto* done = reinterpret_cast<std::atomic<std::int32_t>*>(&slot->done);
  auto* cancelled = reinterpret_cast<std::atomic<std::int32_t>*>(&slot->cancel);
  while (done->load() == 0) {
    if (cancel && cancel->load()) cancelled->store(1);
    if (std::chrono::steady_clock::now() > give_up) {
      // The slot stays with the page, which may still write it.
      return {false, {}, "no answer within " + std::to_string(timeout.count()) + " ms"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RemoteText out;
  switch (slot->outcome) {
    case kOk:
      if (slot->status < 200 || slot->status >= 300)
        out = {false, {}, "the server answered HTTP " + std::to_string(slot->status)};
      else
        out = {true, std::string(slot->body ? slot->body : "", std::size_t(slot->body_size)), {}};
      break;
    case kTooLarge:
      out = {false, {}, "the answer is larger than 1 MiB"};
      break;
    case kTimedOut:
      out = {false, {}, "no answer within " + std::to_string(timeout.count()) + " ms"};
      break;
    case kCancelled:
      out = {false, {}, "the transfer was cancelled"};
      break;
    default:
      out = {false, {}, slot->error ? std::string(slot->error) : std::string("fetch failed")};
      break;
  }
  std::free(slot->body);
  std::free(slot->error);
  delete slot;
  return out;
}

}  // namespace services
