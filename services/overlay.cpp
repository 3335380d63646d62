/*
 * Keeps what lies over the game and decides who gets a tap, with one mutex guarding all of it. A
 * show call stores one item with its callback and is refused while an item of that kind is up.
 * Closing or answering clears the item and moves its callback out under the lock, then calls it
 * after unlocking, so the callback may use the overlay again, for example to show the next ad.
 * Drawing works on copies from snapshot, so it holds no lock.
 */
#include "services/overlay.h"

#include <utility>

#include "platform/log.h"

namespace services {

// Starts at the bottom centre and lets the text move each axis on its own. A 320 x 50 dp banner
// becomes 800 x 125 pixels, at x 140 and y 1795 by default; "center_left" moves it to x 0 and y
// 897.5.
OverlayRect anchor_rect(const std::string& anchor, float width_dp, float height_dp) {
  constexpr float kW = 1080, kH = 1920;
  const float w = width_dp * kRefPerDp, h = height_dp * kRefPerDp;
  float x = (kW - w) / 2, y = kH - h;
  if (anchor.starts_with("top")) y = 0;
  if (anchor.starts_with("center")) y = (kH - h) / 2;
  if (anchor.ends_with("left")) x = 0;
  if (anchor.ends_with("right")) x = kW - w;
  return {x, y, w, h};
}

std::uint64_t Overlay::add_banner(OverlayBanner banner) {
  std::lock_guard lock(mutex_);
  banner.id = next_id_++;
  banners_.push_back(std::move(banner));
  return banners_.back().id;
}

// The change runs with the mutex held, so it must be short and must not call the overlay, which
// would lock the same non-recursive mutex again. An unknown id changes nothing.
void Overlay::update_banner(std::uint64_t id, const std::function<void(OverlayBanner&)>& change) {
  std::lock_guard lock(mutex_);
  for (auto& b : banners_) {
    if (b.id == id) change(b);
  }
}

void Overlay::remove_banner(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(banners_, [id](const OverlayBanner& b) { return b.id == id; });
}

// When refused, on_close is dropped without being called, so the caller has to act on the false
// result.
bool Overlay::show_full_screen(OverlayFullScreen ad, std::function<void()> on_close) {
  std::lock_guard lock(mutex_);
  if (full_screen_) return false;
  spdlog::info("services: {} {} ad on screen ({})", ad.network, ad.format, ad.ad_unit);
  full_screen_ = std::move(ad);
  on_close_ = std::move(on_close);
  return true;
}

void Overlay::set_played() {
  std::lock_guard lock(mutex_);
  if (full_screen_) full_screen_->played = true;
}

bool Overlay::close_full_screen() {
  std::function<void()> done;
  {
    std::lock_guard lock(mutex_);
    // An ad that has not played to its end cannot be closed, whether the request comes from a tap
    // or from elsewhere.
    if (!full_screen_ || !full_screen_->played) return false;
    spdlog::info("services: {} {} ad closed", full_screen_->network, full_screen_->format);
    full_screen_.reset();
    done = std::move(on_close_);
    on_close_ = nullptr;
  }
  if (done) done();
  return true;
}

bool Overlay::show_form(OverlayForm form, std::function<void(const std::string&)> on_answer) {
  std::lock_guard lock(mutex_);
  if (form_) return false;
  form_ = form;
  on_answer_ = std::move(on_answer);
  return true;
}

bool Overlay::answer_form(const std::string& answer) {
  std::function<void(const std::string&)> done;
  {
    std::lock_guard lock(mutex_);
    if (!form_) return false;
    form_.reset();
    done = std::move(on_answer_);
    on_answer_ = nullptr;
  }
  spdlog::info("services: consent form answered: {}", answer);
  if (done) done(answer);
  return true;
}

bool Overlay::show_review(OverlayReview card, std::function<void(const std::string&)> on_answer) {
  std::lock_guard lock(mutex_);
  if (review_) return false;
  review_ = card;
  on_review_ = std::move(on_answer);
  return true;
}

bool Overlay::answer_review(const std::string& answer, int flow_id) {
  // "submit:" is seven characters, so the digit sits at index 7: "submit:4" passes, "submit:0" and
  // "submit:10" do not. The size test comes first and keeps the index in range.
  const bool submit =
      answer.size() == 8 && answer.starts_with("submit:") && answer[7] >= '1' && answer[7] <= '5';
  if (!submit && answer != "not_now") return false;
  std::function<void(const std::string&)> done;
  int flow = 0;
  {
    std::lock_guard lock(mutex_);
    // Flow id 0 answers whichever card is shown. Any other id must match, so a tap judged against
    // one card cannot answer the card that replaced it.
    if (!review_ || (flow_id != 0 && review_->flow_id != flow_id)) return false;
    flow = review_->flow_id;
    review_.reset();
    done = std::move(on_review_);
    on_review_ = nullptr;
  }
  spdlog::info("services: review card of flow {} answered: {}", flow, answer);
  if (done) done(answer);
  return true;
}

// Works on copies taken under the lock, because the answer and close calls lock the mutex
// themselves. They check the state again, so an item that went away in between is simply not
// answered.
bool Overlay::tap(float x, float y) {
  bool has_form = false, has_ad = false;
  std::optional<OverlayReview> review;
  {
    std::lock_guard lock(mutex_);
    has_form = form_.has_value();
    has_ad = full_screen_.has_value();
    review = review_;
  }
  if (has_form) {
    if (kAcceptButton.contains(x, y)) answer_form("accept_all");
    if (kRejectButton.contains(x, y)) answer_form("reject_all");
    return true;
  }
  if (review) {
    for (int i = 0; i < 5; ++i) {
      // Stars are 150 wide and 180 apart: the fourth covers x 645 up to 795, and the 30 pixels
      // between two stars choose nothing.
      OverlayRect star = kReviewStar;
      star.x += kStarStep * float(i);
      if (!star.contains(x, y)) continue;
      std::lock_guard lock(mutex_);
      if (review_ && review_->flow_id == review->flow_id) review_->stars = i + 1;
    }
    if (kReviewNotNow.contains(x, y)) answer_review("not_now", review->flow_id);
    if (kReviewSubmit.contains(x, y) && review->stars > 0)
      answer_review("submit:" + std::to_string(review->stars), review->flow_id);
    return true;
  }
  if (has_ad) {
    if (kCloseButton.contains(x, y)) close_full_screen();
    return true;
  }
  std::function<void()> click;
  {
    std::lock_guard lock(mutex_);
    // Searches from the newest banner back, so where two overlap the one added last gets the tap.
    // Its callback is copied and runs after unlocking, so it may remove its own banner.
    for (auto it = banners_.rbegin(); it != banners_.rend(); ++it) {
      if (it->visible && it->rect().contains(x, y)) {
        click = it->on_click;
        break;
      }
    }
  }
  if (!click) return false;
  click();
  return true;
}

bool Overlay::covering() const {
  std::lock_guard lock(mutex_);
  return form_.has_value() || full_screen_.has_value() || review_.has_value();
}

Overlay::Snapshot Overlay::snapshot() const {
  std::lock_guard lock(mutex_);
  return {banners_, full_screen_, form_, review_};
}

void Overlay::clear() {
  // next_id_ keeps counting, so an id from before the clear never matches a later banner.
  std::lock_guard lock(mutex_);
  banners_.clear();
  full_screen_.reset();
  on_close_ = nullptr;
  form_.reset();
  on_answer_ = nullptr;
  review_.reset();
  on_review_ = nullptr;
}

}  // namespace services
