// The photo dialog of a hair or wax scene: the end-of-frame screen capture shown in the dialog,
// the save into the progress store with the unlock progression, and the share button.
#pragma once
#include <memory>
#include <string>

#include "platform/binding.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"

class DialogSavePictureManager : public engine::Component {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  static DialogSavePictureManager* instance;

  std::shared_ptr<engine::Texture> textureToSave;
  engine::Rect rect{0, 0, 0, 0};
  Obj PhotoDialogue;
  engine::Handle<engine::ScrollRect> PhotFrame;

  void awake() override;
  void on_destroy() override;

  // Starts the capture of the screen as it is drawn at the end of this frame.
  void ShareImage();
  // Save button: stores the picture in the photo frame once per shoot, applies the unlock
  // progression and moves on to the album.
  void DownloadImage();
  // Share button: reports the share; nothing is handed to other apps.
  void ShareImageToSocialMedia();

  // Captures the screen as last drawn into `textureToSave` now (the capture step of ShareImage);
  // throws when there is nothing to capture from.
  void capture_screen();

  // Whether the picture of the current shoot has been saved (further presses do nothing).
  bool saved() const { return saved_; }

  // The photo text stored for `texture`: Base64 of its JPEG at quality 75 ("" when it cannot be
  // encoded; `error` tells why).
  static std::string encode_photo(const engine::Texture& texture, std::string* error = nullptr);

  static void bind(engine::ClassBuilder<DialogSavePictureManager>& b);

 private:
  engine::Routine TakeScreenshotAndShare();
  void show_on_dialogue();
  bool saved_ = false;
};
