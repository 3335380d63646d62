/*
 * Two behaviours that read state every frame and set an object's active flag to match, so nobody
 * has to notify them. The first only opens its panel; the second both shows and hides its
 * highlight.
 */
#include "shell/SceneMarks.h"

#include "platform/bind.h"
#include "platform/ui.h"
#include "shell/SceneController.h"

void DialogShownWithPicture::late_update() {
  engine::GameObject* panel = Panel.get();
  if (!panel || panel->active_self()) return;
  // `active_self` is the picture's own flag, so it can be on while the closed panel hides it. A
  // picture left on when the panel closes opens it again on the next pass.
  for (const auto& p : Pictures)
    if (engine::GameObject* pic = p.get(); pic && pic->active_self()) {
      panel->set_active(true);
      return;
    }
}

void DialogShownWithPicture::bind(engine::ClassBuilder<DialogShownWithPicture>& b) {
  b.field("Panel", &DialogShownWithPicture::Panel)
      .field("Pictures", &DialogShownWithPicture::Pictures);
}

void ChosenToolMark::late_update() {
  engine::GameObject* mark = Highlight.get();
  if (!mark) return;
  const engine::Button* button = game_object().get_component<engine::Button>();
  const SceneController* c = SceneController::current();
  // A missing button or controller counts as not chosen, which turns the highlight off.
  bool chosen = button && c && c->is_chosen_tool_button(*button);
  if (mark->active_self() != chosen) mark->set_active(chosen);
}

void ChosenToolMark::bind(engine::ClassBuilder<ChosenToolMark>& b) {
  b.field("Highlight", &ChosenToolMark::Highlight);
}
