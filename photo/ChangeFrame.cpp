/*
 * Takes the texture of the RawImage on its own object at start and, when pressed, assigns it to
 * PhotoShoot's frame, where DownloadImage() later reads it.
 */
#include "photo/ChangeFrame.h"

#include "photo/PhotoShoot.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/ui.h"

void ChangeFrame::start() {
  // Without a RawImage here, the bound image stays in use.
  if (auto* own = get_component<engine::RawImage>()) image = own->texture;
}

void ChangeFrame::ChangePhoto() {
  PhotoShoot* shoot = PhotoShoot::instance;
  engine::RawImage* frame = shoot ? shoot->PhotoFrame.get() : nullptr;
  if (!frame || !image) {
    engine::debug_log_warning("ChangeFrame: no photo frame or picture to put in it");
    return;
  }
  frame->texture = image;
}

void ChangeFrame::bind(engine::ClassBuilder<ChangeFrame>& b) {
  b.field("image", &ChangeFrame::image).method("ChangePhoto", &ChangeFrame::ChangePhoto);
}
