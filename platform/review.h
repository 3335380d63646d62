// The store's in-app review flow: a client requests a flow, then launches it over the game.
// Both steps complete later, on a worker thread.
#pragma once
#include <functional>
#include <memory>

namespace services {

enum class ReviewError { NoError, ErrorRequestingFlow, ErrorLaunchingFlow, PlayStoreNotFound };

const char* to_string(ReviewError e);

// What a successful request hands to the launch.
struct ReviewInfo {
  int flow_id = 0;
};

class ReviewClient {
 public:
  virtual ~ReviewClient() = default;
  // Asks the store for a review flow; `done` gets the error and, with NoError, the info.
  virtual void request_review_flow(std::function<void(ReviewError, ReviewInfo)> done) = 0;
  // Shows the flow; `done` gets the error once the player has finished with it.
  virtual void launch_review_flow(const ReviewInfo& info,
                                  std::function<void(ReviewError)> done) = 0;
};

class ReviewService {
 public:
  virtual ~ReviewService() = default;
  // A new client for one review request.
  virtual std::unique_ptr<ReviewClient> create_client() = 0;
};

// Returns the installed review service (an inert one, whose flows fail, when none is installed).
ReviewService& review();

}  // namespace services
