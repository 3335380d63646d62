// The album scene as shipped: pages and slots from the saved photos, the way on, page turns,
// pictures decoded in the background and photos that cannot be shown.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "harness.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/NewPageManager.h"
#include "photo/PhotoDecoder.h"
#include "photo/SSRetrive.h"
#include "platform/animation.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/jobs.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "shell/GameManager.h"
#include "app/game_classes.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string photo_text(int w, int h, std::uint8_t shade) {
  Image img = make_image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = shade, p[1] = std::uint8_t(255 - shade), p[2] = 90, p[3] = 255;
    }
  auto jpeg = encode_jpeg(img, 75);
  return base64_encode(*jpeg);
}

struct AlbumTest : ::testing::Test {
  harness::GameStatics statics;
  harness::Sandbox sandbox{"{}"};
  std::unique_ptr<Store> prefs = Store::open_in_memory();
  std::unique_ptr<World> world;
  GameManager* gm = nullptr;
  std::vector<std::string>
      requested;  // scenes the game went to, or tried to (clients do not ship here)

  void SetUp() override {
    salon::register_game_classes();
    register_render_classes();
    register_ui_classes();
    register_physics_classes();
    register_anim_classes();
    register_core_classes();
    world = harness::make_world(fs::path(SALON_SOURCE_DIR) / "content", prefs.get());  // 540 x 960
    world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
    world->add_subsystem(std::make_unique<UiSystem>(*world));
    world->add_subsystem(std::make_unique<PhysicsWorld>(*world));
    world->add_subsystem(std::make_unique<AnimationSystem>(*world));
    world->add_subsystem(std::make_unique<TweenSystem>(*world));
    world->scene_failed.add(
        [this](const std::string& name, const std::string&) { requested.push_back(name); });
    world->scene_loaded.add([this](const std::string& name) {
      if (name != "Album") requested.push_back(name);
    });
  }
  // Background decodes finish before the world and its album go.
  void TearDown() override { photo::wait_for_decodes(); }
  void make_game_manager() {
    GameObject* root = world->create("GameManager");
    root->set_active(false);
    gm = root->add_component<GameManager>();
    gm->Loading = world->create("Loading", root);
    gm->Loading->set_active(false);
    root->set_active(true);
    world->dont_destroy_on_load(root);
  }
  void save_photos(int n) {
    for (int i = 0; i < n; ++i)
      prefs->set_string("PhotoSaved" + std::to_string(i),
                        photo_text(540, 960, std::uint8_t(20 * i)));
    prefs->set_int("PhotoId", n);
  }
  void run(double seconds) { harness::run(*world, seconds); }
  AlbumManagerGeneric* open() {
    std::vector<ContentError> errs;
    EXPECT_TRUE(world->load_scene_now("Album", &errs)) << (errs.empty() ? "" : errs[0].to_string());
    run(1.0);
    photo::wait_for_decodes();
    run(0.1);
    return AlbumManagerGeneric::_instance;
  }
  // Slots in page order, then slot order.
  std::vector<SSRetrive*> slots(AlbumManagerGeneric* a) {
    std::vector<SSRetrive*> out;
    for (auto& p : a->pages)
      for (auto& r : p->get_component<NewPageManager>()->SortingLayerOrder_3)
        out.push_back(r->game_object().get_component<SSRetrive>());
    return out;
  }
};

}  // namespace

