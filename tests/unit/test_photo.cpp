// The photo shoot: the camera button, the flash and the end-of-frame capture, the save with the
// unlock progression, the picture buttons and a capture that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "harness.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/ChangeFrame.h"
#include "photo/DialogSavePictureManager.h"
#include "photo/PhotoShoot.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "shell/GameManager.h"
#include "app/game_classes.h"
#include "stand_in_controller.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Every key the next-client table and the unlock progression may write.
const char* const kSceneKeys[] = {"DogHair",   "CatHair",   "ManHair",   "UncleHair",
                                  "GirlHair1", "GirlHair2", "GirlHair3", "GirlHair4",
                                  "GirlHair5", "GirlHair6", "WaxHair"};
// Unlike the other keys, which hold 0 or 1, LastlockedScene holds a number, 2 to 6 in the rows
// below. The save test clears this whole list before a row and compares all of it afterwards, so a
// key written by the wrong row shows up as well as a missing one.
const char* const kUnlockKeys[] = {
    "Razer_Unlocked",       "GirlLevel_Unlocked", "Curler_Unlocked",   "Machine_Unlocked",
    "HairDryer_Unlocked",   "ManLevel_Unlocked",  "CatLevel_Unlocked", "WaxLevel_Unlocked",
    "Straightner_Unlocked", "DogLevel_Unlocked",  "LastlockedScene"};

// Builds an opaque texture of one colour. A flat colour lets a test recognise the picture later
// from a single pixel, even after it has been through JPEG.
std::shared_ptr<Texture> solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img = make_image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return Texture::from_image(std::move(img));
}

// Reads back what a save wrote: the key holds the JPEG file as base64 text. The index counts from
// zero while PhotoId counts photos, so the first save leaves PhotoId at 1 and its picture is
// stored_photo(prefs, 0).
std::optional<Image> stored_photo(Store& s, int n) {
  auto bytes = base64_decode(s.get_string("PhotoSaved" + std::to_string(n)));
  if (!bytes) return std::nullopt;
  return decode_jpeg(*bytes);
}

// The wax scene's controller, as the photo shoot meets it through the scene controller seam.
using FakeWaxController = StandInController;

// The store is declared before the world that is given a plain pointer to it; members are
// destroyed in reverse order, so the world goes first. The raw pointers below are filled in by
// make_scene, and what they point to belongs to the world.
struct PhotoTest : ::testing::Test {
  harness::GameStatics statics;
  harness::TempDir dir{"salon_photo"};
  harness::Sandbox sandbox{"{}"};
  std::unique_ptr<Store> prefs = Store::open_in_memory();
  std::unique_ptr<World> world;
  GameManager* gm = nullptr;
  HairControllManager* hair = nullptr;
  PhotoShoot* shoot = nullptr;
  DialogSavePictureManager* saver = nullptr;
  GameObject *unlocked_dialog = nullptr, *camera_button = nullptr, *flash = nullptr,
             *snap = nullptr, *hidden = nullptr, *dialog = nullptr;
  std::vector<std::string> requested;  // scenes the game tried to go to

  void SetUp() override {
    salon::register_game_classes();
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    services::game_analytics().initialize();
    fs::create_directories(dir / "scenes");
    world = harness::make_world(dir, prefs.get());  // no scenes: a change is only requested
    // The scenes directory is left empty, so going to a scene fails and its name lands in the
    // list. That is how the tests see where the game wanted to go while the current scene stays
    // loaded.
    world->scene_failed.add(
        [this](const std::string& name, const std::string&) { requested.push_back(name); });
  }

  // Anchors from 0 to 1 with a zero size delta stretch the image over its whole parent. Every
  // element made here therefore covers the full screen while active, and one pixel in the middle
  // tells which of them was drawn on top.
  GameObject* ui(const std::string& name, GameObject* parent, bool active, Color c) {
    GameObject* g = world->create(name, parent);
    auto* r = g->add_component<RectTransform>();
    r->anchor_min = {0, 0}, r->anchor_max = {1, 1}, r->size_delta = {0, 0};
    g->add_component<UiImage>()->color = c;
    g->set_active(active);
    return g;
  }

