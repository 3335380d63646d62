#include "salon/bubbleRemover.h"

#include <algorithm>

#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/tween.h"
#include "salon/HairControllManager.h"

engine::Routine bubbleRemover::bubbledecrease(float time) {
  // The routine runs on the caller, so the bubble may be removed (with the scene's foam) while it
  // waits; the handle tells.
  engine::Handle<bubbleRemover> self(this);
  deleted = true;
  engine::tween_scale(&game_object(), {0, 0, 0}, time);
  co_await engine::wait(time);
  bubbleRemover* b = self.get();
  if (!b || b->game_object().destroy_pending()) {
    engine::debug_log("error");
    co_return;
  }
  engine::GameObject* obj = &b->game_object();
  if (HairControllManager* c = HairControllManager::_instance) {
    auto& list = c->shampoo_bubblesList;
    auto it =
        std::find_if(list.begin(), list.end(), [obj](const auto& h) { return h.get() == obj; });
    if (it != list.end()) list.erase(it);
  }
  obj->world().destroy(obj);
}

void bubbleRemover::bind(engine::ClassBuilder<bubbleRemover>& b) {
  b.field("deleted", &bubbleRemover::deleted);
}
