// The fixed album: a book of scene-configured pages with a dot for every position.
#pragma once
#include <vector>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"

// Keeps the handles that bind() exposes together with the current position. The two page buttons
// move that position, then bring the dots, the buttons and the Spring fade up to date.
class AlbumManager : public engine::Component {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  std::vector<Obj> pages;
  std::vector<Obj> dots;
  std::vector<engine::Handle<engine::UiImage>> dots_Bg;
  engine::Handle<engine::Button> Next_Btn, Prev_Btn;
  engine::Handle<engine::SpriteRenderer> Spring;
  int CurrentPage = 0;
  // The latest delayed fade, kept so that restart_fade_in can stop it.
  engine::RoutineId Fade_delay = 0;

  void start() override;
  void Next_btn();
  void Prev_btn();
  void home();

  static void bind(engine::ClassBuilder<AlbumManager>& b);

 private:
  void update_buttons();
  void show_dot(int i, bool on);
  void restart_fade_in(float wait);
  engine::Routine fade_in(float wait);
};
