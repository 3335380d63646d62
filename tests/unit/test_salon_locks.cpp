// Tool locks, unlock announcements, the dye bar with its rewarded unlock, and bottle shuffling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "ads/AdsManager.h"
#include "ads/FirebaseManager.h"
#include "analytics/FirebaseInitialize.h"
#include "harness.h"
#include "platform/audio.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "salon/tools/tool_table.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"
#include "app/game_classes.h"

using namespace engine;
namespace fs = std::filesystem;
using HCM = HairControllManager;

namespace {

// Test double for the ad service. Interstitial, banner and MREC calls do nothing, while a rewarded
// request is counted and its callback kept, so a test can look at the state between asking for a
// video and being paid for it.
struct FakeAds : AdsManager {
  int rewarded = 0;
  std::function<void()> on_reward;
  bool HasInterstitial() override { return false; }
  bool HasInterstitialFixed() override { return false; }
  void ShowInterstitials(std::function<void()>, const std::string&) override {}
  void ShowRewarded(std::function<void()> cb, const std::string&) override {
    rewarded++;
    // The callback is parked, not run. A test pays the reward by calling on_reward(), and a second
    // request would replace a callback that was still waiting.
    on_reward = std::move(cb);
  }
  void ShowBanner() override {}
  void ShowMREC() override {}
  void HideMREC() override {}
};

// A short silent clip, so the sound manager's sources have something to hold.
std::shared_ptr<AudioClip> silent_clip(const std::string& name) {
  // 80 frames at 8000 Hz last 10 ms. One 16-bit mono sample takes two bytes, so the data part is
  // 160 bytes and the whole buffer 204.
  const std::uint32_t rate = 8000, frames = 80, bytes = frames * 2;
  // Zero samples are silence, so filling the buffer with 0 finishes the audio data and leaves just
  // the 44-byte header to write.
  std::vector<std::uint8_t> w(44 + bytes, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&w[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&w[at], &v, 2); };
  std::memcpy(&w[0], "RIFF", 4);
  // The RIFF size leaves out its own first eight bytes: 204 - 8 = 196, which is 36 + 160.
  put32(4, 36 + bytes);
  // Eight characters fill two neighbouring fields at once, the form type and the id of the format
  // chunk. The trailing space belongs to that id.
  std::memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, rate);
  // Bytes per second must agree with the other format fields: 8000 frames of two bytes give 16000.
  put32(28, rate * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(&w[36], "data", 4);
  put32(40, bytes);
  auto clip = AudioClip::from_wav(std::move(w), name);
  // A failed parse is reported but does not stop the helper, so the caller then gets an empty
  // pointer.
  EXPECT_TRUE(clip) << name;
  return clip;
}

// The tools with their handlers' lock data, in scene-start order.
struct ToolCase {
  HCM::LockableTool tool;
  const char* handler;
  const char* unlock_key;
  // Store key that becomes 1 once the unlock has been announced. It is separate from unlock_key,
  // so a tool can be unlocked and still waiting for its announcement.
  const char* announced_key;
  // Pointers to members let one table reach five different sets of fields. They hold no object, so
  // the rows stay valid when a test throws a controller away and builds the next one.
  std::vector<HCM::Obj> HCM::*items;
  HCM::Obj HCM::*padlock;
  HCM::Obj HCM::*hand;
  const char* message_at_photo_2;  // with Photos_to_Unlock_tools 1, 3, 4, 5, 7
  // Index into both picture lists of the game manager, things_locked_Dialogue and
  // things_Unlocked_Dialogue.
  int locked_picture;
  // The exact PhotoId at which the unlock is announced. It equals the tool's entry in
  // Photos_to_Unlock_tools.
  int announce_at;
  const char* announcement;
  // Page of the tool bar that the announcement turns to, from 0 to 2.
  int screen;
};

// Rows follow the order of Photos_to_Unlock_tools, so a threshold changed in the fixture must be
// changed here too. The number in a message is the threshold less the photos taken: at PhotoId 2
// the straightener shows 7 - 2 = 5 and the trimmer 4 - 2 = 2.
const ToolCase kTools[] = {
    {HCM::LockableTool::Razor, "shaving_btn", "Razer_Unlocked", "Razer_UnlockedUsed",
     &HCM::Razer_Btn_items, &HCM::Razer_Btn_Lock, &HCM::HandRazertut,
     "Capture & Save -1 Pictures to Unlock Razor", 0, 1, "Razor is Unlocked", 1},
    {HCM::LockableTool::Curler, "TwistedHairs_Btn", "Curler_Unlocked", "Curler_UnlockedUsed",
     &HCM::curler_Btn_items, &HCM::curler_Btn_Lock, &HCM::HandCurlertut,
     "Capture & Save 1 Pictures to Unlock Hair Curler", 2, 3, "Curler is Unlocked", 2},
    {HCM::LockableTool::Trimmer, "machine_Btn", "Machine_Unlocked", "Machine_UnlockedUsed",
     &HCM::Machine_Btn_items, &HCM::Machine_Btn_Lock, &HCM::HandMachinetut,
     "Capture & Save 2 Pictures to Unlock Trimmer", 3, 4, "Trimmer is Unlocked", 1},
    {HCM::LockableTool::HairDryer, "dryerController_Btn", "HairDryer_Unlocked",
     "HairDryer_UnlockedUsed", &HCM::HairDryer_Btn_items, &HCM::HairDryer_Btn_Lock,
     &HCM::HandHairDryertut, "Capture & Save 3 Pictures to Unlock Hair Dryer", 4, 5,
     "Hair Dryer is Unlocked", 0},
    {HCM::LockableTool::Straightener, "StraightHairs_Btn", "Straightner_Unlocked",
     "Straightner_UnlockedUsed", &HCM::Straigtner_Btn_items, &HCM::Straigtner_Btn_Lock,
     &HCM::HandStarightnertut, "Capture & Save 5 Pictures to Unlock Hair Straightener", 6, 7,
     "Hair Straightener is Unlocked", 2},
};

// Members are built in this order and destroyed in reverse. The sandbox is given dir, and the
// world holds a raw pointer to prefs, so dir and prefs must be declared before their users and
// outlive them.
struct LocksTest : ::testing::Test {
  harness::GameStatics statics;
  harness::TempDir dir{"locks_test"};
  harness::Sandbox sandbox{R"({"internet": true, "analytics.primary.latency_ms": 0})", dir};
  // The store belongs to the fixture and not to a controller, so what one visit writes is still
  // there for the next visit of the same test.
  std::unique_ptr<Store> prefs = Store::open_in_memory();
  std::unique_ptr<World> world;
  GameManager* gm = nullptr;
  ToolsSoundsManager* sounds = nullptr;
  HCM* hcm = nullptr;
  GameObject* canvas = nullptr;