  // A hair scene named `scene` with the photo shoot; with_renderer false leaves the world
  // without anything to capture the screen from.
  void make_scene(int client_number, bool with_renderer = true, const char* scene = "GirlHair") {
    if (with_renderer)
      world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
    world->add_subsystem(std::make_unique<UiSystem>(*world));

    GameObject* gmo = world->create("GameManager");
    // Kept inactive until its fields are set, so whatever the manager does on becoming active
    // finds the dialog, the pictures and the text in place. The salon object below is built the
    // same way.
    gmo->set_active(false);
    gm = gmo->add_component<GameManager>();
    // This becomes the prefix of the analytics names the tests look for, as in
    // SLN_GirlHair_camera.
    gm->EventSrt = "SLN";
    gm->Loading = world->create("Loading", gmo);
    gm->Loading->set_active(false);
    unlocked_dialog = world->create("UnLocked_dialogue", gmo);
    unlocked_dialog->set_active(false);
    gm->UnLocked_dialogue = unlocked_dialog;
    // Ten pictures, one for each of the ten unlocks. The picture index is the photo count less
    // one: the third photo shows Thing2.
    for (int i = 0; i < 10; ++i) {
      GameObject* pic = world->create("Thing" + std::to_string(i), unlocked_dialog);
      pic->set_active(false);
      gm->things_Unlocked_Dialogue.emplace_back(pic);
    }
    gm->Unlocked_dialogue_texts = world->create("Message", unlocked_dialog)->add_component<Text>();
    gmo->set_active(true);
    // This has to come before the scene is loaded below, so that the manager is carried over into
    // the new scene. The objects created after the load belong to that scene.
    world->dont_destroy_on_load(gmo);

    nlohmann::json empty = {{"objects", nlohmann::json::array()}};
    // The scene has no objects of its own; its name is what counts. It appears in the event names,
    // and WaxHair makes the shoot use the wax controller instead of the hair controller.
    ASSERT_TRUE(world->load_scene_json(scene, empty, "", nullptr));

    // The camera colour and the overlays differ on purpose: green scene, blue tools, yellow
    // button, red snapshot, white flash. A wrong element in the captured picture gives itself away
    // by its colour.
    harness::add_main_camera(*world)->background = {0, 0.5f, 0, 1};  // a green scene

    GameObject* salon = world->create("Salon");
    salon->set_active(false);
    hair = salon->add_component<HairControllManager>();
    hair->CurrentlyPlayingCharacterNumber = client_number;
    hair->Hairsparents = world->create("Hairs", salon);
    hair->fullOpeneye = world->create("EyesOpen", salon);
    hair->HairColourBtns_Positions_01.resize(7);
    hair->HairColourBtns_Positions_02.resize(6);
    salon->set_active(true);

    GameObject* canvas = world->create("PhotoUI");
    canvas->add_component<Canvas>();
    auto* crt = canvas->add_component<RectTransform>();
    crt->anchor_min = {0, 0}, crt->anchor_max = {1, 1};
    hidden = ui("Tools", canvas, true, {0, 0, 1, 1});          // blue tool UI, put away
    camera_button = ui("Camera", canvas, true, {1, 1, 0, 1});  // the camera button
    hair->camera_btn = camera_button->add_component<Button>();
    snap = ui("Snap", canvas, false, {1, 0, 0, 1});  // red snapshot overlay
    flash = ui("Flash", canvas, false, {1, 1, 1, 1});
    dialog = world->create("PhotoDialogue", canvas);
    GameObject* frame = world->create("PhotFrame", dialog);
    auto* scroll = frame->add_component<ScrollRect>();
    GameObject* photo = world->create("Photo", frame);
    auto* raw = photo->add_component<RawImage>();
    // Closed at the start, so a test that finds it open knows the shoot opened it.
    dialog->set_active(false);

    GameObject* so = world->create("DialogSavePictureManager");
    saver = so->add_component<DialogSavePictureManager>();
    saver->PhotoDialogue = dialog;
    saver->PhotFrame = scroll;
    GameObject* po = world->create("PhotoShoot");
    shoot = po->add_component<PhotoShoot>();
    shoot->Flash = flash;
    shoot->SnapCamera = snap;
    shoot->CameraButton = camera_button;
    shoot->thingstodisable = hidden;
    shoot->manager = saver;
    shoot->PhotoFrame = raw;
    // Lets one frame pass over the finished scene before a test presses anything.
    world->step();
  }
  void run(double seconds) { harness::run(*world, seconds); }
  // Camera button, flash and capture.
  void take_photo() {
    // Pressing the button only starts the shoot; the rest happens over the following frames. The
    // flash is still showing after 0.1 s and the dialog is open by 0.3 s, as the first test
    // checks, so 0.3 s takes in the whole sequence.
    shoot->EnableFlash();
    run(0.3);
  }
  std::size_t design_events(const std::string& name) { return services::events().count(name); }
  // Looks for the complete line, not a part of it. The history is held in a local so that begin
  // and end come from the same list.
  bool logged(const std::string& line) {
    auto h = debug_log_history();
    return std::find(h.begin(), h.end(), line) != h.end();
  }
};

}  // namespace

