// A picture button of the photo dialog: puts its own picture into the photo frame, so that the
// save stores it instead of the capture.
#pragma once
#include <memory>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"

class ChangeFrame : public engine::Component {
 public:
  std::shared_ptr<engine::Texture> image;

  void start() override;
  void ChangePhoto();

  static void bind(engine::ClassBuilder<ChangeFrame>& b);
};