  // The class registrations and the content folder come before the world that is built on them,
  // and the canvas before make_controller(), which hangs its interface objects on it.
  void SetUp() override {
    salon::register_game_classes();
    register_ui_classes();
    fs::create_directories(dir / "content" / "scenes");
    services::game_analytics().initialize();
    world = harness::make_world<UiSystem>(dir / "content", prefs.get());
    canvas = world->create("Canvas");
    canvas->add_component<Canvas>();
    make_game_manager();
    make_sounds();
  }

  void run(double seconds) { harness::run(*world, seconds); }
  // Objects start hidden unless asked otherwise, so a test that finds a hand or dialogue active
  // knows that the code under test showed it.
  GameObject* child(GameObject* parent, const std::string& name, bool active = false) {
    GameObject* o = world->create(name, parent);
    o->set_active(active);
    return o;
  }
  Handle<Text> text(GameObject* parent, const std::string& name) {
    return child(parent, name, true)->add_component<Text>();
  }

  // The root stays inactive while its fields are filled, so the manager becomes active with its
  // references, thresholds and pictures already in place. make_sounds() and make_controller()
  // follow the same pattern.
  void make_game_manager() {
    GameObject* root = world->create("GameManager");
    root->set_active(false);
    gm = root->add_component<GameManager>();
    gm->Locked_dialogue = child(root, "Locked", true);
    gm->UnLocked_dialogue = child(root, "Unlocked");
    gm->No_internet_dialogue = child(root, "NoInternet");
    gm->Locked_dialogue_texts = text(root, "LockedText");
    gm->Unlocked_dialogue_texts = text(root, "UnlockedText");
    // Photo thresholds in the row order of kTools: razor 1, curler 3, trimmer 4, dryer 5,
    // straightener 7.
    gm->Photos_to_Unlock_tools = {1, 3, 4, 5, 7};
    // Ten pictures cover the indices the tools use (0, 2, 3, 4 and 6) and leave spare ones, such
    // as 9, to play a leftover from another announcement.
    for (int i = 0; i < 10; ++i) {
      gm->things_locked_Dialogue.emplace_back(child(root, "Locked" + std::to_string(i)));
      gm->things_Unlocked_Dialogue.emplace_back(child(root, "Unlocked" + std::to_string(i)));
    }
    gm->EventSrt = "SLN";
    root->set_active(true);
  }

  void make_sounds() {
    GameObject* root = world->create("Sounds");
    root->set_active(false);
    sounds = root->add_component<ToolsSoundsManager>();
    sounds->OneShot = child(root, "OneShot", true)->add_component<AudioSource>();
    sounds->ButtonClickAudioSource = child(root, "Click", true)->add_component<AudioSource>();
    sounds->RegisterOneShot = child(root, "Register", true)->add_component<AudioSource>();
    // Three separate clip objects, because the tests tell which sound was chosen by comparing clip
    // pointers.
    sounds->lockedSelection = silent_clip("lockedSelection");
    sounds->ToolPickUp = silent_clip("ToolPickUp");
    sounds->indicator = silent_clip("indicator");
    root->set_active(true);
  }

