/*
 * Connects the overlay's state to the engine's frame. Input turns a pointer press into canvas
 * coordinates and passes it to the overlay; the end of the frame blocks or frees the game's input
 * and advances the ad's timer; drawing paints a fresh snapshot. The layer keeps only that timer
 * and whether an ad was up in the last frame, and the rest is read anew from the overlay. Layout
 * is written in 1080 x 1920 canvas pixels and scaled to the painter's size.
 */
#include "services/overlay/overlay_layer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "services/control.h"
#include "services/sandbox.h"
#include "platform/ui.h"

namespace services {

namespace {

// Splits 0xRRGGBBAA into channels from 0 to 1: 0xff8000ff gives red 1, green 128/255 or about 0.5,
// blue 0 and alpha 1.
engine::Color rgba(unsigned v) {
  return {((v >> 24) & 255) / 255.0f, ((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f,
          (v & 255) / 255.0f};
}

// Maps canvas pixels to the painter's. On a 540 x 960 painter both factors are 0.5, so the close
// button at 930, 40 with size 110 lands at 465, 20 with size 55. The axes scale separately, so
// another aspect ratio stretches the boxes, while text follows the height alone.
struct Scale {
  float sx, sy;
  engine::Rect r(OverlayRect o) const { return {o.x * sx, o.y * sy, o.w * sx, o.h * sy}; }
  engine::Rect r(float x, float y, float w, float h) const { return r(OverlayRect{x, y, w, h}); }
  float text(float px) const { return px * sy; }
};

std::string format_name(const std::string& f) {
  if (f == "interstitial") return "Interstitial";
  if (f == "rewarded") return "Rewarded video";
  if (f == "rewarded_interstitial") return "Rewarded interstitial";
  if (f == "appopen") return "App open";
  if (f == "mrec") return "300 x 250";
  return "Banner";
}

// The rectangle passed in should be the one that Overlay::tap tests, so that the drawn button and
// its touch area stay together. The label gets a 64 pixel box around the middle: a button at y
// 1180 with height 140 has its label box at 1218.
void draw_button(engine::Painter& p, const Scale& s, OverlayRect r, const std::string& label,
                 engine::Color fill, engine::Color ink) {
  p.fill_rect(s.r(r), fill);
  p.draw_text(label, s.text(48), s.r(r.x, r.y + r.h / 2 - 32, r.w, 64), ink, 1, true);
}

}  // namespace

OverlayLayer::OverlayLayer(engine::World& world) : world_(world) {
  // Without a renderer the id stays -1 and nothing is drawn by a pass, but taps and toasts are
  // still handled. The callback captures this, so the layer must stay alive as long as the
  // renderer may draw.
  if (auto* renderer = world_.subsystem<engine::FrameRenderer>()) {
    // Ads and forms are the device's own views over the game, not part of its picture.
    overlay_id_ = renderer->add_overlay(
        kOrder, [this](engine::Painter& p) { draw(p); }, /*native=*/true);
  }
}

// The layer and the renderer are subsystems of the same world and go with it; the renderer may
// already be gone here, and it draws nothing more, so the pass is not removed.
OverlayLayer::~OverlayLayer() = default;

void OverlayLayer::on_input() {
  auto& in = world_.input();
  // The game may not see the pointer (a full-screen ad covers it); the overlay always does.
  if (in.raw_pointer_down()) {
    // Window pixels become canvas pixels, the reverse of Scale: x 270 in a 540 wide window gives
    // 540. The lower bound of 1 avoids a division by zero while the window has no size.
    const auto pos = in.pointer();
    const float x = pos.x * 1080.0f / std::max(1, world_.screen_width());
    const float y = pos.y * 1920.0f / std::max(1, world_.screen_height());
    overlay().tap(x, y);
  }
  // Toasts are taken from the bridge even when the world has no UI system; in that case they are
  // not shown.
  for (auto& t : android_sandbox().take_pending_toasts()) {
    if (world_.subsystem<engine::UiSystem>()) engine::show_toast(t.text, t.long_duration);
  }
}

void OverlayLayer::on_end_frame() {
  const double dt = world_.time().unscaled_delta;
  const auto snap = overlay().snapshot();
  const bool has = snap.full_screen.has_value();
  // A full-screen ad, a form or the review card takes every tap from the next frame on, as on
  // a phone.
  world_.input().set_blocked(has || snap.form.has_value() || snap.review.has_value());
  // The first frame that sees an ad sets the timer to 0, and later frames add their time. For
  // frames of 0.1 s it reads 0, 0.1, 0.2. It goes back to 0 once no ad is up. It only feeds the
  // progress display; the played flag is set through Overlay::set_played.
  shown_for_ = has && had_full_screen_ ? shown_for_ + dt : 0;
  had_full_screen_ = has;
}

// Paints from back to front: banners, full-screen ad, form, review card. All of them come from one
// snapshot, so a change from another thread during drawing shows up in the next call and not
// halfway through this one.
void OverlayLayer::draw(engine::Painter& p) {
  const auto snap = overlay().snapshot();
  const Scale s{p.width() / 1080.0f, p.height() / 1920.0f};
  const engine::Color ink{0.1f, 0.12f, 0.16f, 1}, white{1, 1, 1, 1};
  for (const auto& b : snap.banners) {
    if (!b.visible) continue;
    const auto r = b.rect();
    const bool max = b.network == "MAX";
    // Setting the low byte makes the colour opaque whatever alpha was given: 0x10203000 is drawn
    // as 0x102030ff.
    const engine::Color bg = max ? rgba(b.background | 0xffu) : white;
    // Weighted brightness picks readable text. White gives 1.0 and gets dark ink; pure blue gives
    // 0.11, below 0.5, and gets white text.
    const bool dark = 0.3f * bg.r + 0.59f * bg.g + 0.11f * bg.b < 0.5f;
    const engine::Color text = dark ? white : ink;
    const engine::Color small =
        dark ? engine::Color{0.75f, 0.78f, 0.85f, 1} : engine::Color{0.35f, 0.38f, 0.45f, 1};
    p.fill_rect(s.r(r), bg);
    p.fill_rect(s.r(r.x, r.y, r.w, 6),
                max ? engine::Color{0.1f, 0.55f, 0.95f, 1} : engine::Color{0.98f, 0.74f, 0.02f, 1});
    // Two lines of text have to fit the banner's height. A 50 dp banner is 125 pixels high, and
    // 125 / 2.6 is just over 48, so it gets the full size; at 100 pixels the line shrinks to about
    // 38.
    const float line = std::min(48.0f, r.h / 2.6f);
    p.draw_text("Test ad: " + b.network + " " + format_name(b.format), s.text(line),
                s.r(r.x, r.y + r.h / 2 - line * 0.9f, r.w, line * 1.3f), text, 1, true);
    p.draw_text(b.ad_unit, s.text(line * 0.6f),
                s.r(r.x, r.y + r.h / 2 + line * 0.45f, r.w, line * 0.9f), small);
  }
  if (snap.full_screen) {
    const auto& ad = *snap.full_screen;
    p.fill_rect(s.r(0, 0, 1080, 1920), {0.09f, 0.11f, 0.16f, 1});
    p.fill_rect(s.r(90, 560, 900, 640), {0.17f, 0.21f, 0.3f, 1});
    p.draw_text(ad.network, s.text(110), s.r(90, 640, 900, 140), white, 1, true);
    p.draw_text(format_name(ad.format), s.text(72), s.r(90, 800, 900, 100),
                {0.8f, 0.85f, 0.95f, 1});
    p.draw_text(ad.ad_unit, s.text(34), s.r(90, 920, 900, 60), {0.6f, 0.65f, 0.75f, 1});
    // A duration of 3 with 1.5 s shown gives 0.5, a bar of 350 of the 700 pixels. A duration of
    // zero or less counts as full, which also avoids dividing by zero. Once the ad is marked as
    // played the bar is full whatever the timer says.
    const double frac = ad.duration > 0 ? std::clamp(shown_for_ / ad.duration, 0.0, 1.0) : 1.0;
    const float bar = static_cast<float>(ad.played ? 1.0 : frac);
    p.fill_rect(s.r(190, 1080, 700, 24), {0.3f, 0.34f, 0.44f, 1});
    p.fill_rect(s.r(190, 1080, 700 * bar, 24), {0.98f, 0.74f, 0.02f, 1});
    const bool rewarding = ad.format == "rewarded" || ad.format == "rewarded_interstitial";
    std::string state;
    if (!ad.played) {
      // Rounds up so that the countdown does not reach 0 early: with 1.2 of 3 s shown, 1.8 s
      // remain and the text says 2. If the played mark comes later than the timer's end, it stays
      // at 0.
      const int left = static_cast<int>(std::ceil(std::max(0.0, ad.duration - shown_for_)));
      state = rewarding ? "Reward in " + std::to_string(left) + " s" : "Playing";
    } else {
      state = rewarding ? "Reward granted" : "Finished";
    }
    p.draw_text(state, s.text(48), s.r(90, 1250, 900, 70), white);
    // Drawn under the same condition that close_full_screen checks, so a visible button is one
    // that works.
    if (ad.played) {
      const auto c = Overlay::kCloseButton;
      p.fill_rect(s.r(c), {0.95f, 0.95f, 0.97f, 1});
      p.draw_text("X", s.text(64), s.r(c.x, c.y + 18, c.w, 80), ink, 1, true);
    }
  }
  if (snap.form) {
    p.fill_rect(s.r(0, 0, 1080, 1920), {0, 0, 0, 0.55f});
    p.fill_rect(s.r(120, 520, 840, 1080), white);
    // The kind changes only the title; both kinds offer the same two buttons and give the same
    // answers.
    const bool privacy = snap.form->kind == OverlayForm::Kind::PrivacyOptions;
    p.draw_text(privacy ? "Privacy options" : "This app asks for your consent", s.text(58),
                s.r(160, 580, 760, 150), ink, 1, true);
    p.draw_text(
        "We and our partners use your data to show personalised ads and measure them. You can "
        "change your choice at any time in the settings.",
        s.text(38), s.r(170, 780, 740, 330), {0.3f, 0.33f, 0.4f, 1});
    draw_button(p, s, Overlay::kAcceptButton, "Consent", {0.1f, 0.45f, 0.9f, 1}, white);
    draw_button(p, s, Overlay::kRejectButton, "Do not consent", {0.9f, 0.92f, 0.95f, 1}, ink);
    if (!snap.form->interactive) {
      p.draw_text("(answers by itself: consent.answer)", s.text(30), s.r(160, 1520, 760, 50),
                  {0.5f, 0.52f, 0.58f, 1});
    }
  }
  if (snap.review) draw_review(p, *snap.review);
}

// Called last by draw, with the card from its snapshot. Stars and buttons take their places from
// the constants that Overlay::tap uses, so a change of layout there moves picture and touch area
// together.
void OverlayLayer::draw_review(engine::Painter& p, const OverlayReview& card) {
  // The store's sheet rises from the bottom of the screen over the dimmed game.
  const Scale s{p.width() / 1080.0f, p.height() / 1920.0f};
  const engine::Color ink{0.1f, 0.12f, 0.16f, 1}, grey{0.38f, 0.4f, 0.46f, 1}, white{1, 1, 1, 1};
  const engine::Color green{0.0f, 0.53f, 0.37f, 1}, gold{0.98f, 0.7f, 0.05f, 1};
  p.fill_rect(s.r(0, 0, 1080, 1920), {0, 0, 0, 0.5f});
  p.fill_rect(s.r(0, 1060, 1080, 860), white);
  p.fill_rect(s.r(480, 1088, 120, 12), {0.82f, 0.84f, 0.88f, 1});
  p.fill_rect(s.r(90, 1150, 150, 150), {0.96f, 0.45f, 0.62f, 1});
  p.draw_text("S", s.text(96), s.r(90, 1165, 150, 120), white, 1, true);
  p.draw_text("Rate Salon", s.text(54), s.r(275, 1165, 715, 70), ink, 0, true);
  p.draw_text("Sandbox store review", s.text(34), s.r(275, 1240, 715, 50), grey, 0);
  p.draw_text("Tell others what you think about this app", s.text(38), s.r(90, 1335, 900, 60), grey,
              0);
  for (int i = 0; i < 5; ++i) {
    OverlayRect star = Overlay::kReviewStar;
    star.x += Overlay::kStarStep * float(i);
    // Stars fill from the left: with 3 chosen, indices 0, 1 and 2 are lit.
    const bool lit = i < card.stars;
    p.draw_text(lit ? "\u2605" : "\u2606", s.text(130), s.r(star), lit ? gold : grey, 1);
  }
  const auto no = Overlay::kReviewNotNow, yes = Overlay::kReviewSubmit;
  p.draw_text("Not now", s.text(46), s.r(no.x, no.y + no.h / 2 - 32, no.w, 64), green, 1, true);
  // Matches tap, which ignores "Submit" until a star has been chosen.
  const bool can_submit = card.stars > 0;
  p.fill_rect(s.r(yes), can_submit ? green : engine::Color{0.9f, 0.91f, 0.93f, 1});
  p.draw_text("Submit", s.text(46), s.r(yes.x, yes.y + yes.h / 2 - 32, yes.w, 64),
              can_submit ? white : engine::Color{0.62f, 0.64f, 0.68f, 1}, 1, true);
  if (!card.interactive) {
    p.draw_text("(answers by itself: review.answer)", s.text(30), s.r(90, 1810, 900, 50),
                {0.5f, 0.52f, 0.58f, 1});
  }
}

}  // namespace services
