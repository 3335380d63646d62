// The photo shoot of a hair or wax scene: the camera button puts the tools away, plays the
// flash and has the screen captured with the snap overlay on it.
#pragma once
#include <memory>
#include <vector>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"

class DialogSavePictureManager;

class PhotoShoot : public engine::Component {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  static PhotoShoot* instance;

  Obj Flash;
  std::vector<std::shared_ptr<engine::Sprite>> Photos;
  engine::Handle<engine::SpriteRenderer> BackGround;
  Obj SnapCamera;
  Obj CameraButton;
  Obj thingstodisable;
  engine::Handle<DialogSavePictureManager> manager;
  engine::Handle<engine::RawImage> PhotoFrame;

  void awake() override;
  void on_destroy() override;

  // Camera button: records the client, marks the next one, deselects the tool and flashes.
  void EnableFlash();
  // Background buttons: shows picture `id` of `Photos` as the scene background.
  void ChangeBackGround(int id);

  // Whether the flash sequence is running.
  bool flashing() const;

  static void bind(engine::ClassBuilder<PhotoShoot>& b);

 private:
  engine::Routine FlashSequence();
  engine::RoutineId flash_routine_ = 0;
};