  // A dye bottle on the canvas at a reference-pixel place, with its picture as first child.
  Button* bottle(GameObject* parent, const std::string& name, Vec2 at) {
    GameObject* b = world->create(name, parent);
    auto* rt = b->add_component<RectTransform>();
    // With both anchors on one point, anchored_position is a plain offset from the parent's
    // corner. The shuffle test relies on this when it compares places.
    rt->anchor_min = rt->anchor_max = {0, 0};
    rt->anchored_position = at;
    rt->size_delta = {80, 160};
    // The picture has to be the first child, since bottle_tint() reads the colour from
    // children()[0].
    GameObject* pic = world->create("Picture", b);
    pic->add_component<RectTransform>();
    pic->add_component<UiImage>();
    return b->add_component<Button>();
  }

  // A hair scene controller with everything the locks and the dye bar touch. Its start step (the
  // visit's lock display and bottle recording) runs at the next frame.
  HCM* make_controller(int strands = 3) {
    GameObject* root = world->create("HairControllManager");
    root->set_active(false);
    hcm = root->add_component<HCM>();
    GameObject* hairs = child(root, "Hairs", true);
    // The number of strands matters for baldness: the head counts as bald when disableHairsNumber
    // reaches it.
    for (int i = 0; i < strands; ++i) child(hairs, "Strand" + std::to_string(i), true);
    hcm->Hairsparents = hairs;
    for (const ToolCase& t : kTools) {
      // Two items carry a Grayscale and a third one below has none, so the lock display must cope
      // with a tool item that cannot be greyed.
      for (int i = 0; i < 2; ++i) {
        GameObject* item = child(canvas, "Item", true);
        item->add_component<RectTransform>();
        item->add_component<UiImage>();
        // Items begin grey and padlocks visible. An unlocked tool therefore passes only if the
        // start of the visit actively clears both.
        item->add_component<Grayscale>()->set_on(true);
        (hcm->*(t.items)).emplace_back(item);
      }
      (hcm->*(t.items)).emplace_back(child(canvas, "PlainItem", true));
      hcm->*(t.padlock) = child(canvas, "Padlock", true);
      hcm->*(t.hand) = child(root, "Hand");
    }
    hcm->handTutorial = child(root, "handTutorial");
    hcm->HandHairGrowtut = child(root, "HandHairGrowtut");
    hcm->ShampooBtnHand_tut = child(root, "ShampooBtnHand_tut");
    GameObject* bar = child(canvas, "ToolBar", true);
    bar->add_component<RectTransform>()->size_delta = {1080, 300};
    auto* snap = bar->add_component<ScrollSnap>();
    GameObject* content = child(bar, "Content", true);
    snap->content = content->add_component<RectTransform>();
    // Three pages, because the tools in kTools are spread over screens 0, 1 and 2.
    for (int i = 0; i < 3; ++i) child(content, "Page" + std::to_string(i), true);
    hcm->pagemanager = snap;
    GameObject* dyes = child(canvas, "Dyes", true);
    dyes->add_component<RectTransform>()->anchor_max = {1, 1};
    for (int n = 0; n < HCM::kDyeCount; ++n) {
      // Offsets run from 60 for bottle 0 to 60 + 70 * 12 = 900 for bottle 12. They are all
      // different and rising, so a place identifies a bottle and the scene order is already
      // sorted.
      Button* b = bottle(dyes, "Dye" + std::to_string(n), {float(60 + 70 * n), 1700});
      // The full list and the badges share the index n, while the same buttons are also split into
      // groups of seven (0 to 6) and six (7 to 12) for shuffling.
      hcm->HairColourBtns.emplace_back(b);
      (n < 7 ? hcm->HairColourBtns_01_Demo : hcm->HairColourBtns_02_Demo).emplace_back(b);
      GameObject* badge = child(canvas, "Badge" + std::to_string(n), true);
      hcm->HairColourBtns_Rewarded.emplace_back(badge->add_component<Button>());
    }
    // One recorded place per bottle, so these sizes must match the split into seven and six above.
    hcm->HairColourBtns_Positions_01.resize(7);
    hcm->HairColourBtns_Positions_02.resize(6);
    root->set_active(true);
    return hcm;
  }

  // Ends the visit: the controller and the scene's interface go at the end of the frame.
  void leave_visit() {
    // Destruction takes effect with the frame, so the step below is needed before a new controller
    // is made. The store, game manager and sounds stay, as they would between two scenes.
    world->destroy(&hcm->game_object());
    // Loops over a copy of the child list, so destroying a child cannot disturb the iteration.
    for (GameObject* c : std::vector<GameObject*>(canvas->children())) world->destroy(c);
    world->step();
    hcm = nullptr;
  }

