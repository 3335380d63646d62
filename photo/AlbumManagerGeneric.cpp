/*
 * Builds the album from the saved photo count and lets the player leaf through it. awake() claims
 * the single instance, start() clones the pages and runs opening(), which lays all but the last
 * page on the turned side. From then on Next_btn and Prev_btn move CurrentPage, and
 * show_pages_near_view() shrinks the pages too far from it to matter. AlbumPhoto() and home()
 * leave through GameManager. The cloned pages reach back through _instance to share
 * SortingOrderNumber.
 */
#include "photo/AlbumManagerGeneric.h"

#include "ads/AdsManager.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "photo/NewPageManager.h"
#include "photo/SavedPhotos.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

AlbumManagerGeneric* AlbumManagerGeneric::_instance = nullptr;

namespace {

void report(const std::string& suffix) {
  GameManager* gm = GameManager::_instance;
  // Without a GameManager the event goes out with the suffix alone as its name.
  std::string name = (gm ? gm->EventSrt : std::string()) + suffix;
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(name);
  GameAnalyticsDesignEvent(name);
}

void page_sound() {
  if (auto* s = ToolsSoundsManager::_instance) s->OneshotSound(s->pagechange);
}

}  // namespace

namespace album_detail {

void turn_away(engine::GameObject* page) {
  engine::tween_rotate(page, {0, 180, 0}, 1.0f);
  // Only x is moved; y and z keep the values the page has at this moment, so pages at different
  // depths stay apart.
  engine::Vec3 p = page->transform.local_position;
  engine::tween_move_local(page, {0.06f, p.y, p.z}, 0.5f);
}

void turn_back(engine::GameObject* page) {
  // Pages laid aside by opening() have zero scale, so without this they would turn back unseen.
  page->transform.local_scale = {1, 1, 1};
  page->set_active(true);
  engine::tween_rotate(page, {0, 0, 0}, 1.0f);
  engine::Vec3 p = page->transform.local_position;
  engine::tween_move_local(page, {0.36f, p.y, p.z}, 0.5f);
}

}  // namespace album_detail

const std::array<const char*, 12>& AlbumManagerGeneric::next_scene_table() {
  static const std::array<const char*, 12> kScenes = {
      "DogHair",     "CatHair",   "ManHair",   "UncleHair", "GirlHair4", "GirlHair5",
      "Selection_1", "GirlHair1", "GirlHair6", "WaxHair",   "GirlHair3", "GirlHair2"};
  return kScenes;
}

std::string AlbumManagerGeneric::next_scene(int n) {
  // Client numbers start at 1 and the table at 0: 1 gives "DogHair", 7 gives "Selection_1", while
  // 0 and 13 give an empty string.
  return n >= 1 && n <= 12 ? next_scene_table()[static_cast<std::size_t>(n - 1)] : "";
}

void AlbumManagerGeneric::awake() {
  // A second album destroys its own object and returns before it registers a listener or touches
  // the store.
  if (_instance && _instance != this) {
    game_object().world().destroy(&game_object());
    return;
  }
  _instance = this;
  // The callback captures this, so on_destroy() has to remove it before the object goes away.
  dialog_closed_listener_ = GameManager::UnlockedDialogClosed.add([this] { NextClickable = true; });
  engine::store().set_int("Album_tut", 1);
  NextClickable = true;
  // With a single page the loop in opening() never runs, so this is what leaves Next disabled.
  if (auto* b = Next_Btn.get()) b->interactable = false;
  if (auto* a = album_anim.get()) a->play("AlbumStart");
}

void AlbumManagerGeneric::on_destroy() {
  GameManager::UnlockedDialogClosed.remove(dialog_closed_listener_);
  // The check keeps a duplicate's destruction from clearing the pointer to the album that stays.
  if (_instance == this) _instance = nullptr;
}

void AlbumManagerGeneric::start() {
  if (AdsManager::Instance) AdsManager::Instance->ShowBanner();
  photo_count_ = photo::saved_photo_count(engine::store());
  // opening() counts totalImages down, while photo_count_ keeps the full number for photo_count().
  totalImages = photo_count_;
  // The extra page guarantees room after the newest photo: 3 photos give 1 page, 4 give 2 and 10
  // give 3.
  int count = totalImages / 4 + 1;
  for (int i = 0; i < count; ++i) create_page();
  engine::start_routine(*this, opening(3));
  AppMatricaCustomFunc::ReportCustomEvent("User", "GameFlow", "Album");
  report("_Album");
}

void AlbumManagerGeneric::create_page() {
  if (!page) return;
  engine::World& w = game_object().world();
  engine::GameObject* copy = w.clone(*page, page_parent.get());
  copy->set_active(true);
  pages.push_back(copy);
  ++PageInstantiated;
  // The number is raised first, so with the counter at 0 the first page gets id 1. It must be set
  // before NewPageManager::setup() writes the page text a frame later.
  if (auto* m = copy->get_component<NewPageManager>()) m->page_id = PageInstantiated;
}

engine::Routine AlbumManagerGeneric::opening(float wait) {
  // Written as i + 1 < size because size() - 1 would wrap round for an empty list. The last page
  // is left unturned.
  for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
    if (engine::GameObject* p = pages[std::size_t(CurrentPage)].get()) {
      // Turned and out of sight at once.
      p->transform.local_rotation = {0, 180, 0};
      // The same x and rotation that turn_away() ends on, so a later turn_back() starts from the
      // usual place.
      p->transform.local_position.x = 0.06f;
      p->transform.local_scale = {0, 0, 0};
    }
    // Takes off four photos for each page passed: 10 photos make 3 pages, and the two turned ones
    // bring this from 10 to 6 to 2, the number on the last page.
    if (totalImages > 3) totalImages -= 4;
    ++CurrentPage;
    update_buttons();
  }
  show_pages_near_view();
  co_await engine::wait(wait);
}

