// The album scene: a book with a page for every four saved photos, opened at the last page; the
// first empty slot after the newest photo is the way on to the next client.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"

class AlbumManagerGeneric : public engine::Component {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  static AlbumManagerGeneric* _instance;

  std::vector<Obj> pages;
  Obj page, page_parent;
  engine::Handle<engine::Button> Next_Btn, Prev_Btn;
  Obj tut_hand;
  int CurrentPage = 0;
  int totalImages = 0;
  int PageInstantiated = 0;
  int SortingOrderNumber = 1000;
  int Photo_id = 0;
  engine::Handle<engine::SpriteRenderer> Spring;
  bool lastloadedImage_activated = false;
  bool NextClickable = false;
  engine::Handle<engine::LegacyAnimation> album_anim;
  engine::RoutineId Fade_delay = 0;

  void awake() override;
  void start() override;
  void on_destroy() override;

  void Next_btn();
  void Prev_btn();
  void home();
  void AlbumPhoto();

  // The number of saved photos the album was built for.
  int photo_count() const { return photo_count_; }

  // The album's next-scene table: where the way on leads with the linear flow, for the client
  // numbers 1 to 12 in order.
  static const std::array<const char*, 12>& next_scene_table();
  // The scene the way on leads to for a client number with the linear flow ("" for none).
  static std::string next_scene(int client_number);

  static void bind(engine::ClassBuilder<AlbumManagerGeneric>& b);

 private:
  void create_page();
  void update_buttons();
  // Pages well under the open pages on either side cannot be seen: they are shrunk to nothing,
  // so that drawing the book costs a few pages however many it holds, and given back their
  // scale when the pages over them are turned.
  void show_pages_near_view();
  void restart_fade_in(float wait);
  engine::Routine opening(float wait);
  engine::Routine fade_in(float wait);
  int dialog_closed_listener_ = 0;
  int photo_count_ = 0;
  std::vector<bool> page_hidden_;
  std::vector<engine::Vec3> page_scale_;  // a hidden page's own scale
};

// Shared by both albums: turning a page away or back, with the binding's fade.
namespace album_detail {
void turn_away(engine::GameObject* page);
void turn_back(engine::GameObject* page);
}  // namespace album_detail
