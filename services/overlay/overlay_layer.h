// The engine side of the services' overlay: draws banners, the full-screen ad, the consent form
// and the store's review card above the UI, hands taps on them to the overlay and shows the
// Android bridge's toasts.
#pragma once

#include "platform/engine.h"
#include "platform/render.h"

namespace services {

struct OverlayReview;

class OverlayLayer : public engine::Subsystem {
 public:
  // Draw order above every UI pass.
  static constexpr int kOrder = 10000;

  explicit OverlayLayer(engine::World& world);
  ~OverlayLayer() override;

  void on_input() override;
  void on_end_frame() override;

  // Draws the overlay (also used by tests with their own painter).
  void draw(engine::Painter& painter);

 private:
  void draw_review(engine::Painter& painter, const OverlayReview& card);
  engine::World& world_;
  int overlay_id_ = -1;
  double shown_for_ = 0;  // seconds the current full-screen ad has been on screen
  bool had_full_screen_ = false;
};

}  // namespace services