TEST_F(AlbumTest, PagesSlotNumbersAndTheWayOnFollowThePhotoCount) {
  struct Row {
    int photos, pages, way_on_slot;
  } rows[] = {{0, 1, 1}, {3, 1, 4}, {4, 2, 5}, {8, 3, 9}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.photos);
    save_photos(r.photos);
    AlbumManagerGeneric* a = open();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(int(a->pages.size()), r.pages);
    EXPECT_EQ(a->CurrentPage, r.pages - 1) << "opens at the last page";
    EXPECT_EQ(a->Prev_Btn->interactable, r.pages > 1);
    EXPECT_FALSE(a->Next_Btn->interactable);
    EXPECT_EQ(prefs->get_int("Album_tut"), 1);
    auto all = slots(a);
    ASSERT_EQ(int(all.size()), r.pages * 4);
    for (int i = 0; i < int(all.size()); ++i) {
      SSRetrive* s = all[std::size_t(i)];
      SCOPED_TRACE(i);
      EXPECT_EQ(s->id, i);
      EXPECT_EQ(s->PageNo_Text->text, std::to_string(i + 1));
      bool way_on = i + 1 == r.way_on_slot;
      EXPECT_EQ(s->lastLoadedImage, way_on);
      EXPECT_EQ(s->hover->active_in_hierarchy(), way_on);
      EXPECT_EQ(s->game_object().get_component<BoxCollider2D>()->enabled(), way_on);
      auto* sr = s->game_object().get_component<SpriteRenderer>();
      if (i < r.photos) {
        ASSERT_TRUE(s->sp);
        EXPECT_EQ(sr->sprite, s->sp) << "the photo replaced the loading picture";
        // The slot shows 3.24 world units of 0.02: 162 pixels; a half-size decode covers that.
        EXPECT_EQ(s->sp->texture->width(), 540 / 2) << "decoded only as large as the slot needs";
        EXPECT_NEAR(s->sp->world_size().y, s->loading->world_size().y, 1e-3f)
            << "fills the slot's frame";
      } else {
        EXPECT_EQ(sr->sprite, s->default_image);
        EXPECT_FLOAT_EQ(s->transform().local_scale.x, 0.8f);
      }
    }
    // Draw orders: page k takes the three numbers below page k - 1.
    for (int k = 0; k < r.pages; ++k) {
      auto* m = a->pages[std::size_t(k)]->get_component<NewPageManager>();
      int top = 1000 - 3 * k;
      EXPECT_EQ(m->page_id, k + 1);
      EXPECT_EQ(m->page_no->text, "Page " + std::to_string(k + 1));
      EXPECT_EQ(m->SortingLayerOrder_4[0]->sorting_order, top);
      EXPECT_EQ(m->hover[0]->sorting_order, top + 2);
      EXPECT_EQ(m->PageText->sorting_order, top + 2);
      EXPECT_EQ(m->SortingLayerOrder_3[0]->sorting_order, top - 1);
      EXPECT_EQ(m->SortingLayerOrder_2[0]->sorting_order, top - 2);
      EXPECT_EQ(m->SortingLayerOrder_1[0]->sorting_order, top - 3);
    }
    // Every page but the last is turned away.
    for (int k = 0; k + 1 < r.pages; ++k)
      EXPECT_EQ(a->pages[std::size_t(k)]->transform.local_scale.x, 0.0f);
    EXPECT_EQ(a->pages.back()->transform.local_scale.x, 1.0f);
  }
}

// The album is built for the photos actually stored, whatever count the store claims: a page per
// four of them, the way on right after the last, and nothing allocated for the rest of the count.
TEST_F(AlbumTest, ACountBeyondTheStoredPhotosIsTheNumberStored) {
  struct Row {
    int claimed;
    std::vector<int> stored;  // indices of the photos in the store
    int shown;
  } rows[] = {
      {1000, {0, 1, 2}, 3}, {2147483647, {0, 1, 2}, 3},
      {100000, {}, 0},      {6, {0, 1, 2, 4, 5}, 3},  // a gap: the photos after it are not reached
      {2, {0, 1, 2, 3}, 2},                           // more stored than counted: the count holds
      {-5, {0}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.claimed);
    prefs = Store::open_in_memory();
    world->set_store(prefs.get());
    const std::string text = photo_text(54, 96, 40);
    for (int i : r.stored) prefs->set_string("PhotoSaved" + std::to_string(i), text);
    prefs->set_int("PhotoId", r.claimed);
    AlbumManagerGeneric* a = open();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(int(a->pages.size()), r.shown / 4 + 1);
    auto all = slots(a);
    for (int i = 0; i < int(all.size()); ++i) {
      EXPECT_EQ(all[std::size_t(i)]->lastLoadedImage, i == r.shown) << i;
      EXPECT_EQ(bool(all[std::size_t(i)]->sp), i < r.shown) << i;
    }
  }
}