// Follows one shoot through its three stages: what the button does at once, what still holds
// during the flash, and what is left when the capture is done.
TEST_F(PhotoTest, CameraPutsTheToolsAwayAndCapturesTheScreenWithTheSnapOverlay) {
  make_scene(4);
  // A tool is in hand when the button is pressed, so the change to None below is the shoot's doing
  // and not the starting state.
  hair->selectedcontroller = HairControllManager::Controller::Cutting;
  shoot->EnableFlash();
  EXPECT_EQ(prefs->get_int("CurrentlyPlayingCharacterNumber"), 4);
  EXPECT_EQ(gm->CurrentCharSelectIndux(), 4);
  // Client 4 has the UncleHair row in the next-client table.
  EXPECT_EQ(prefs->get_int("UncleHair"), 1);
  EXPECT_EQ(hair->selectedcontroller, HairControllManager::Controller::None);
  EXPECT_TRUE(hair->Photoshot);
  EXPECT_TRUE(flash->active_self());
  // Deselecting the tool shows the controller's camera button; the shoot keeps it hidden.
  EXPECT_FALSE(camera_button->active_self());
  EXPECT_EQ(design_events("SLN_GirlHair_camera"), 1u);

  // At 0.1 s the flash is up and the dialog is shut; after 0.2 s more both have changed over.
  // Checking both moments proves that the capture waits for the flash.
  run(0.1);
  EXPECT_TRUE(flash->active_self());
  EXPECT_FALSE(dialog->active_self());
  run(0.2);
  EXPECT_FALSE(flash->active_self());
  EXPECT_FALSE(snap->active_self());
  EXPECT_FALSE(hidden->active_self());
  EXPECT_TRUE(camera_button->active_self());
  EXPECT_TRUE(hair->fullOpeneye->active_self());
  EXPECT_TRUE(dialog->active_self());

  // The picture is the whole screen as drawn with the snap overlay on it and the tools away.
  auto tex = shoot->PhotoFrame->texture;
  ASSERT_TRUE(tex);
  // The preview and the saver share one texture object, so what the player sees is what gets
  // saved.
  EXPECT_EQ(tex, saver->textureToSave);
  ASSERT_EQ(tex->width(), 540);
  ASSERT_EQ(tex->height(), 960);
  // The centre of a 540 by 960 picture. Red alone passes: the white flash, the yellow button or
  // the green scene would raise the green value, and the blue tools would raise the blue one. The
  // limits leave room for small differences in drawing.
  const std::uint8_t* p = tex->pixels().pixel(270, 480);
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[1], 60);
  EXPECT_LT(p[2], 60);
}

TEST_F(PhotoTest, NextClientKeyFollowsTheClientNumber) {
  // Clients 3 and 7 lead to the same key. The numbers 0, 13 and -1 lie outside the table; their
  // empty string equals none of the scene keys, so the loop then expects every key to stay 0.
  const std::map<int, std::string> rows = {
      {1, "DogHair"},    {2, "CatHair"},    {3, "ManHair"},   {4, "UncleHair"}, {5, "GirlHair4"},
      {6, "GirlHair5"},  {7, "ManHair"},    {8, "GirlHair1"}, {9, "GirlHair6"}, {10, "WaxHair"},
      {11, "GirlHair3"}, {12, "GirlHair2"}, {0, ""},          {13, ""},         {-1, ""}};
  make_scene(0);
  for (const auto& [number, key] : rows) {
    SCOPED_TRACE(number);
    // The shoots run in one scene on one store, so the key set by the previous row has to be
    // cleared or it would be counted against this one.
    for (const char* k : kSceneKeys) prefs->set_int(k, 0);
    hair->CurrentlyPlayingCharacterNumber = number;
    take_photo();
    // The client number is stored even when it has no row in the table.
    EXPECT_EQ(prefs->get_int("CurrentlyPlayingCharacterNumber"), number);
    for (const char* k : kSceneKeys) EXPECT_EQ(prefs->get_int(k), k == key ? 1 : 0) << k;
  }
}