  // Feeds a press and makes it current without stepping the world. The press-down then stays in
  // force for the calls that follow, so one press can serve several direct handler calls in a
  // test.
  void pointer_goes_down() {
    world->input().feed_pointer({10, 10}, true);
    world->input().begin_frame();
  }
  void pointer_goes_up() {
    world->input().feed_pointer({10, 10}, false);
    world->input().begin_frame();
    world->input().begin_frame();
  }

  // Indices of the active entries, with empty ones skipped. Comparing the whole list proves both
  // that the right picture is shown and that no other one is.
  std::vector<int> shown(const std::vector<HCM::Obj>& objs) {
    std::vector<int> out;
    for (std::size_t i = 0; i < objs.size(); ++i)
      if (objs[i] && objs[i]->active_self()) out.push_back(int(i));
    return out;
  }
  std::string toast() { return world->subsystem<UiSystem>()->current_toast(); }
  Color bottle_tint(int n) {
    return hcm->HairColourBtns[n]->game_object().children()[0]->get_component<UiImage>()->color;
  }
  bool badge_shown(int n) { return hcm->HairColourBtns_Rewarded[n]->game_object().active_self(); }
};

}  // namespace

TEST_F(LocksTest, VisitStartShowsToolLocksFromTheStoreAndOnlyUnlockedDyes) {
  // A fresh install: every lockable tool is locked, only the five free dyes are usable.
  make_controller();
  world->step();
  for (const ToolCase& t : kTools) {
    EXPECT_TRUE((hcm->*(t.padlock))->active_self()) << t.unlock_key;
    EXPECT_TRUE((hcm->*(t.items))[0]->get_component<Grayscale>()->on) << t.unlock_key;
  }
  // Zero-based button indices. The store keys count from one, so these are HairColor1, 4, 7, 8 and
  // 11.
  const std::set<int> free_dyes = {0, 3, 6, 7, 10};
  for (int n = 0; n < HCM::kDyeCount; ++n) {
    bool open = free_dyes.count(n) > 0;
    EXPECT_EQ(hcm->HairColourBtns[n]->interactable, open) << n;
    EXPECT_FLOAT_EQ(bottle_tint(n).r, open ? 1.0f : 0.75f) << n;
    EXPECT_FLOAT_EQ(bottle_tint(n).a, 1.0f) << n;
    EXPECT_EQ(badge_shown(n), !open) << n;
  }

  // Two tools unlocked by photos and one dye by a video show unlocked on the next visit only.
  prefs->set_int("Razer_Unlocked", 1);
  prefs->set_int("Straightner_Unlocked", 1);
  // The key is one-based, so HairColor9 opens button 8. Button 9 is checked further down to catch
  // a slip by one.
  prefs->set_int("HairColor9", 1);
  EXPECT_TRUE(hcm->Razer_Btn_Lock->active_self()) << "locks are drawn once per visit";
  leave_visit();
  make_controller();
  world->step();
  for (const ToolCase& t : kTools) {
    bool open = t.tool == HCM::LockableTool::Razor || t.tool == HCM::LockableTool::Straightener;
    EXPECT_EQ((hcm->*(t.padlock))->active_self(), !open) << t.unlock_key;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ((hcm->*(t.items))[i]->get_component<Grayscale>()->on, !open) << t.unlock_key;
    // The switch on the component must also have reached the image that is drawn.
    EXPECT_EQ((hcm->*(t.items))[0]->get_component<UiImage>()->greyscale, !open);
  }
  EXPECT_TRUE(hcm->HairColourBtns[8]->interactable);
  EXPECT_FALSE(badge_shown(8));
  EXPECT_FALSE(hcm->HairColourBtns[9]->interactable);
}