// However large the photo, what the slot keeps is no larger than a screen-sized photo's picture.
TEST_F(AlbumTest, LargePhotosAreKeptAtTheSizeOfTheirSlot) {
  auto texture_pixels = [&](const std::string& text) {
    for (int i = 0; i < 4; ++i) prefs->set_string("PhotoSaved" + std::to_string(i), text);
    prefs->set_int("PhotoId", 4);
    AlbumManagerGeneric* a = open();
    std::int64_t pixels = 0;
    auto all = slots(a);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(all[std::size_t(i)]->sp) << i;
      if (all[std::size_t(i)]->sp) {
        auto& tex = *all[std::size_t(i)]->sp->texture;
        pixels += std::int64_t(tex.width()) * tex.height();
        // Still at least as large as the slot shows it: 162 pixels across.
        EXPECT_GE(std::min(tex.width(), tex.height()), 162);
      }
    }
    return pixels;
  };
  const std::int64_t screen = texture_pixels(photo_text(540, 960, 30));
  const std::int64_t large = texture_pixels(photo_text(3000, 6000, 60));
  EXPECT_LE(double(large), 1.1 * double(screen)) << large << " pixels against " << screen;

  // Decoded directly, the picture is shrunk past the decoder's own eighth to just cover the need.
  photo::DecodeJob job;
  photo::decode_photo(job, photo_text(3000, 6000, 60), 160, 285);
  ASSERT_TRUE(job.image) << job.error;
  EXPECT_GE(job.image->width, 160);
  EXPECT_GE(job.image->height, 285);
  EXPECT_TRUE(job.image->width < 320 || job.image->height < 570)
      << job.image->width << "x" << job.image->height;
  EXPECT_EQ(job.scale_denom, 16);
}

TEST_F(AlbumTest, PageTurnsStopAtTheEndsAndMoveTheButtons) {
  save_photos(8);
  AlbumManagerGeneric* a = open();
  ASSERT_EQ(a->CurrentPage, 2);
  a->Next_btn();
  EXPECT_EQ(a->CurrentPage, 2) << "next on the last page does nothing";
  a->Prev_btn();
  run(1.2);
  EXPECT_EQ(a->CurrentPage, 1);
  EXPECT_TRUE(a->Next_Btn->interactable);
  EXPECT_TRUE(a->Prev_Btn->interactable);
  EXPECT_NEAR(a->pages[1]->transform.local_rotation.y, 0, 1e-3) << "turned back";
  EXPECT_NEAR(a->pages[1]->transform.local_position.x, 0.36f, 1e-3);
  EXPECT_NEAR(a->Spring->color.a, 1, 1e-3) << "the binding fades back in";
  a->Prev_btn();
  a->Prev_btn();
  EXPECT_EQ(a->CurrentPage, 0) << "previous on the first page does nothing";
  EXPECT_FALSE(a->Prev_Btn->interactable);
  a->Next_btn();
  run(0.3);
  EXPECT_NEAR(a->Spring->color.a, 0, 1e-3) << "faded out while the page turns";
  run(1.0);
  EXPECT_EQ(a->CurrentPage, 1);
  EXPECT_NEAR(a->pages[0]->transform.local_rotation.y, 180, 1e-3);
  EXPECT_NEAR(a->pages[0]->transform.local_position.x, 0.06f, 1e-3);
}

// A long album keeps decoded only the photos of the pages near the one in view: leafing through
// it, the page turned to and the next one either way already show their photos, pages left far
// behind give their pixels back, and coming back to them shows the same photos again.
TEST_F(AlbumTest, PagesFarFromViewLetTheirPhotosGoAndShowThemAgainWhenNear) {
  save_photos(40);  // ten full pages and the way on
  AlbumManagerGeneric* a = open();
  ASSERT_EQ(int(a->pages.size()), 11);
  auto all = slots(a);
  auto page_of = [](const SSRetrive* s) { return s->id / 4; };
  // The red of the photo a slot shows, against the shade it was saved with.
  auto shows_its_photo = [](const SSRetrive* s) {
    if (!s->sp) return false;
    const Image& img = s->sp->texture->pixels();
    const int red = img.pixel(img.width / 2, img.height / 2)[0];
    return std::abs(red - int(std::uint8_t(20 * s->id))) <= 4;
  };
  auto settle = [&] {
    run(1.2);
    photo::wait_for_decodes();
    run(0.1);
  };
  auto check_page = [&](int current) {
    SCOPED_TRACE("page " + std::to_string(current));
    ASSERT_EQ(a->CurrentPage, current);
    for (SSRetrive* s : all) {
      if (s->id >= 40) continue;
      SCOPED_TRACE(s->id);
      const int away = std::abs(page_of(s) - current);
      if (away <= SSRetrive::kKeepPages) {
        EXPECT_TRUE(shows_its_photo(s));
      }
      if (away > SSRetrive::kReleasePages) {
        EXPECT_FALSE(s->sp) << "far pages keep no pixels";
        EXPECT_FALSE(s->decoding());
        EXPECT_EQ(s->game_object().get_component<SpriteRenderer>()->sprite, s->loading);
      }
    }
  };
  // Right after a turn, before anything new is decoded: no blank on the open pages.
  auto check_no_blank = [&](int current) {
    for (SSRetrive* s : all) {
      if (s->id < 40 && std::abs(page_of(s) - current) <= 1) {
        EXPECT_TRUE(s->sp) << "photo " << s->id << " blank on turning to page " << current;
      }
    }
  };
  check_page(10);
  for (int c = 9; c >= 0; --c) {
    a->Prev_btn();
    harness::frames(*world, 1);
    check_no_blank(c);
    settle();
    check_page(c);
  }
  // Back at the first page, the photos five pages and more away have given their pixels back.
  for (SSRetrive* s : all) {
    if (s->id < 40 && page_of(s) >= 5) {
      EXPECT_FALSE(s->sp) << s->id;
    }
  }
  for (int c = 1; c <= 10; ++c) {
    a->Next_btn();
    harness::frames(*world, 1);
    check_no_blank(c);
    // The page under the one in view shows when this one turns: it has its own scale again.
    if (c + 1 <= 10) {
      EXPECT_EQ(a->pages[std::size_t(c + 1)]->transform.local_scale.x, 1.0f) << c;
    }
    settle();
    check_page(c);
  }
  // Pages far under the open ones are not drawn at all.
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(a->pages[std::size_t(k)]->transform.local_scale.x, 0.0f) << k;
  EXPECT_EQ(a->pages[8]->transform.local_scale.x, 1.0f) << "turned: shows on the left";
}