void AlbumManagerGeneric::show_pages_near_view() {
  // The page in view and the one under it on the right; on the left the turned page and the two
  // under it, which show while a page turns either way.
  constexpr int kLeft = 2, kRight = 1;
  page_hidden_.resize(pages.size(), false);
  page_scale_.resize(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    engine::GameObject* p = pages[i].get();
    if (!p) continue;
    const int k = int(i);
    // With CurrentPage at 5, pages 3 to 6 stay drawn and the rest are shrunk.
    const bool near = k >= CurrentPage - kLeft && k <= CurrentPage + kRight;
    if (near && page_hidden_[i]) {
      p->transform.local_scale = page_scale_[i];
      page_hidden_[i] = false;
    } else if (!near && !page_hidden_[i]) {
      // Saved only on the change from shown to hidden; storing it again on a later call would
      // replace the page's scale with zero.
      page_scale_[i] = p->transform.local_scale;
      p->transform.local_scale = {0, 0, 0};
      page_hidden_[i] = true;
    }
  }
}

void AlbumManagerGeneric::update_buttons() {
  if (auto* b = Prev_Btn.get()) b->interactable = CurrentPage != 0;
  // The last page is the end here, unlike in AlbumManager, which allows one position beyond it.
  if (auto* b = Next_Btn.get()) b->interactable = CurrentPage + 1 != int(pages.size());
}

engine::Routine AlbumManagerGeneric::fade_in(float wait) {
  co_await engine::wait(wait);
  if (auto* s = Spring.get()) engine::tween_fade(s, 1, 0.2f);
}

void AlbumManagerGeneric::restart_fade_in(float wait) {
  if (auto* s = Spring.get()) engine::tween_fade(s, 0, 0.2f);
  // Dropping the earlier routine means a quick second press cannot let Spring fade in during the
  // newer turn.
  engine::stop_routine(Fade_delay);
  Fade_delay = engine::start_routine(*this, fade_in(wait));
}

void AlbumManagerGeneric::Next_btn() {
  // The size becomes an int before the subtraction, so an empty book gives -1 and the press is
  // ignored.
  if (CurrentPage >= int(pages.size()) - 1) return;
  if (engine::GameObject* p = pages[std::size_t(CurrentPage)].get()) album_detail::turn_away(p);
  restart_fade_in(0.6f);
  ++CurrentPage;
  show_pages_near_view();
  update_buttons();
  page_sound();
}

void AlbumManagerGeneric::Prev_btn() {
  if (CurrentPage < 1) return;
  --CurrentPage;
  show_pages_near_view();
  if (engine::GameObject* p = pages[std::size_t(CurrentPage)].get()) album_detail::turn_back(p);
  restart_fade_in(0.8f);
  update_buttons();
  page_sound();
}

void AlbumManagerGeneric::home() {
  report("_AlbumTo_SceneSelection");
  if (GameManager* gm = GameManager::_instance) {
    gm->pakkaAdd = true;
    gm->SceneShiftFunc(3, 0.2f, "Selection_1");
  }
  ToolsSoundsManager::click();
  engine::store().set_int("Album_tut", 1);
}

void AlbumManagerGeneric::AlbumPhoto() {
  // Presses count only once awake() or the closing of the unlock dialog has set this flag.
  if (!NextClickable) return;
  ToolsSoundsManager::click();
  if (engine::GameObject* h = tut_hand.get()) h->set_active(false);
  GameManager* gm = GameManager::_instance;
  if (!gm) return;
  if (gm->LinearFlow) {
    int n = engine::store().get_int("CurrentlyPlayingCharacterNumber");
    engine::debug_log(" CurrentlyPlayingCharacterNumber == " + std::to_string(n));
    std::string scene = next_scene(n);
    // A client number outside 1 to 12 leaves the player in the album.
    if (!scene.empty()) gm->SceneShiftFunc(3, 0.2f, scene);
  } else {
    gm->SceneShiftFunc(3, 0.2f, "Selection_1");
  }
}

void AlbumManagerGeneric::bind(engine::ClassBuilder<AlbumManagerGeneric>& b) {
  using T = AlbumManagerGeneric;
  b.field("pages", &T::pages)
      .field("page", &T::page)
      .field("page_parent", &T::page_parent)
      .field("Next_Btn", &T::Next_Btn)
      .field("Prev_Btn", &T::Prev_Btn)
      .field("tut_hand", &T::tut_hand)
      .field("CurrentPage", &T::CurrentPage)
      .field("totalImages", &T::totalImages)
      .field("PageInstantiated", &T::PageInstantiated)
      .field("SortingOrderNumber", &T::SortingOrderNumber)
      .field("Photo_id", &T::Photo_id)
      .field("Spring", &T::Spring)
      .field("lastloadedImage_activated", &T::lastloadedImage_activated)
      .field("NextClickable", &T::NextClickable)
      .field("album_anim", &T::album_anim)
      .method("Next_btn", &T::Next_btn)
      .method("Prev_btn", &T::Prev_btn)
      .method("home", &T::home)
      .method("AlbumPhoto", &T::AlbumPhoto)
      .names_scenes([] {
        const auto& t = next_scene_table();
        return std::vector<std::string>(t.begin(), t.end());
      });
}
