/*
 * Steps through a fixed list of pages and keeps the dots, the two buttons and the Spring sprite in
 * line with CurrentPage. Next_btn turns the current page and then raises CurrentPage; Prev_btn
 * lowers it first and turns that page back, so one undoes the other. The page motion comes from
 * album_detail, which AlbumManagerGeneric uses too.
 */
#include "photo/AlbumManager.h"

#include "photo/AlbumManagerGeneric.h"
#include "platform/bind.h"
#include "platform/tween.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

void AlbumManager::start() {
  for (int i = 0; i < int(dots.size()); ++i) show_dot(i, i == CurrentPage);
  update_buttons();
}

void AlbumManager::show_dot(int i, bool on) {
  if (i < 0) return;
  // The two lists are checked separately, so either may be shorter than the other or hold empty
  // handles.
  if (i < int(dots.size()) && dots[std::size_t(i)]) dots[std::size_t(i)]->set_active(on);
  if (i < int(dots_Bg.size()))
    if (auto* bg = dots_Bg[std::size_t(i)].get()) bg->set_enabled(!on);
}

void AlbumManager::update_buttons() {
  if (auto* b = Prev_Btn.get()) b->interactable = CurrentPage != 0;
  // CurrentPage runs from 0 to pages.size() inclusive, one position more than there are pages:
  // with 3 pages Next still works at 2 and stops at 3.
  if (auto* b = Next_Btn.get()) b->interactable = CurrentPage != int(pages.size());
}

engine::Routine AlbumManager::fade_in(float wait) {
  co_await engine::wait(wait);
  if (auto* s = Spring.get()) engine::tween_fade(s, 1, 0.2f);
}

void AlbumManager::restart_fade_in(float wait) {
  if (auto* s = Spring.get()) engine::tween_fade(s, 0, 0.2f);
  // Stopping the pending routine keeps quick presses from piling up delayed fades.
  engine::stop_routine(Fade_delay);
  Fade_delay = engine::start_routine(*this, fade_in(wait));
}

void AlbumManager::Next_btn() {
  if (CurrentPage >= int(pages.size())) return;
  if (engine::GameObject* p = pages[std::size_t(CurrentPage)].get()) album_detail::turn_away(p);
  restart_fade_in(0.6f);
  show_dot(CurrentPage, false);
  ++CurrentPage;
  show_dot(CurrentPage, true);
  update_buttons();
  if (auto* s = ToolsSoundsManager::_instance) s->OneshotSound(s->pagechange);
}

void AlbumManager::Prev_btn() {
  if (CurrentPage <= 0) return;
  show_dot(CurrentPage, false);
  --CurrentPage;
  show_dot(CurrentPage, true);
  // CurrentPage is already lowered here, so it is a valid index even when the step began at
  // pages.size().
  if (engine::GameObject* p = pages[std::size_t(CurrentPage)].get()) album_detail::turn_back(p);
  restart_fade_in(0.8f);
  update_buttons();
  if (auto* s = ToolsSoundsManager::_instance) s->OneshotSound(s->pagechange);
}

void AlbumManager::home() {
  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->ButtonClick);
  if (GameManager* gm = GameManager::_instance) gm->SceneShiftFunc(3, 0.2f, "Selection_1");
}

void AlbumManager::bind(engine::ClassBuilder<AlbumManager>& b) {
  using T = AlbumManager;
  b.field("pages", &T::pages)
      .field("dots", &T::dots)
      .field("dots_Bg", &T::dots_Bg)
      .field("Next_Btn", &T::Next_Btn)
      .field("Prev_Btn", &T::Prev_Btn)
      .field("Spring", &T::Spring)
      .field("CurrentPage", &T::CurrentPage)
      .method("Next_btn", &T::Next_btn)
      .method("Prev_btn", &T::Prev_btn)
      .method("home", &T::home);
}