TEST_F(AlbumTest, TheWayOnFollowsTheClientNumberAndTheLinearFlow) {
  make_game_manager();
  struct Row {
    bool linear;
    int number;
    const char* scene;  // "" = nothing
  } rows[] = {{true, 4, "UncleHair"},   {true, 7, "Selection_1"}, {true, 1, "DogHair"},
              {true, 12, "GirlHair2"},  {true, 13, ""},           {true, 0, ""},
              {false, 4, "Selection_1"}};
  save_photos(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.number) + (r.linear ? " linear" : " not linear"));
    AlbumManagerGeneric* a = open();
    requested.clear();
    gm->sceneshift = false;
    gm->LinearFlow = r.linear;
    prefs->set_int("CurrentlyPlayingCharacterNumber", r.number);
    a->AlbumPhoto();
    EXPECT_FALSE(a->tut_hand->active_in_hierarchy());
    run(0.5);
    if (*r.scene)
      EXPECT_EQ(requested, std::vector<std::string>{r.scene});
    else
      EXPECT_TRUE(requested.empty());
  }
  AlbumManagerGeneric* a = open();
  requested.clear();
  gm->sceneshift = false;
  a->NextClickable = false;
  a->AlbumPhoto();
  run(0.5);
  EXPECT_TRUE(requested.empty()) << "not clickable: nothing happens";
}

TEST_F(AlbumTest, TapsOnSlotsOpenTheWayOnOrSayTheAlbumIsEmpty) {
  make_game_manager();
  AlbumManagerGeneric* a = open();
  SSRetrive* first = slots(a)[0];
  first->on_pointer_down({});
  EXPECT_EQ(device::vibrations().back(), 70);
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(),
            "Album is empty , play complete level and save picture");

  save_photos(5);
  prefs->set_int("CurrentlyPlayingCharacterNumber", 4);
  a = open();
  requested.clear();
  gm->sceneshift = false;
  auto all = slots(a);
  all[2]->on_pointer_down({});  // a photo: nothing
  run(0.5);
  EXPECT_TRUE(requested.empty());
  all[5]->on_pointer_down({});  // the way on, on the open page
  run(0.5);
  EXPECT_EQ(requested, std::vector<std::string>{"UncleHair"});
}

