/*
 * Carries a photo from the screen to the store. ShareImage() starts a routine that waits for the
 * end of the frame, captures the screen into textureToSave and shows it in the photo frame.
 * DownloadImage() encodes whatever texture the frame holds by then, which ChangeFrame may have
 * replaced, stores it under the next number and moves on to the album. The saved_ flag links the
 * two: each shoot clears it and the first save press sets it. Failures are logged and reported,
 * and the player can still go on.
 */
#include "photo/DialogSavePictureManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "photo/PhotoShoot.h"
#include "photo/PhotoUnlocks.h"
#include "photo/SavedPhotos.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/store.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

DialogSavePictureManager* DialogSavePictureManager::instance = nullptr;

namespace {

void primary_event(const std::string& name) {
  // Skipped quietly when Firebase is not set up; the callers send the GameAnalytics event either
  // way.
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(name);
}

void report_capture_failure(const std::string& message) {
  engine::debug_log_error("Share image: " + message);
  AppMatricaCustomFunc::ReportCustomEvent("User", "Share image ", message);
  const std::string event = GameManager::event_prefix() + "_Shareimage_" + message;
  primary_event(event);
  GameAnalyticsDesignEvent(event);
}

void report_preview_failure(const std::string& message) {
  engine::debug_log_error("show image on dialogue exception: " + message);
  AppMatricaCustomFunc::ReportCustomEvent("User", "show image on dialogue exception ", message);
  // The two services get differently spelled event names here, so the strings cannot be merged
  // into one variable as in report_capture_failure().
  primary_event(GameManager::event_prefix() + "_showimageOndialogueException_" + message);
  GameAnalyticsDesignEvent(GameManager::event_prefix() + "_showimageon_dialogueException_" +
                           message);
}

}  // namespace

void DialogSavePictureManager::awake() {
  instance = this;
}

void DialogSavePictureManager::on_destroy() {
  // A newer dialog may have taken over the pointer already; only the current holder clears it.
  if (instance == this) instance = nullptr;
}

void DialogSavePictureManager::ShareImage() {
  try {
    // A new shoot: its picture may be saved once.
    saved_ = false;
    engine::world().request_render();
    // This try covers starting the routine. What fails after its wait is caught inside the routine
    // itself.
    engine::start_routine(*this, TakeScreenshotAndShare());
  } catch (const std::exception& e) {
    report_capture_failure(e.what());
  }
}

engine::Routine DialogSavePictureManager::TakeScreenshotAndShare() {
  // The dialog can be destroyed while the routine waits, so the handle is tested before any member
  // is used.
  engine::Handle<DialogSavePictureManager> self(this);
  co_await engine::end_of_frame();
  if (!self) co_return;
  try {
    capture_screen();
  } catch (const std::exception& e) {
    report_capture_failure(e.what());
    // The dialog still opens, without a picture, so that the player can move on.
    textureToSave.reset();
  }
  // A separate try, so that a failed capture does not stop the dialog from opening.
  try {
    show_on_dialogue();
  } catch (const std::exception& e) {
    report_preview_failure(e.what());
  }
}

void DialogSavePictureManager::capture_screen() {
  engine::World& w = engine::world();
  const int width = w.screen_width(), height = w.screen_height();
  rect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  auto* renderer = w.subsystem<engine::FrameRenderer>();
  if (!renderer) throw std::runtime_error("no renderer to capture the screen from");
  // The game's own picture: banners and toasts over it are the device's, not the photo's.
  engine::Image frame = renderer->capture(/*with_native_overlays=*/false);
  if (frame.empty()) throw std::runtime_error("the screen capture came back empty");

  // Built in a local and moved to textureToSave at the end, so an exception on the way never
  // leaves a half-filled picture there.
  auto tex = engine::Texture::create(width, height);
  engine::Image& dst = tex->pixels();
  // Read the pixels of `rect` into the texture at (0, 0).
  const int rw = std::min(static_cast<int>(rect.w), frame.width);
  const int rh = std::min(static_cast<int>(rect.h), frame.height);
  const int rx = static_cast<int>(rect.x), ry = static_cast<int>(rect.y);
  // A negative width would become a huge byte count in memcpy.
  if (rw > 0)
    for (int y = 0; y < rh && y < dst.height; ++y)
      std::memcpy(dst.pixel(0, y), frame.pixel(rx, ry + y),
                  static_cast<std::size_t>(std::min(rw, dst.width)) * 4);
  // The pixels were written directly, so the texture has to be told that they changed.
  tex->mark_all_dirty();
  textureToSave = std::move(tex);
}

