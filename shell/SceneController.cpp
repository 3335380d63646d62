/*
 * Keeps a list of the living controllers, from which `current` picks the scene in charge. The
 * constructor and destructor keep its raw pointers valid, and enabling a controller moves it to
 * the back, where the search begins.
 */
#include "shell/SceneController.h"

#include <algorithm>
#include <vector>

namespace {
// Every controller alive, in the order they were last enabled.
std::vector<SceneController*>& controllers() {
  static std::vector<SceneController*> all;
  return all;
}
}  // namespace

SceneController::SceneController() {
  controllers().push_back(this);
}

SceneController::~SceneController() {
  std::erase(controllers(), this);
}

void SceneController::on_enable() {
  auto& all = controllers();
  // Erased first so that a controller never has two entries.
  std::erase(all, this);
  all.push_back(this);
}

SceneController* SceneController::current() {
  auto& all = controllers();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    SceneController* c = *it;
    if (!c->game_object().destroy_pending()) return c;
  }
  return nullptr;
}