// The rows have to run in order from 1. A save goes after the last photo really stored, so row 5
// gets the count 5 only because rows 1 to 4 have already stored photos 0 to 3.
TEST_F(PhotoTest, EachSaveStoresTheJpegAndAppliesTheUnlockRowOfTheNewCount) {
  struct Row {
    // PhotoId as it should be after the save; the photo itself goes under the index one lower.
    int count;
    // The unlock keys this save writes, with their values. A key not listed has to stay at 0.
    std::map<std::string, int> keys;
    // Index of the one picture shown in the unlock dialog, or -1 for none. As -1 equals no loop
    // index, the check below then expects all ten to be hidden.
    int picture;
    // Null when the save unlocks nothing, as for the eleventh photo: the message then keeps its
    // old text and newUnlocked stays false.
    const char* text;
  };
  const Row rows[] = {
      {1, {{"Razer_Unlocked", 1}}, 0, "Razor is Unlocked"},
      {2, {{"GirlLevel_Unlocked", 1}, {"LastlockedScene", 2}}, 1, "Hair Styling is Unlocked"},
      {3, {{"Curler_Unlocked", 1}}, 2, "Curler is Unlocked"},
      {4, {{"Machine_Unlocked", 1}}, 3, "Trimmer is Unlocked"},
      {5, {{"HairDryer_Unlocked", 1}}, 4, "Hair Dryer is Unlocked"},
      {6, {{"ManLevel_Unlocked", 1}, {"LastlockedScene", 3}}, 5, "Beard Styling is Unlocked"},
      {7, {{"Straightner_Unlocked", 1}}, 6, "Hair Straightener is Unlocked"},
      {8, {{"CatLevel_Unlocked", 1}, {"LastlockedScene", 4}}, 7, "Kitty Salon is Unlocked"},
      {9, {{"WaxLevel_Unlocked", 1}, {"LastlockedScene", 5}}, 8, "Body Waxing is Unlocked"},
      {10, {{"DogLevel_Unlocked", 1}, {"LastlockedScene", 6}}, 9, "Dog Hair Salon is Unlocked"},
      {11, {}, -1, nullptr},
  };
  make_scene(4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    for (const char* k : kUnlockKeys) prefs->set_int(k, 0);
    // One below the row's count, so that this save is the one that reaches it.
    prefs->set_int("PhotoId", row.count - 1);
    for (auto& pic : gm->things_Unlocked_Dialogue) pic->set_active(false);
    gm->Unlocked_dialogue_texts->text = "before";
    gm->newUnlocked = false;
    // The album scene cannot load here, so the same manager serves every row, and its state has to
    // be put back by hand between saves.
    gm->sceneshift = false;
    requested.clear();

    take_photo();
    saver->DownloadImage();
    // Gives the scene change time to be attempted and fail, which is what fills the list of
    // requested scenes.
    run(0.3);

    EXPECT_EQ(prefs->get_int("PhotoId"), row.count);
    auto img = stored_photo(*prefs, row.count - 1);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 540);
    EXPECT_EQ(img->height, 960);
    // The whole key list is walked, not just the row's own keys, so an unlock given too early is
    // caught too.
    for (const char* k : kUnlockKeys) {
      auto it = row.keys.find(k);
      EXPECT_EQ(prefs->get_int(k), it == row.keys.end() ? 0 : it->second) << k;
    }
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(gm->things_Unlocked_Dialogue[i]->active_self(), i == row.picture) << i;
    EXPECT_EQ(gm->Unlocked_dialogue_texts->text, row.text ? row.text : "before");
    EXPECT_EQ(gm->newUnlocked, row.text != nullptr);
    EXPECT_FALSE(unlocked_dialog->active_self());  // shown later, by the next hair scene
    EXPECT_TRUE(gm->pakkaAdd);
    // Exactly one request: each save leads to the album once, including the eleventh, which
    // unlocks nothing.
    EXPECT_EQ(requested, std::vector<std::string>{"Album"});
  }
}