TEST_F(LocksTest, LockedToolExplainsHowManyPhotosAreMissingAndChoosesNothing) {
  make_controller();
  world->step();
  prefs->set_int("PhotoId", 2);
  for (const ToolCase& t : kTools) {
    SCOPED_TRACE(t.unlock_key);
    // Hides the picture of the previous tool, since the check below expects exactly one to be
    // visible.
    for (auto& o : gm->things_locked_Dialogue) o->set_active(false);
    // Puts a tool in hand first, so that None afterwards is a real change and not the starting
    // value.
    hcm->selectedcontroller = HCM::Controller::brushing;
    sounds->OneShot->clip = nullptr;
    // The vibration log keeps growing over the loop, so one new entry is checked against the
    // length before the call.
    std::size_t buzzes = device::vibrations().size();

    // The handler answers whether or not the pointer went down in this frame.
    ASSERT_TRUE(call_method(*hcm, t.handler));
    EXPECT_EQ(gm->Locked_dialogue_texts->text, t.message_at_photo_2);
    EXPECT_EQ(shown(gm->things_locked_Dialogue), std::vector<int>{t.locked_picture});
    EXPECT_EQ(sounds->OneShot->clip, sounds->lockedSelection);
    EXPECT_EQ(toast(), "Item will unlock level wise");
    ASSERT_EQ(device::vibrations().size(), buzzes + 1);
    EXPECT_EQ(device::vibrations().back(), 70);
    EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::None);
  }
  // A fresh install: the straightener needs all seven photos.
  prefs->set_int("PhotoId", 0);
  // With no photos taken the message shows the full threshold, 7 - 0 = 7. This call is made during
  // a real press-down, to show that a press does not get past the lock either.
  pointer_goes_down();
  hcm->StraightHairs_Btn();
  EXPECT_EQ(gm->Locked_dialogue_texts->text,
            "Capture & Save 7 Pictures to Unlock Hair Straightener");
  EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::None);
  EXPECT_EQ(hcm->UserSelectedShape, HCM::selectedHairShape::None);
}

TEST_F(LocksTest, LockedToolWithoutGameManagerStillAnswersThePlayer) {
  make_controller();
  world->step();
  // The manager is gone after the next step, and the fixture's gm must not be used from there on.
  // The toast and the vibration come without it; the dialogue is the part that needs it.
  world->destroy(&gm->game_object());
  world->step();
  ASSERT_EQ(GameManager::_instance, nullptr);
  std::size_t buzzes = device::vibrations().size();
  hcm->locked_tool_response(HCM::LockableTool::Curler);
  EXPECT_EQ(toast(), "Item will unlock level wise");
  EXPECT_EQ(device::vibrations().size(), buzzes + 1);
}

// The store carries over between passes, so tools from earlier rows are already unlocked and
// announced. The exact photo count then picks the one tool that is due.
TEST_F(LocksTest, NewlyUnlockedToolIsAnnouncedOnceTwoSecondsIntoTheVisit) {
  for (const ToolCase& t : kTools) {
    SCOPED_TRACE(t.announcement);
    prefs->set_int("PhotoId", t.announce_at);
    prefs->set_int(t.unlock_key, 1);
    make_controller();
    world->step();
    gm->things_Unlocked_Dialogue[9]->set_active(true);  // left over from another announcement
    // Starts on a page other than the target, 2 for a tool on page 0 and 0 for the rest, so the
    // page check proves that the announcement turned the bar.
    hcm->pagemanager->GoToScreen(t.screen == 0 ? 2 : 0);
    engine::start_routine(*gm, hcm->AnimationSittingDelay());
    // 1.9 s and then 1.9 + 0.2 = 2.1 s bracket the two-second delay from both sides.
    run(1.9);
    EXPECT_FALSE(gm->UnLocked_dialogue->active_self());
    run(0.2);
    EXPECT_TRUE(gm->UnLocked_dialogue->active_self());
    EXPECT_EQ(gm->Unlocked_dialogue_texts->text, t.announcement);
    EXPECT_EQ(shown(gm->things_Unlocked_Dialogue), std::vector<int>{t.locked_picture});
    EXPECT_EQ(hcm->pagemanager->current_screen(), t.screen);
    EXPECT_TRUE((hcm->*(t.hand))->active_self());
    EXPECT_EQ(prefs->get_int(t.announced_key), 1);

    // The next visit at the same count says nothing.
    gm->Unlocked_dialogue_disable();
    leave_visit();
    make_controller();
    world->step();
    // Called directly, without the delay, so the announced key is the one thing left that can keep
    // it quiet.
    hcm->SetUnlockDialogue();
    EXPECT_FALSE(gm->UnLocked_dialogue->active_self());
    EXPECT_FALSE((hcm->*(t.hand))->active_self());
    leave_visit();
  }
}

TEST_F(LocksTest, NoAnnouncementWithoutItsCountOrItsUnlock) {
  struct Case {
    int photos;
    const char* unlocked;  // the one unlock key written
  } cases[] = {{2, "Razer_Unlocked"},
               {6, "Straightner_Unlocked"},
               {8, "Straightner_Unlocked"},
               {3, "Razer_Unlocked"},    // count of the curler, which is still locked
               {4, "Curler_Unlocked"}};  // likewise the trimmer
  make_controller();
  world->step();
  for (const Case& c : cases) {
    // Clears the keys of the previous row, because the store lasts for the whole test.
    for (const ToolCase& t : kTools) prefs->set_int(t.unlock_key, 0);
    prefs->set_int("PhotoId", c.photos);
    prefs->set_int(c.unlocked, 1);
    hcm->SetUnlockDialogue();
    EXPECT_FALSE(gm->UnLocked_dialogue->active_self()) << c.photos;
    // The key must stay 0 when nothing was shown. If it were set here, the real announcement would
    // be lost later.
    for (const ToolCase& t : kTools) EXPECT_EQ(prefs->get_int(t.announced_key), 0) << c.photos;
  }
}

