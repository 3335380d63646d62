#include "analytics/InAppReview.h"

#include <atomic>

#include "ads/AdsManager.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/bind.h"
#include "platform/engine.h"

InAppReview* InAppReview::Instance = nullptr;

void InAppReview::awake() {
  Instance = this;
}

void InAppReview::on_destroy() {
  if (Instance == this) Instance = nullptr;
}

void InAppReview::ShowInGameRating() {
  // The review sheet must not be followed by an app-open ad when the player comes back.
  if (AdsManager::Instance) AdsManager::Instance->ExtendAppOpenTime();
  engine::start_routine(*this, RequestAppReview());
}

namespace {

// One answer from a worker thread, read by the routine on the main thread.
template <class T>
struct Reply {
  std::atomic<bool> ready{false};
  T value{};
};

}  // namespace

engine::Routine InAppReview::RequestAppReview() {
  // Each request has its own client and its own replies; a second press does not disturb the
  // first, and a reply arriving after this object is gone only touches the shared state.
  std::shared_ptr<services::ReviewClient> client = services::review().create_client();
  _reviewManager = client;
  auto requested =
      std::make_shared<Reply<std::pair<services::ReviewError, services::ReviewInfo>>>();
  client->request_review_flow([requested](services::ReviewError e, services::ReviewInfo info) {
    requested->value = {e, info};
    requested->ready.store(true, std::memory_order_release);
  });
  // Polled a frame at a time: a capturing predicate as a temporary of the await expression is
  // destroyed twice by this compiler's coroutines.
  while (!requested->ready.load(std::memory_order_acquire)) co_await engine::next_frame();
  if (requested->value.first != services::ReviewError::NoError) co_return;

  auto launched = std::make_shared<Reply<services::ReviewError>>();
  client->launch_review_flow(requested->value.second, [launched](services::ReviewError e) {
    launched->value = e;
    launched->ready.store(true, std::memory_order_release);
  });
  while (!launched->ready.load(std::memory_order_acquire)) co_await engine::next_frame();
  if (launched->value != services::ReviewError::NoError) co_return;
  engine::debug_log("In app Review Successfull!");
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEvent("InAppReview");
}

void InAppReview::bind(engine::ClassBuilder<InAppReview>& b) {
  b.method("ShowInGameRating", &InAppReview::ShowInGameRating);
}
