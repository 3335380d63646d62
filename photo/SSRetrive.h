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
  // Pages between the slot's page and the page in view (0 without an album).
  int pages_from_view() const;
  // Whether the slot's page is near enough the page in view to hold its photo: those pages are
  // decoded ahead, so that neither the page in view nor the next one either way shows a blank.
  bool keeps_picture() const { return pages_from_view() <= kKeepPages; }

  // Pages this far from view keep (or decode again) their photos; past kReleasePages they let
  // their pixels go. The gap between the two keeps a page turned to and fro from decoding again.
  static constexpr int kKeepPages = 2;
  static constexpr int kReleasePages = 3;

  static void bind(engine::ClassBuilder<SSRetrive>& b);

 private:
  engine::SpriteRenderer* renderer() const;
  // World size of the slot's frame, which a photo is fitted into.
  engine::Vec2 frame_size() const;
  // Reads the photo's text and queues its decode, within this frame's read budget unless urgent.
  void request_picture(bool urgent);
  // Lets the photo's pixels go (and any decode of them not yet begun); the loading picture shows.
  void release_picture();
  std::shared_ptr<photo::DecodeJob> job_;
  bool due_ = false;     // the slot's delay is over: it shows its photo when its page is near
  bool failed_ = false;  // the photo cannot be shown; it is not tried again
  int need_w_ = 0, need_h_ = 0;
};
