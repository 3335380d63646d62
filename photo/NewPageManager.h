// One page of the album: hands its renderers their draw orders and starts its picture slots.
#pragma once
#include <vector>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"

class NewPageManager : public engine::Component {
 public:
  std::vector<engine::Handle<engine::SpriteRenderer>> SortingLayerOrder_1, SortingLayerOrder_2,
      SortingLayerOrder_3, SortingLayerOrder_4;
  std::vector<engine::Handle<engine::SpriteMask>> MasksLayerOrder;
  std::vector<engine::Handle<engine::SpriteRenderer>> hover;
  engine::Handle<engine::Canvas> PageText;
  engine::Handle<engine::Text> page_no;
  int page_id = 0;

  void start() override;
  static void bind(engine::ClassBuilder<NewPageManager>& b);

 private:
  engine::Routine setup();
};
