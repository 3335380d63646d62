// Small behaviours a scene places to show state the game keeps elsewhere: a dialog that opens
// with the picture shown in it, and the mark on the button of the tool in hand.
#pragma once
#include <vector>

#include "platform/binding.h"
#include "platform/object.h"

// Opens `Panel` when one of `Pictures` (objects inside it) has been shown while it was closed.
// The salon only puts the locked item's line and picture into the game manager's locked dialog;
// this is what makes that dialog appear. Closing stays with the dialog's own button.
class DialogShownWithPicture : public engine::Component {
 public:
  engine::Handle<engine::GameObject> Panel;
  std::vector<engine::Handle<engine::GameObject>> Pictures;

  void late_update() override;
  static void bind(engine::ClassBuilder<DialogShownWithPicture>& b);
};

// On a tool button: shows `Highlight` while the scene's controller has this button's tool in
// hand, and hides it again when the tool is put away.
class ChosenToolMark : public engine::Component {
 public:
  engine::Handle<engine::GameObject> Highlight;

  void late_update() override;
  static void bind(engine::ClassBuilder<ChosenToolMark>& b);
};
