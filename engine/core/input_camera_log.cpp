/*
 * Turns pointer and key events fed between frames into per-frame down, held and up flags, maps
 * between world units and screen pixels for an orthographic camera, and keeps debug lines in a
 * bounded history. The feed functions only latch edges and the latest state; begin_frame consumes
 * those latches, so the flags change only there. Both camera conversions go through pixel_rect and
 * units_per_pixel, and the log functions share one list behind a mutex.
 */
#include "platform/log.h"

#include <atomic>
#include <mutex>

#include "platform/bind.h"
#include "platform/engine.h"

namespace engine {

void Input::feed_pointer(Vec2 pos, bool pressed) {
  fed_pos_ = pos;
  // Compared with the last fed state, so repeated pressed feeds count as one press.
  if (pressed && !fed_pressed_) fed_press_event_ = true;
  if (!pressed && fed_pressed_) fed_release_event_ = true;
  fed_pressed_ = pressed;
}

void Input::feed_key(Key, bool pressed) {
  if (pressed && !fed_key_) fed_key_press_ = true;
  if (!pressed && fed_key_) fed_key_release_ = true;
  fed_key_ = pressed;
}

void Input::begin_frame() {
  delta_ = fed_pos_ - pos_;
  pos_ = fed_pos_;
  // The pointer as it is.
  bool was_raw_held = raw_held_, game_held = held_;
  raw_down_ = fed_press_event_;
  // A press and release fed between two frames shows as down this frame and up the next.
  bool quick_release = fed_press_event_ && fed_release_event_ && !fed_pressed_;
  // A release counts only if the last frame showed the pointer held. Letting go and pressing again
  // between two frames gives up, down and held together.
  raw_up_ = up_pending_ || (fed_release_event_ && was_raw_held && !quick_release);
  up_pending_ = quick_release;
  raw_held_ = fed_pressed_ || quick_release;
  fed_press_event_ = fed_release_event_ = false;
  // The pointer as the game sees it.
  down_ = raw_down_, held_ = raw_held_, up_ = raw_up_;
  if (blocked_) {
    // The game lets go of what it held and sees nothing more.
    up_ = game_held;
    down_ = held_ = false;
    // Remembers a press still down under the block, so that unblocking does not show the game a
    // held pointer it never saw go down.
    unseen_press_ = raw_held_;
  } else if (unseen_press_) {
    // The press began under the cover: it stays unseen until it is lifted.
    if (raw_down_) {
      unseen_press_ = false;
    } else {
      unseen_press_ = raw_held_;
      down_ = held_ = up_ = false;
    }
  }

  key_down_ = fed_key_press_;
  key_up_ = fed_key_release_ && !fed_key_press_;
  // A tap shorter than a frame still counts as held for one frame.
  key_held_ = fed_key_ || key_down_;
  fed_key_press_ = fed_key_release_ = false;
}

// ---------------------------------------------------------------------------

Rect Camera::pixel_rect() const {
  World& w = game_object().world();
  return {viewport.x * w.screen_width(), viewport.y * w.screen_height(),
          viewport.w * w.screen_width(), viewport.h * w.screen_height()};
}

float Camera::aspect() const {
  Rect r = pixel_rect();
  return r.h > 0 ? r.w / r.h : 1.0f;
}

float Camera::units_per_pixel() const {
  Rect r = pixel_rect();
  // The size is half the visible height: 5 over 500 pixels gives 0.02 units per pixel.
  return r.h > 0 ? (2.0f * orthographic_size) / r.h : 1.0f;
}

Vec3 Camera::world_to_screen(Vec3 p) const {
  Vec3 c = transform().position();
  Rect r = pixel_rect();
  float upp = units_per_pixel();
  // World y grows upwards, screen y downwards. With the camera at the origin, an 800 by 500 rect
  // and 0.02 units per pixel, (1, 1) lands at (450, 200).
  return {r.x + r.w * 0.5f + (p.x - c.x) / upp, r.y + r.h * 0.5f - (p.y - c.y) / upp, p.z - c.z};
}

Vec3 Camera::screen_to_world(Vec3 s) const {
  Vec3 c = transform().position();
  Rect r = pixel_rect();
  float upp = units_per_pixel();
  return {c.x + (s.x - (r.x + r.w * 0.5f)) * upp, c.y - (s.y - (r.y + r.h * 0.5f)) * upp,
          c.z + s.z};
}

void Camera::bind(ClassBuilder<Camera>& b) {
  b.field("orthographic_size", &Camera::orthographic_size)
      .field("viewport", &Camera::viewport)
      .field("background", &Camera::background)
      .field("depth", &Camera::depth);
}

void register_core_classes() {
  register_class<Camera>("Camera");
}

Store& store() {
  return World::current().store();
}

// ---------------------------------------------------------------------------

namespace {
// Service callbacks log from worker threads too.
std::atomic<bool> g_debug_log{false};
std::mutex g_history_mutex;
std::vector<std::string> g_history;
void remember(std::string_view line) {
  std::lock_guard lock(g_history_mutex);
  // Dropping 500 at once keeps the costly erase at the front rare.
  if (g_history.size() >= 2000) g_history.erase(g_history.begin(), g_history.begin() + 500);
  g_history.emplace_back(line);
}
}  // namespace

void debug_log(std::string_view line) {
  remember(line);
  if (g_debug_log) spdlog::info("[game] {}", line);
}
void debug_log_warning(std::string_view line) {
  remember(line);
  if (g_debug_log) spdlog::warn("[game] {}", line);
}
void debug_log_error(std::string_view line) {
  remember(line);
  if (g_debug_log) spdlog::error("[game] {}", line);
}
void set_debug_log_enabled(bool on) {
  g_debug_log = on;
}
bool debug_log_enabled() {
  return g_debug_log;
}
std::vector<std::string> debug_log_history() {
  std::lock_guard lock(g_history_mutex);
  // The copy is made under the lock, so callers can read it while others log.
  return g_history;
}

}  // namespace engine