void DialogSavePictureManager::show_on_dialogue() {
  // The dialog is opened before the frame is looked up, so it is on screen even when the lookup
  // throws.
  if (engine::GameObject* d = PhotoDialogue.get()) d->set_active(true);
  if (engine::ScrollRect* f = PhotFrame.get()) f->game_object().set_active(true);
  PhotoShoot* shoot = PhotoShoot::instance;
  engine::RawImage* frame = shoot ? shoot->PhotoFrame.get() : nullptr;
  if (!frame) throw std::runtime_error("the scene has no photo frame");
  // After a failed capture this is null and empties the frame; DownloadImage() then finds nothing
  // to store.
  frame->texture = textureToSave;
}

std::string DialogSavePictureManager::encode_photo(const engine::Texture& texture,
                                                   std::string* error) {
  auto jpeg = engine::encode_jpeg(texture.pixels(), 75, error);
  if (!jpeg) return {};
  return engine::base64_encode(*jpeg);
}

void DialogSavePictureManager::DownloadImage() {
  ToolsSoundsManager::click();
  if (saved_) {
    engine::debug_log("The photo of this shoot is saved already");
    return;
  }
  // Set before the outcome is known, so a failed save also uses up the press and a second one
  // cannot start another scene change.
  saved_ = true;

  PhotoShoot* shoot = PhotoShoot::instance;
  engine::RawImage* frame = shoot ? shoot->PhotoFrame.get() : nullptr;
  // This message stands when the frame or its texture is missing; an encoding failure can replace
  // it through the pointer.
  std::string text, error = "the photo frame holds no picture";
  if (frame && frame->texture) text = encode_photo(*frame->texture, &error);
  if (!text.empty()) {
    engine::Store& prefs = engine::store();
    const int n = photo::saved_photo_count(prefs);
    // Photo numbers start at 0: with 5 photos counted, the text goes under number 5 and PhotoId
    // becomes 6. The text is written before the count, so the count does not run ahead of the
    // stored photos.
    prefs.set_string(photo::saved_photo_key(n), text);
    engine::debug_log("PhotoSaved = PhotoSaved" + std::to_string(n));
    prefs.set_int("PhotoId", n + 1);
    photo::apply_unlock_progression(n + 1);
  } else {
    // Nothing is stored or counted for a picture that is not there; the game still moves on.
    engine::debug_log_error("The photo cannot be saved: " + error);
  }

  if (GameManager* gm = GameManager::_instance) {
    gm->pakkaAdd = true;
    gm->SceneShiftFunc(3, 0.2f, "Album");
  }
  const std::string scene = engine::world().scene_name();
  AppMatricaCustomFunc::ReportCustomEvent("User", "Game Play " + scene, "SaveImage");
  const std::string event = GameManager::event_prefix() + "_" + scene + "_SaveImage";
  primary_event(event);
  GameAnalyticsDesignEvent(event);
}

void DialogSavePictureManager::ShareImageToSocialMedia() {
  try {
    ToolsSoundsManager::click();
    AppMatricaCustomFunc::ReportCustomEvent("User", "Game Play " + engine::world().scene_name(),
                                            "Share");
  } catch (const std::exception& e) {
    AppMatricaCustomFunc::ReportCustomEvent("User", "Share Excep ", e.what());
  }
}

void DialogSavePictureManager::bind(engine::ClassBuilder<DialogSavePictureManager>& b) {
  using T = DialogSavePictureManager;
  b.field("textureToSave", &T::textureToSave)
      .field("rect", &T::rect)
      .field("PhotoDialogue", &T::PhotoDialogue)
      .field("PhotFrame", &T::PhotFrame)
      .property("saved", [](const T& d) { return engine::Value::of(d.saved()); })
      .method("ShareImage", &T::ShareImage)
      .method("DownloadImage", &T::DownloadImage)
      .method("ShareImageToSocialMedia", &T::ShareImageToSocialMedia);
}
