// The "rate us" button: asks the store's in-app review flow to appear over the game.
#pragma once
#include <memory>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/review.h"
#include "platform/routine.h"

class InAppReview : public engine::Component {
 public:
  static InAppReview* Instance;
  // The client of the latest request (a new one for each).
  std::shared_ptr<services::ReviewClient> _reviewManager;

  void awake() override;
  void on_destroy() override;

  void ShowInGameRating();
  engine::Routine RequestAppReview();

  static void bind(engine::ClassBuilder<InAppReview>& b);
};