TEST_F(AlbumTest, PhotosThatCannotBeShownKeepTheLoadingPictureAndOthersStillShow) {
  prefs->set_string("PhotoSaved0", photo_text(540, 960, 10));
  prefs->set_string("PhotoSaved1", "this is not Base64!");
  prefs->set_string("PhotoSaved2",
                    base64_encode(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  prefs->set_string("PhotoSaved3", "");
  prefs->set_string("PhotoSaved4", photo_text(270, 480, 200));  // taken at another size
  prefs->set_string("PhotoSaved5", photo_text(800, 600, 120));  // another shape altogether
  prefs->set_int("PhotoId", 6);
  AlbumManagerGeneric* a = open();
  auto all = slots(a);
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(all[std::size_t(i)]->sp);
    EXPECT_EQ(all[std::size_t(i)]->game_object().get_component<SpriteRenderer>()->sprite,
              all[std::size_t(i)]->loading);
  }
  ASSERT_TRUE(all[0]->sp);
  ASSERT_TRUE(all[4]->sp);
  Vec2 frame = all[4]->loading->world_size();
  EXPECT_NEAR(all[4]->sp->world_size().x, frame.x, 1e-3) << "a smaller photo still fills the frame";
  ASSERT_TRUE(all[5]->sp);
  Vec2 wide = all[5]->sp->world_size();
  EXPECT_NEAR(wide.x, frame.x, 1e-3) << "fitted inside the frame, keeping its proportions";
  EXPECT_NEAR(wide.y, frame.x * 600 / 800, 1e-3);
}

TEST(PhotoDecoder, ScaleIsTheLargestThatStillCoversTheSlot) {
  struct Row {
    int w, h, need_w, need_h, denom;
  } rows[] = {{1080, 1920, 160, 285, 4}, {1080, 1920, 135, 240, 8},   {1080, 1920, 136, 240, 4},
              {1080, 1920, 0, 0, 1},     {1080, 1920, 2000, 4000, 1}, {540, 960, 270, 480, 2}};
  for (const Row& r : rows)
    EXPECT_EQ(photo::pick_scale_denom(r.w, r.h, r.need_w, r.need_h), r.denom)
        << r.w << "x" << r.h << " for " << r.need_w << "x" << r.need_h;
}

namespace {

// Holds engine workers: every job it makes blocks until let go, one at a time.
struct WorkerHold {
  std::function<void()> job() {
    return [this] {
      std::unique_lock lock(m);
      ++entered;
      cv.notify_all();
      cv.wait(lock, [this] { return permits > 0; });
      --permits;
      ++passed;
      cv.notify_all();
    };
  }
  void let_one_go() {
    std::lock_guard lock(m);
    ++permits;
    cv.notify_all();
  }
  bool entered_reaches(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
  }
  // Lets every held job go, queued ones too, and waits until they all have.
  void let_all_go(int held_jobs) {
    std::unique_lock lock(m);
    permits = held_jobs - passed;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return passed >= held_jobs; });
  }
  std::mutex m;
  std::condition_variable cv;
  int entered = 0, permits = 0, passed = 0;
};

TEST(PhotoDecoder, TheUrgentDecodeGoesFirstThenTheNewestRequest) {
  photo::wait_for_decodes();
  const std::string text = photo_text(64, 64, 40);
  // Outlives the test: the last held jobs may still be returning when it ends.
  static WorkerHold hold;
  const int workers = engine::jobs().worker_count();
  const int entered_before = hold.entered;
  int held = hold.passed;  // held jobs posted, counting those of an earlier run
  auto post_held = [&] { held += engine::jobs().post(hold.job()); };
  struct LetGo {
    WorkerHold& hold;
    int& held;
    ~LetGo() { hold.let_all_go(held); }
  } let_go_at_end{hold, held};
  for (int i = 0; i < workers; ++i) post_held();
  ASSERT_TRUE(hold.entered_reaches(entered_before + workers));
  // Every worker is held. A held job queued after each of the decoder's own jobs lets one
  // worker through exactly one decode per step, however many decodes the decoder runs side by
  // side.
  std::vector<std::shared_ptr<photo::DecodeJob>> jobs;
  jobs.push_back(photo::decode_photo_async(text, 0, 0));  // 0: the oldest
  post_held();
  jobs.push_back(photo::decode_photo_async(text, 0, 0));
  post_held();
  jobs.push_back(photo::decode_photo_async(text, 0, 0, true));  // 2: urgent
  jobs.push_back(photo::decode_photo_async(text, 0, 0));        // 3: the newest
  std::vector<int> order;
  std::vector<bool> seen(jobs.size(), false);
  int entered = entered_before + workers;
  for (int step = 0; step < 12 && order.size() < jobs.size(); ++step) {
    post_held();
    hold.let_one_go();
    ASSERT_TRUE(hold.entered_reaches(++entered)) << "step " << step;
    int fresh = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (!seen[i] && jobs[i]->ready.load()) seen[i] = true, order.push_back(int(i)), ++fresh;
    ASSERT_LE(fresh, 1) << "step " << step << ": two decodes between two held jobs";
  }
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1, 0}));
  for (auto& j : jobs) EXPECT_TRUE(j->image) << j->error;
  hold.let_all_go(held);
  photo::wait_for_decodes();
}

}  // namespace
