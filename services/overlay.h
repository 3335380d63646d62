// What the sandbox services put on the screen: banner and rectangle ads at their anchors, the
// full-screen ad being shown (network, format, a close button once it has played), the
// consent form and the store's review card. The services change it from any thread; the program
// draws it on top of the UI and feeds it the player's taps. Coordinates are reference pixels of the
// 1080 x 1920 canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

struct OverlayRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Reference pixels per density-independent pixel (1080 / 432).
inline constexpr float kRefPerDp = 2.5f;

// Anchors: "top", "bottom", "top_left", "top_right", "bottom_left", "bottom_right", "center",
// "center_left", "center_right". Unknown text anchors at the bottom.
OverlayRect anchor_rect(const std::string& anchor, float width_dp, float height_dp);

struct OverlayBanner {
  std::uint64_t id = 0;
  std::string network;  // "AdMob", "MAX"
  std::string format;   // "banner", "mrec"
  std::string ad_unit;
  std::string anchor;
  float width_dp = 320, height_dp = 50;
  bool loaded = false;
  bool visible = false;
  unsigned background = 0xffffffffu;  // 0xRRGGBBAA behind the banner (MAX colours it)
  std::function<void()> on_click;     // a tap on the visible banner (called on the main thread)
  OverlayRect rect() const { return anchor_rect(anchor, width_dp, height_dp); }
};

struct OverlayFullScreen {
  std::string network;
  std::string format;  // "interstitial", "rewarded", "rewarded_interstitial", "appopen"
  std::string ad_unit;
  double duration = 3;
  bool played = false;  // played to its end: the close button is there
};

struct OverlayForm {
  enum class Kind { Consent, PrivacyOptions };
  Kind kind = Kind::Consent;
  bool interactive = false;  // answered by the player (else by the service's setting)
};

// The store's review card: five stars, "Not now" and "Submit". Whatever the player answers, the
// flow ends without an error (the store never tells the app what was rated).
struct OverlayReview {
  int flow_id = 0;
  bool interactive = false;  // answered by the player (else by the service's setting)
  int stars = 0;             // stars chosen so far (0: none; "Submit" waits for one)
};

class Overlay {
 public:
  // Close button of the full-screen ad and the consent form's buttons.
  static constexpr OverlayRect kCloseButton{930, 40, 110, 110};
  static constexpr OverlayRect kAcceptButton{180, 1180, 720, 140};
  static constexpr OverlayRect kRejectButton{180, 1360, 720, 140};
  // The review card's buttons and its first star (the others follow kStarStep to the right).
  static constexpr OverlayRect kReviewNotNow{90, 1640, 420, 130};
  static constexpr OverlayRect kReviewSubmit{570, 1640, 420, 130};
  static constexpr OverlayRect kReviewStar{105, 1420, 150, 150};
  static constexpr float kStarStep = 180;

  // Banners (any thread).
  std::uint64_t add_banner(OverlayBanner banner);
  void update_banner(std::uint64_t id, const std::function<void(OverlayBanner&)>& change);
  void remove_banner(std::uint64_t id);

  // Full-screen ad: false when one is already on screen. `on_close` runs when it is closed.
  bool show_full_screen(OverlayFullScreen ad, std::function<void()> on_close);
  // Marks the shown ad as played (the close button appears).
  void set_played();
  // Closes the shown ad when its close button is there; returns whether it closed.
  bool close_full_screen();

  // Consent form: `on_answer` gets "accept_all" or "reject_all" (or another answer text).
  // False when a form is already shown.
  bool show_form(OverlayForm form, std::function<void(const std::string&)> on_answer);
  // Answers the shown form; false when none is shown.
  bool answer_form(const std::string& answer);

  // Review card: `on_answer` gets "submit:N" (N stars) or "not_now". False when one is shown.
  bool show_review(OverlayReview card, std::function<void(const std::string&)> on_answer);
  // Answers the shown card (only the card of that flow when `flow_id` is not 0); false when
  // none is shown, or the answer is neither "not_now" nor "submit:N" with N from 1 to 5.
  bool answer_review(const std::string& answer, int flow_id = 0);

  // A tap at reference coordinates; returns whether the overlay took it (a full-screen ad, a
  // form or the review card covers the whole screen and takes every tap; a visible banner takes
  // a tap on it).
  bool tap(float x, float y);

  // Whether something covers the whole screen.
  bool covering() const;

  struct Snapshot {
    std::vector<OverlayBanner> banners;
    std::optional<OverlayFullScreen> full_screen;
    std::optional<OverlayForm> form;
    std::optional<OverlayReview> review;
  };
  Snapshot snapshot() const;

  // Removes everything without calling anyone back.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<OverlayBanner> banners_;
  std::uint64_t next_id_ = 1;
  std::optional<OverlayFullScreen> full_screen_;
  std::function<void()> on_close_;
  std::optional<OverlayForm> form_;
  std::function<void(const std::string&)> on_answer_;
  std::optional<OverlayReview> review_;
  std::function<void(const std::string&)> on_review_;
};

}  // namespace services