TEST_F(LocksTest, DyeButtonChoosesTogglesAndSwitches) {
  make_controller();
  world->step();
  // Shown beforehand, so the test can tell a call that was ignored, which leaves the hand alone,
  // from one that was accepted, which hides it.
  hcm->ShampooBtnHand_tut->set_active(true);

  hcm->hairColour(4);
  EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::None) << "acts only on the press-down";
  EXPECT_TRUE(hcm->ShampooBtnHand_tut->active_self());

  // No frame passes after this, so each hairColour() call below still sees the press-down.
  pointer_goes_down();
  // The very first press of a visit chooses, even the dye whose value the field starts with.
  hcm->hairColour(0);
  EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::HairColours);
  EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::darkbrown);
  EXPECT_FALSE(hcm->ShampooBtnHand_tut->active_self());
  EXPECT_TRUE(hcm->handTutorial->active_self()) << "dye tutorial not done yet";
  EXPECT_EQ(sounds->ButtonClickAudioSource->clip, sounds->ToolPickUp);

  hcm->hairColour(4);
  EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::Yellow) << "switches directly";
  hcm->hairColour(5);
  EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::Skyblue);
  hcm->hairColour(5);
  EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::None) << "the chosen dye again deselects";
  EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::None);
  EXPECT_FALSE(hcm->handTutorial->active_self());

  prefs->set_int("HairColour_tut", 1);
  hcm->hairColour(5);
  EXPECT_FALSE(hcm->handTutorial->active_self()) << "tutorial done";

  // Out of range: the click and the reset happen, the chosen dye stays.
  for (int n : {-1, 13}) {
    sounds->ButtonClickAudioSource->clip = nullptr;
    hcm->hairColour(n);
    EXPECT_EQ(sounds->ButtonClickAudioSource->clip, sounds->ToolPickUp) << n;
    EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::Skyblue) << n;
  }
}

TEST_F(LocksTest, EveryDyeSetsItsColourAndReportsItsOwnEventNames) {
  using SC = HCM::selectedcolour;
  // The two analytics services get their own event name for a dye. Most pairs are equal but four
  // differ, so both spellings are listed and must be kept exactly.
  struct Case {
    SC colour;
    const char* primary;
    const char* design;
  } dyes[] = {
      {SC::darkbrown, "SLN__DarkBrownColour", "SLN__DarkBrownColour"},
      {SC::lightbrown, "SLN__lightbrownColour", "SLN__lightbrownColour"},
      {SC::Grey, "SLN__GreyColour", "SLN__GreyColour"},
      {SC::UncleHair, "SLN__UncleHairColour", "SLN__UncleHairColour"},
      {SC::Yellow, "SLN__YellowColour", "SLN__YellowColour"},
      {SC::Skyblue, "SLN__SkyblueColour", "SLN__SkyblueColour"},
      {SC::YellowBrown, "SLN_YellowBrownClr", "SLN__YellowBrownClr"},
      {SC::BluePurple, "SLN__BluePurpleClr", "SLN__BluePurpleClrr"},
      {SC::GreenYellowBrown, "SLN__GrnYelowBrownClr", "SLN__GrnYelowBrownClr"},
      {SC::lightpurpleblue, "SLN_lightpurplbluClr", "SLN__lightpurplbluClr"},
      {SC::pinkblue, "SLN__pinkColour", "SLN__pinkColour"},
      {SC::redyellow, "SLN__redyellowColour", "SLN__redyellowColour"},
      {SC::yelloworange, "SLN_yelloworangeClr", "SLN__yelloworangeClr"},
  };
  // Both analytics services take events.
  world->create("Reporter")->add_component<FirebaseInitialize>();
  // A static flag, which outlives the world, so it is set back when the test ends.
  FirebaseManager::hasInitialized = true;
  services::primary_analytics().set_collection_enabled(true);
  make_controller();
  world->step();  // the test world has no scene name, so the events read "SLN_" + "" + suffix
  for (int n = 0; n < HCM::kDyeCount; ++n) {
    SCOPED_TRACE(n);
    const Case& d = dyes[n];
    std::size_t primary_before = services::events().count(d.primary);
    std::size_t design_before = services::events().count(d.design);
    // Equal names land on one counter, which then rises by two. With different names, such as
    // SLN_YellowBrownClr and SLN__YellowBrownClr, each counter rises by one.
    std::size_t same = std::strcmp(d.primary, d.design) == 0 ? 1 : 0;
    hcm->hairColourAutoAfterRewardedAd(n);
    EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::HairColours);
    EXPECT_EQ(hcm->UserSelectedColour, d.colour);
    EXPECT_EQ(services::events().count(d.primary), primary_before + 1 + same);
    EXPECT_EQ(services::events().count(d.design), design_before + 1 + same);
  }
  FirebaseManager::hasInitialized = false;
}

