/*
 * Registers the shell's behaviours by type alone, leaving the name to register_class, where
 * register_game_classes spells each one out. DialogShownWithPicture and ChosenToolMark are named
 * here but not in that function's own list.
 */
#include "shell/register_shell.h"

#include "platform/bind.h"
#include "shell/GameManager.h"
#include "shell/LoadingAdCall.h"
#include "shell/SceneMarks.h"
#include "shell/SceneSelection.h"
#include "shell/SelectChar.h"
#include "shell/ToolsSoundsManager.h"

namespace salon {

void register_shell_classes() {
  engine::register_class<GameManager>();
  engine::register_class<ToolsSoundsManager>();
  engine::register_class<SceneSelection>();
  engine::register_class<SelectChar>();
  engine::register_class<MainMenu>();
  engine::register_class<loading_adCall>();
  engine::register_class<loading_adCallOnLoading>();
  engine::register_class<LoadingShowerDrops>();
  engine::register_class<LoadingDrop>();
  engine::register_class<DialogShownWithPicture>();
  engine::register_class<ChosenToolMark>();
}

}  // namespace salon