TEST_F(PhotoTest, SaveActsOncePerShoot) {
  make_scene(4);
  take_photo();
  saver->DownloadImage();
  saver->DownloadImage();  // while the scene change waits
  // Had the second press counted, there would be a PhotoSaved1, a count of 2 and the GirlLevel
  // unlock of the second row.
  EXPECT_EQ(prefs->get_int("PhotoId"), 1);
  EXPECT_FALSE(prefs->has_key("PhotoSaved1"));
  EXPECT_EQ(prefs->get_int("Razer_Unlocked"), 1);
  EXPECT_EQ(prefs->get_int("GirlLevel_Unlocked"), 0);
  EXPECT_EQ(design_events("SLN_GirlHair_SaveImage"), 1u);

  // A new shoot may be saved again.
  gm->sceneshift = false;
  take_photo();
  saver->DownloadImage();
  EXPECT_EQ(prefs->get_int("PhotoId"), 2);
  EXPECT_TRUE(stored_photo(*prefs, 1));
}

// A count past the stored photos does not decide where the photo goes: it follows the last one
// stored, and the count becomes the photos there are (never an overflow past the largest int).
TEST_F(PhotoTest, SaveFollowsThePhotosActuallyStored) {
  make_scene(4);
  // With nothing stored, the first pass saves as photo 0 and sets the count to 1. The second finds
  // that one photo, ignores the claimed 500, saves as photo 1 and leaves the count at 2.
  for (int claimed : {2147483647, 500}) {
    SCOPED_TRACE(claimed);
    prefs->set_int("PhotoId", claimed);
    gm->sceneshift = false;
    take_photo();
    saver->DownloadImage();
    run(0.3);
  }
  EXPECT_EQ(prefs->get_int("PhotoId"), 2);
  EXPECT_TRUE(stored_photo(*prefs, 0));
  EXPECT_TRUE(stored_photo(*prefs, 1));
  EXPECT_FALSE(prefs->has_key("PhotoSaved2147483647"));
  EXPECT_FALSE(prefs->has_key("PhotoSaved500"));
}

TEST_F(PhotoTest, APictureButtonPressedBeforeSavingIsThePictureStored) {
  make_scene(4);
  GameObject* b = world->create("Picture", dialog);
  // At 60 by 90 this picture cannot be mistaken for the 540 by 960 screen capture when it is read
  // back.
  b->add_component<RawImage>()->texture = solid(60, 90, 20, 40, 230);
  auto* change = b->add_component<ChangeFrame>();
  take_photo();
  // The button was given no image; by the time the dialog has opened it has taken the one from its
  // own RawImage.
  ASSERT_EQ(change->image, b->get_component<RawImage>()->texture);
  change->ChangePhoto();
  EXPECT_EQ(shoot->PhotoFrame->texture, change->image);
  saver->DownloadImage();
  auto img = stored_photo(*prefs, 0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 60);
  EXPECT_EQ(img->height, 90);
  const std::uint8_t* p = img->pixel(30, 45);
  // JPEG does not keep colours exactly, so a blue of 230 may come back as anything from 218 to
  // 242.
  EXPECT_NEAR(p[2], 230, 12);
  EXPECT_NEAR(p[0], 20, 12);
}

TEST_F(PhotoTest, AFailedCaptureIsReportedAndTheGameGoesOn) {
  make_scene(4, /*with_renderer=*/false);
  take_photo();
  const std::string message = "no renderer to capture the screen from";
  // The error text is part of the event name, so rewording the message in the engine changes the
  // analytics name and breaks this check.
  EXPECT_EQ(design_events("SLN_Shareimage_" + message), 1u);
  EXPECT_TRUE(logged("Event: User: key: Share image : value: " + message));
  // The shoot ends as usual and the dialog opens without a picture.
  EXPECT_TRUE(camera_button->active_self());
  EXPECT_FALSE(snap->active_self());
  EXPECT_TRUE(dialog->active_self());
  EXPECT_FALSE(shoot->PhotoFrame->texture);

  // Saving stores and counts nothing, and still moves on to the album.
  saver->DownloadImage();
  run(0.3);
  EXPECT_EQ(prefs->get_int("PhotoId"), 0);
  EXPECT_FALSE(prefs->has_key("PhotoSaved0"));
  EXPECT_EQ(prefs->get_int("Razer_Unlocked"), 0);
  EXPECT_EQ(requested, std::vector<std::string>{"Album"});
}