TEST_F(LocksTest, DyeOnBaldHeadPointsAtTheGrowSpray) {
  make_controller(2);
  world->step();
  // Two strands and two of them disabled: the head is bald, so a dye has nothing to work on and
  // the choice is refused with a hint.
  hcm->disableHairsNumber = 2;
  pointer_goes_down();
  hcm->hairColour(3);
  EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::None);
  EXPECT_TRUE(hcm->HandHairGrowtut->active_self());
  EXPECT_EQ(hcm->pagemanager->current_screen(), 1);
  EXPECT_EQ(sounds->RegisterOneShot->clip, sounds->indicator);
}

TEST_F(LocksTest, RewardedDyeIsUnlockedAndChosenWhenTheVideoPays) {
  FakeAds* ads = world->create("Ads")->add_component<FakeAds>();
  AdsManager::Instance = ads;
  make_controller();
  world->step();
  ASSERT_FALSE(hcm->HairColourBtns[4]->interactable);
  ASSERT_TRUE(badge_shown(4));

  // The key is one-based: HairColor5 belongs to button 4, and the manager keeps the 5 in ii.
  hcm->Show_Rewarded_Video_Hairs("HairColor5");
  EXPECT_EQ(prefs->get_string("HairColor_Name"), "HairColor5");
  EXPECT_EQ(gm->AddCallingIndux, 0);
  // The request must have reached the ad service, or on_reward would be empty and calling it below
  // would throw.
  ASSERT_EQ(ads->rewarded, 1);
  EXPECT_EQ(prefs->get_int("HairColor5"), 0) << "nothing before the reward";

  ads->on_reward();
  EXPECT_EQ(prefs->get_int("HairColor5"), 1);
  EXPECT_EQ(prefs->get_int("RewardReceived"), 1);
  EXPECT_EQ(gm->ii, 5);
  EXPECT_TRUE(hcm->HairColourBtns[4]->interactable);
  EXPECT_FLOAT_EQ(bottle_tint(4).g, 1.0f);
  EXPECT_FALSE(badge_shown(4));
  EXPECT_EQ(hcm->selectedcontroller, HCM::Controller::HairColours) << "no press-down needed";
  EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::Yellow);
  EXPECT_TRUE(hcm->HairColourBtns[9]->interactable == false) << "other locked dyes stay locked";

  // A name that is no dye writes nothing, and the last rewarded dye is chosen again.
  hcm->NothingSelected_btn();
  // Simulates a stored name that is not a dye key. The claim must not write 1 under it, as that
  // would unlock the razor.
  prefs->set_string("HairColor_Name", "Razer_Unlocked");
  gm->AddCallingIndux = 0;
  gm->ClaiRewardCallerFun();
  EXPECT_EQ(prefs->get_int("Razer_Unlocked"), 0);
  // ii still holds the last valid dye, and that is why Yellow comes back into the hand.
  EXPECT_EQ(gm->ii, 5);
  EXPECT_EQ(hcm->UserSelectedColour, HCM::selectedcolour::Yellow);

  // No internet: the notice replaces the video.
  services::config().set("internet", "false");
  hcm->Show_Rewarded_Video();
  EXPECT_TRUE(gm->No_internet_dialogue->active_self());
  EXPECT_EQ(ads->rewarded, 1);
}

TEST_F(LocksTest, TopBarVideoOffersTheFirstLockedDyeAndNothingOnceAllAreOpen) {
  FakeAds* ads = world->create("Ads")->add_component<FakeAds>();
  AdsManager::Instance = ads;
  make_controller();
  world->step();
  // Leaves an old request in the store, so the offer has to be worked out from the locks and not
  // taken from this name.
  prefs->set_string("HairColor_Name", "HairColor9");
  prefs->set_int("HairColor9", 1);  // asked for and granted before: no longer on offer

  hcm->Offer_Locked_Dye();
  // HairColor1 is free from the start, so the first locked dye in key order is 2, which is index 1
  // in the dye table.
  EXPECT_EQ(prefs->get_string("HairColor_Name"), "HairColor2") << "the scene opens 1, 4, 7, 8, 11";
  ASSERT_EQ(ads->rewarded, 1);
  ads->on_reward();
  EXPECT_EQ(prefs->get_int("HairColor2"), 1);
  EXPECT_EQ(hcm->UserSelectedColour, salon::tools::dyes()[1].colour) << "and put in hand";

  for (int n = 1; n <= HCM::kDyeCount; ++n) prefs->set_int("HairColor" + std::to_string(n), 1);
  hcm->Offer_Locked_Dye();
  EXPECT_EQ(ads->rewarded, 1) << "no video for nothing";
}

