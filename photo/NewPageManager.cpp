/*
 * Gives each album page its own band of draw orders, taken from the counter SortingOrderNumber
 * that all pages share through AlbumManagerGeneric::_instance. Every page lowers the counter by
 * three, so pages set up earlier lie above later ones. The picture slots are enabled along the
 * way, and the page number set by create_page() is written last.
 */
#include "photo/NewPageManager.h"

#include "photo/AlbumManagerGeneric.h"
#include "photo/SSRetrive.h"
#include "platform/bind.h"

void NewPageManager::start() {
  engine::start_routine(*this, setup());
}

engine::Routine NewPageManager::setup() {
  co_await engine::wait(0);  // one frame: every page of the album exists by then
  AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
  if (!album) co_return;
  // A reference, so the decrements below carry over to the next page. From 1000 this page uses
  // 1000, 999, 998 and 997, with 1002 for hover and text, and the next page starts at 997.
  int& S = album->SortingOrderNumber;
  for (auto& r : SortingLayerOrder_4)
    if (r) r->sorting_order = S;
  for (auto& r : hover)
    if (r) r->sorting_order = S + 2;
  if (auto* c = PageText.get()) c->sorting_order = S + 2;
  S -= 1;
  for (auto& r : SortingLayerOrder_3) {
    if (!r) continue;
    r->sorting_order = S;
    // The slots start in this order, which decides which photo lands where.
    if (auto* slot = r->game_object().get_component<SSRetrive>()) slot->set_enabled(true);
  }
  for (auto& m : MasksLayerOrder)
    if (m) {
      // The front and back orders both match the pictures of SortingLayerOrder_3, which keeps the
      // mask's range to this page's picture level.
      m->front_sorting_order = S;
      m->back_sorting_order = S;
    }
  S -= 1;
  for (auto& r : SortingLayerOrder_2)
    if (r) r->sorting_order = S;
  S -= 1;
  for (auto& r : SortingLayerOrder_1)
    if (r) r->sorting_order = S;
  if (auto* t = page_no.get()) t->text = "Page " + std::to_string(page_id);
}

void NewPageManager::bind(engine::ClassBuilder<NewPageManager>& b) {
  using T = NewPageManager;
  b.field("SortingLayerOrder_1", &T::SortingLayerOrder_1)
      .field("SortingLayerOrder_2", &T::SortingLayerOrder_2)
      .field("SortingLayerOrder_3", &T::SortingLayerOrder_3)
      .field("SortingLayerOrder_4", &T::SortingLayerOrder_4)
      .field("MasksLayerOrder", &T::MasksLayerOrder)
      .field("hover", &T::hover)
      .field("PageText", &T::PageText)
      .field("page_no", &T::page_no)
      .field("page_id", &T::page_id);
}