// Here the capture itself works and only showing it fails. The event differs from that of a failed
// capture, and the saver still holds the texture.
TEST_F(PhotoTest, AMissingPhotoFrameIsReportedAsAPreviewFailure) {
  make_scene(4);
  shoot->PhotoFrame = nullptr;
  take_photo();
  const std::string message = "the scene has no photo frame";
  EXPECT_EQ(design_events("SLN_showimageon_dialogueException_" + message), 1u);
  EXPECT_TRUE(logged("Event: User: key: show image on dialogue exception : value: " + message));
  EXPECT_TRUE(saver->textureToSave);
  EXPECT_TRUE(dialog->active_self());
}

TEST_F(PhotoTest, BackgroundButtonsSwapTheSceneBackground) {
  make_scene(4);
  GameObject* bg = world->create("Background");
  shoot->BackGround = bg->add_component<SpriteRenderer>();
  auto a = Sprite::from_texture(solid(4, 4, 255, 0, 0));
  auto b = Sprite::from_texture(solid(4, 4, 0, 0, 255));
  // The buttons pass an index into this list, so with two entries 0 and 1 are valid, while 2 and
  // -1 have to leave the sprite alone.
  shoot->Photos = {a, b};
  shoot->ChangeBackGround(1);
  EXPECT_EQ(shoot->BackGround->sprite, b);
  shoot->ChangeBackGround(2);  // no such picture: the background stays
  shoot->ChangeBackGround(-1);
  EXPECT_EQ(shoot->BackGround->sprite, b);
  shoot->ChangeBackGround(0);
  EXPECT_EQ(shoot->BackGround->sprite, a);
}

TEST_F(PhotoTest, ClosingTheUnlockedDialogLetsTheAlbumLeadOn) {
  make_scene(4);
  GameObject* ao = world->create("Album");
  ao->set_active(false);
  auto* album = ao->add_component<AlbumManagerGeneric>();
  ao->set_active(true);
  // Cleared after the album has become active and with no frame in between, so the true found
  // below can only come from closing the dialog.
  album->NextClickable = false;
  gm->newUnlocked = true;
  gm->things_Unlocked_Dialogue[3]->set_active(true);
  unlocked_dialog->set_active(true);
  gm->Unlocked_dialogue_disable();
  EXPECT_TRUE(album->NextClickable);
  EXPECT_FALSE(gm->newUnlocked);
  EXPECT_FALSE(unlocked_dialog->active_self());
  EXPECT_FALSE(gm->things_Unlocked_Dialogue[3]->active_self());
}

TEST_F(PhotoTest, TheWaxSceneShootsWithTheWaxController) {
  make_scene(4, true, "WaxHair");
  GameObject* wo = world->create("WaxController");
  auto* wax = wo->add_component<FakeWaxController>();
  // The scene also holds the hair controller, whose client is number 4. The two numbers lead to
  // different keys, WaxHair and UncleHair, which shows which controller the shoot asked.
  wax->CurrentlyPlayingCharacterNumber = 10;
  GameObject* eyes = world->create("Eyes");
  wax->fullOpeneye = eyes;

  shoot->EnableFlash();
  EXPECT_EQ(prefs->get_int("CurrentlyPlayingCharacterNumber"), 10);
  EXPECT_EQ(prefs->get_int("WaxHair"), 1);
  EXPECT_EQ(prefs->get_int("UncleHair"), 0);  // the hair controller is not asked
  EXPECT_EQ(wax->deselected, 1);
  EXPECT_TRUE(wax->Photoshot);
  EXPECT_FALSE(hair->Photoshot);
  EXPECT_EQ(design_events("SLN_WaxHair_camera"), 1u);
  // The eyes are hidden for just part of the shoot, so they are looked at after every frame and a
  // single hidden frame is remembered. After the loop they have to be showing again.
  bool hidden_for_the_picture = false;
  for (int i = 0; i < 20; ++i) {
    world->step();
    hidden_for_the_picture |= !eyes->active_self();
  }
  EXPECT_TRUE(hidden_for_the_picture);
  EXPECT_TRUE(eyes->active_self());
  EXPECT_TRUE(shoot->PhotoFrame->texture);
}

TEST_F(PhotoTest, ShareOnlyReportsIt) {
  make_scene(4);
  take_photo();
  saver->ShareImageToSocialMedia();
  EXPECT_TRUE(logged("Event: User: key: Game Play GirlHair: value: Share"));
  // Sharing neither counts nor stores the photo and does not leave the scene, unlike a save.
  EXPECT_EQ(prefs->get_int("PhotoId"), 0);
  EXPECT_TRUE(requested.empty());
}