// No controller is made here, so the claim has no dye bar to work on: the reward is noted as
// received, yet the dye key stays 0.
TEST_F(LocksTest, DyeRewardOutsideTheSalonUnlocksNothing) {
  prefs->set_string("HairColor_Name", "HairColor2");
  gm->AddCallingIndux = 0;
  gm->ClaiRewardCallerFun();
  EXPECT_EQ(prefs->get_int("HairColor2"), 0);
  EXPECT_EQ(prefs->get_int("RewardReceived"), 1);
}

TEST_F(LocksTest, BottlesKeepSceneOrderOnFirstVisitAndShuffleWithinTheirGroupAfter) {
  auto places = [&](const std::vector<Handle<Button>>& group) {
    std::vector<std::pair<float, float>> out;
    // Every bottle of the fixture has the same anchors, so its place on the bar is its offset.
    for (auto& b : group) {
      Vec2 p = b->get_component<RectTransform>()->anchored_position;
      out.push_back({p.x, p.y});
    }
    return out;
  };
  make_controller();
  // Read before the first frame, so these are the places set by the fixture and the reference for
  // all later comparisons.
  auto first = places(hcm->HairColourBtns_01_Demo);
  auto second = places(hcm->HairColourBtns_02_Demo);
  run(1.0);
  EXPECT_EQ(places(hcm->HairColourBtns_01_Demo), first) << "the first visit keeps scene order";
  EXPECT_EQ(places(hcm->HairColourBtns_02_Demo), second);
  EXPECT_EQ(prefs->get_int("StartShufflingColorBottles"), 1);

  // A shuffle may deal the same order again, so a change is required once over five visits and not
  // on each of them.
  bool moved = false;
  for (int visit = 0; visit < 5; ++visit) {
    leave_visit();
    make_controller();
    run(0.4);
    ASSERT_EQ(places(hcm->HairColourBtns_01_Demo), first) << "not before 0.5 s";
    // The player swipes the bar before the shuffle: the bottles stay on it.
    hcm->HairColourBtns[0]
        ->game_object()
        .parent()
        ->get_component<RectTransform>()
        ->anchored_position.x -= 300;
    // Brings the visit to 0.4 + 0.2 = 0.6 s, just past the shuffle at 0.5 s.
    run(0.2);
    auto now1 = places(hcm->HairColourBtns_01_Demo);
    auto now2 = places(hcm->HairColourBtns_02_Demo);
    moved = moved || now1 != first || now2 != second;
    // The same places, dealt out within each group; every bottle keeps its own dye.
    std::sort(now1.begin(), now1.end());
    std::sort(now2.begin(), now2.end());
    EXPECT_EQ(now1, first);
    EXPECT_EQ(now2, second);
    // The shuffle moves buttons but must not reorder the lists, because an index in HairColourBtns
    // stands for a dye.
    EXPECT_EQ(hcm->HairColourBtns[3], hcm->HairColourBtns_01_Demo[3]);
  }
  EXPECT_TRUE(moved);
}

TEST_F(LocksTest, OneShuffleCanGiveEveryOrderOfSevenBottles) {
  make_controller();
  world->step();
  // Bottles outside the interface move by their world positions.
  std::vector<Handle<Button>> group;
  std::vector<Vec3> recorded;
  for (int i = 0; i < 7; ++i) {
    GameObject* o = world->create("WorldBottle");
    // The x coordinate is the index of the place, so a bottle's position can be rounded straight
    // back to a place number.
    o->transform.local_position = {float(i), 0, 0};
    group.emplace_back(o->add_component<Button>());
    recorded.push_back(HCM::bottle_place(group.back()));
  }
  hcm->HairColourBtns_01_Demo = group;
  hcm->HairColourBtns_Positions_01 = recorded;
  std::set<std::vector<int>> orders;
  std::vector<int> at_first_place(7, 0);
  // Seven bottles have 7! = 5040 orders, so 60000 draws give each about 12 chances on average.
  const int draws = 60000;
  for (int d = 0; d < draws; ++d) {
    hcm->ShuffleButtonPositions_01();
    std::vector<int> order;
    for (auto& b : group) order.push_back(int(std::lround(b->transform().position().x)));
    orders.insert(order);
    // order[0] is the place where bottle 0 landed, so this counts how often that bottle got each
    // of the seven places.
    at_first_place[order[0]]++;
  }
  EXPECT_EQ(orders.size(), 5040u);
  for (int i = 0; i < 7; ++i) {
    // An even deal gives 60000 / 7 = 8571 per place. The limits of ten percent are about 7714 and
    // 9428, which a biased shuffle would overstep.
    EXPECT_GT(at_first_place[i], draws / 7 * 0.9) << i;
    EXPECT_LT(at_first_place[i], draws / 7 * 1.1) << i;
  }
}
