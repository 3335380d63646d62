// One picture slot of the album: shows a saved photo, or is the empty way-on slot.
#pragma once
#include <memory>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"

class NewPageManager;
namespace photo {
struct DecodeJob;
}

class SSRetrive : public engine::Component {
 public:
  std::shared_ptr<engine::Sprite> sp;
  engine::Rect rect;
  int id = 0;
  float time = 0;
  std::shared_ptr<engine::Sprite> default_image, loading;
  bool lastLoadedImage = false;
  engine::Handle<NewPageManager> pagemanager;
  engine::Handle<engine::GameObject> hover;
  engine::Handle<engine::Text> PageNo_Text;

  void start() override;
  void update() override;
  void on_pointer_down(const engine::PointerEvent&) override;

  // Starts loading photo `id` (after the slot's delay).
  engine::Routine LoadPhoto();
  // Shows a decoded picture fitted into the slot's frame.
  void show_picture(engine::Image img);
  // Whether the slot waits for a picture being decoded.
  bool decoding() const { return job_ != nullptr; }

  static void bind(engine::ClassBuilder<SSRetrive>& b);

 private:
  engine::SpriteRenderer* renderer() const;
  // World size of the slot's frame, which a photo is fitted into.
  engine::Vec2 frame_size() const;
  std::shared_ptr<photo::DecodeJob> job_;
};
