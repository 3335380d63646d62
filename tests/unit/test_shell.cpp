// The game shell: first-run store values, scene changes, dialogs, rewards, rate prompt,
// the selection screen and the gameplay reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ads/AdsManager.h"
#include "ads/FirebaseManager.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "analytics/GameEvents.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/service_config.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "shell/GameManager.h"
#include "shell/SceneSelection.h"
#include "shell/SelectChar.h"
#include "shell/register.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct FakeAds : AdsManager {
  bool inter = false, fixed = false;
  int interstitials = 0, mrecs = 0, mrec_hides = 0, banners = 0, rewarded = 0;
  // Each show request overwrites the previous callback, so only the latest can be fired. Both
  // start empty, and calling an empty std::function throws, so check that the request was made
  // first.
  std::function<void()> on_close, on_reward;
  bool HasInterstitial() override { return inter; }
  bool HasInterstitialFixed() override { return fixed; }
  void ShowInterstitials(std::function<void()> cb, const std::string&) override {
    interstitials++;
    on_close = std::move(cb);
  }
  void ShowRewarded(std::function<void()> cb, const std::string&) override {
    rewarded++;
    on_reward = std::move(cb);
  }
  void ShowBanner() override { banners++; }
  void ShowMREC() override { mrecs++; }
  void HideMREC() override { mrec_hides++; }
};

// Every test gets its own temp folder, in-memory store, sandboxed services and world. Nothing
// moves unless a test steps the world, so delays are measured in simulated time.
struct ShellTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<Store> prefs;
  std::unique_ptr<World> world;

  void SetUp() override {
    salon::register_game_classes();
    register_ui_classes();
    // The process id and test name keep parallel runs in separate folders; the remove_all below
    // clears leftovers should a process id come round again.
    dir = fs::temp_directory_path() /
          ("shell_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "content" / "scenes");
    std::string err;
    auto cfg =
        services::Config::parse(R"({"internet": true, "analytics.primary.latency_ms": 0})", &err);
    services::install_sandbox(*cfg, dir);
    prefs = Store::open_in_memory();
    WorldOptions o;
    o.content_dir = dir / "content";
    world = std::make_unique<World>(o);
    // The world gets a raw pointer while the fixture keeps ownership, so the store has to outlive
    // the world.
    world->set_store(prefs.get());
    world->add_subsystem(std::make_unique<UiSystem>(*world));
    // This flag is static and would otherwise carry over from an earlier test in the same process.
    FirebaseManager::hasInitialized = false;
  }
  void TearDown() override {
    // The world goes first, while the store and the sandbox its objects may use still exist. The
    // ad instance is a component owned by that world, so the static pointer is cleared next rather
    // than left dangling.
    world.reset();
    AdsManager::Instance = nullptr;
    services::uninstall_sandbox();
    fs::remove_all(dir);
  }
  void scene(const std::string& name) {
    // Writes the smallest useful scene: for "Next" the file holds one object called "InNext". The
    // stream is a temporary, so the file is flushed and closed by the end of the statement and can
    // be loaded right away.
    std::ofstream(dir / "content" / "scenes" / (name + ".json"))
        << R"({"objects": [{"name": "In)" << name << R"("}]})";
  }
  void run(double seconds) {
    // Steps until the requested simulated time is covered. The 1e-9 margin stops rounding in the
    // repeated addition from causing one step too many: with a step of 0.02, run(0.1) should make
    // five steps, even if the sum ends a hair below 0.1.
    for (double t = 0; t < seconds - 1e-9; t += world->options().fixed_dt) world->step();
  }
  GameObject* child(GameObject* parent, const std::string& name, bool active = false) {
    GameObject* o = world->create(name, parent);
    o->set_active(active);
    return o;
  }
  // A game manager with the dialogs the tests look at; fields are set before it wakes up.
  GameManager* make_game_manager() {
    GameObject* root = world->create("GameManager");
    // The root stays inactive while the fields are filled, because the manager uses them as soon
    // as it wakes.
    root->set_active(false);
    auto* gm = root->add_component<GameManager>();
    gm->Loading = child(root, "Loading");
    gm->ExitPanal = child(root, "ExitPanal");
    gm->RateUs_dialogue = child(root, "RateUs");
    gm->No_internet_dialogue = child(root, "NoInternet");
    gm->Settings_dialogue = child(root, "Settings");
    gm->LoadingScreen = child(root, "LoadingScreen");
    // Both halves of each on/off pair start active, so a test can see that waking up hides the
    // wrong one.
    gm->SoundOn = child(root, "SoundOn", true);
    gm->Sound_Off = child(root, "Sound_Off", true);
    gm->personlized_ads_On = child(root, "AdsOn", true);
    gm->personlized_ads_off = child(root, "AdsOff", true);
    gm->EventSrt = "SLN";
    // Activation wakes the manager inside this call, so store defaults and settings are already
    // applied when the function returns, without a world step.
    root->set_active(true);
    return gm;
  }
  FakeAds* make_ads() {
    auto* ads = world->create("Ads")->add_component<FakeAds>();
    // Set by hand so the shell finds the fake. Tests that skip make_ads run with no ad manager at
    // all.
    AdsManager::Instance = ads;
    return ads;
  }
};

}  // namespace

TEST_F(ShellTest, FirstRunWritesDefaultsOnceAndAppliesSettings) {
  GameManager* gm = make_game_manager();
  struct Key {
    const char* key;
    int value;
  } table[] = {{"InitialValue", 1},
               {"SoundOnOff", 1},
               {"PersonlizedAdsOnOff", 1},
               {"LastlockedScene", 1},
               {"PhotoId", 0},
               {"PrivacyPolicy", 0},
               {"IsRated", 0},
               {"Straightner_UnlockedUsed", 0},
               {"CurrentlyPlayingCharacterNumber", 0}};
  for (auto& k : table) {
    EXPECT_TRUE(prefs->has_key(k.key)) << k.key;
    EXPECT_EQ(prefs->get_int(k.key), k.value) << k.key;
  }
  EXPECT_FALSE(prefs->has_key("HairColor1")) << "dye and scene keys stay absent until written";
  EXPECT_FALSE(prefs->has_key("GirlHair"));
  EXPECT_FALSE(prefs->has_key("IsRateDialogueShownTime"));
  // The default passed here is 1, so this holds whether the key is absent or stored as 1.
  EXPECT_EQ(prefs->get_int("UMP_isPersonalized", 1), 1);
  EXPECT_TRUE(gm->SoundOn->active_self());
  EXPECT_FALSE(gm->Sound_Off->active_self());
  EXPECT_TRUE(gm->personlized_ads_On->active_self());
  EXPECT_FALSE(gm->personlized_ads_off->active_self());

  // A second launch keeps what was written since.
  prefs->set_int("PhotoId", 3);
  prefs->set_int("SoundOnOff", 0);
  prefs->set_int("PersonlizedAdsOnOff", 0);
  // The old manager must be really gone before the next is made, otherwise the new one would count
  // as a duplicate and remove itself. The step carries out the destruction.
  world->destroy(&gm->game_object());
  world->step();
  GameManager* again = make_game_manager();
  EXPECT_EQ(prefs->get_int("PhotoId"), 3);
  EXPECT_FALSE(again->SoundOn->active_self());
  EXPECT_TRUE(again->Sound_Off->active_self());
  EXPECT_TRUE(again->personlized_ads_off->active_self());
}

TEST_F(ShellTest, SecondGameManagerRemovesItself) {
  GameManager* first = make_game_manager();
  GameManager* second = make_game_manager();
  // A handle can be asked whether its object still lives; the raw pointer would dangle after the
  // step.
  Handle<GameObject> second_obj(&second->game_object());
  world->step();
  EXPECT_EQ(GameManager::_instance, first);
  EXPECT_FALSE(second_obj.alive());
  EXPECT_TRUE(first->game_object().persistent());
}

TEST_F(ShellTest, SceneChangeWithoutAdLoadsAfterDelayOnceAndClearsTheFlag) {
  scene("Next");
  GameManager* gm = make_game_manager();
  world->step();
  gm->SceneShiftFunc(3, 1.5f, "Next");
  // While a change is pending a second request is ignored. Had it been accepted, its 0.2 s delay
  // would have run out long before the check at 1.4 s.
  gm->SceneShiftFunc(3, 0.2f, "Other");
  EXPECT_TRUE(gm->sceneshift);
  run(1.4);
  EXPECT_EQ(world->scene_name(), "");
  // Brings the total to 1.6 s, just past the 1.5 s delay of the first request.
  run(0.2);
  EXPECT_EQ(world->scene_name(), "Next");
  EXPECT_FALSE(gm->sceneshift);
  EXPECT_FALSE(gm->Loading->active_self()) << "no loading panel without an interstitial";
}

TEST_F(ShellTest, SceneChangeWithAdShowsLoadingPanelThenLoads) {
  scene("Next");
  GameManager* gm = make_game_manager();
  FakeAds* ads = make_ads();
  ads->inter = true;
  world->step();
  gm->SceneShiftFunc(3, 0.2f, "Next");
  run(0.25);
  EXPECT_TRUE(gm->Loading->active_self());
  EXPECT_TRUE(gm->IsLoadingDisableAfterAdsOfInter);
  // Total 3.15 s and still no scene; the next run reaches 3.35 s and the scene is there. With an
  // interstitial ready, the load therefore comes about 3 s after the 0.2 s delay instead of
  // straight after it.
  run(2.9);
  EXPECT_EQ(world->scene_name(), "");
  run(0.2);
  EXPECT_EQ(world->scene_name(), "Next");
  EXPECT_FALSE(gm->Loading->active_self());
}

TEST_F(ShellTest, FailedSceneLoadReleasesThePendingChange) {
  GameManager* gm = make_game_manager();
  world->step();
  gm->SceneShiftFunc(3, 0.2f, "NoSuchScene");
  run(0.5);
  EXPECT_FALSE(gm->sceneshift) << "the next tap must be able to change scene";
  // The scene file is written only now, and the same manager must accept this second request,
  // which it would ignore if the failed load had left sceneshift set.
  scene("Next");
  gm->SceneShiftFunc(3, 0.2f, "Next");
  run(0.5);
  EXPECT_EQ(world->scene_name(), "Next");
}

TEST_F(ShellTest, PacingRoutineVariants) {
  GameManager* gm = make_game_manager();
  FakeAds* ads = make_ads();
  world->step();
  // No fixed interstitial while pakkaAdd is set: a rectangle ad and the request completes at once.
  gm->pakkaAdd = true;
  gm->ShowInterStatialAds(0, "x", nullptr, 0);
  EXPECT_EQ(ads->mrecs, 1);
  EXPECT_TRUE(gm->CalledOnlyOnce);
  EXPECT_FALSE(gm->pakkaAdd);
  // Cover-screen variant: cover, 1 s, ad, 0.5 s, cover hidden, 1 s, completion.
  ads->inter = true;
  gm->ShowInterStatialAds(0, "x", nullptr, 0);
  EXPECT_TRUE(gm->LoadingScreen->active_self());
  // Each run ends 0.05 s after the expected moment: the ad at 1 s, the cover gone at 1.5 s,
  // completion at 2.5 s. CalledOnlyOnce was true from the first request, so seeing it false in
  // between shows that a new request resets it.
  run(1.05);
  EXPECT_EQ(ads->interstitials, 1);
  run(0.5);
  EXPECT_FALSE(gm->LoadingScreen->active_self());
  EXPECT_FALSE(gm->CalledOnlyOnce);
  run(1.0);
  EXPECT_TRUE(gm->CalledOnlyOnce);
  // The ad's close callback completes the request first; the routine's own end does nothing more.
  gm->pakkaAdd = true;
  ads->fixed = true;
  // With 1 as first argument the ad is requested within the call itself, so no time has to pass
  // before the count is checked.
  gm->ShowInterStatialAds(1, "x", nullptr, 0);
  EXPECT_EQ(ads->interstitials, 2);
  ads->on_close();
  EXPECT_TRUE(gm->CalledOnlyOnce);
  EXPECT_FALSE(gm->pakkaAdd);
  gm->pakkaAdd = true;  // set again by a later scene change; the stopped routine must not clear it
  // Runs on after the close callback, giving a routine that was still alive the time to clear the
  // flag.
  run(2.0);
  EXPECT_TRUE(gm->pakkaAdd);
}

TEST_F(ShellTest, BackKeyOpensExitPanelAndStopsTime) {
  GameManager* gm = make_game_manager();
  // Key state is fed first and read during the step, so the panel opens only after world->step().
  world->input().feed_key(Key::Back, true);
  world->step();
  EXPECT_TRUE(gm->ExitPanal->active_self());
  EXPECT_EQ(world->time().time_scale, 0);
  world->input().feed_key(Key::Back, false);
  world->step();
  gm->NotNo();
  EXPECT_EQ(world->time().time_scale, 1);
  EXPECT_FALSE(gm->ExitPanal->active_self());
  gm->Exitgame();
  EXPECT_TRUE(world->quit_requested());
}

TEST_F(ShellTest, SoundToggleTwiceRestoresAndRatePromptEverySixthChance) {
  GameManager* gm = make_game_manager();
  gm->SoundsOnOff();
  EXPECT_EQ(prefs->get_int("SoundOnOff"), 0);
  EXPECT_TRUE(gm->Sound_Off->active_self());
  gm->SoundsOnOff();
  EXPECT_EQ(prefs->get_int("SoundOnOff"), 1);
  EXPECT_TRUE(gm->SoundOn->active_self());
  EXPECT_FALSE(gm->Sound_Off->active_self());

  std::vector<bool> shown;
  for (int visit = 0; visit < 12; ++visit) {
    gm->RatePrompt();
    shown.push_back(gm->RateUs_dialogue->active_self());
    // Hidden again after every visit, so each entry tells whether that very call opened the
    // dialog.
    gm->RateUs_dialogue->set_active(false);
  }
  std::vector<bool> expected(12, false);
  // Indexes count from zero: 5 and 11 are the sixth and twelfth calls.
  expected[5] = expected[11] = true;
  EXPECT_EQ(shown, expected);
  prefs->set_int("IsRated", 1);
  // Six more calls would reach the eighteenth, which would prompt again if IsRated were not set.
  for (int i = 0; i < 6; ++i) gm->RatePrompt();
  EXPECT_FALSE(gm->RateUs_dialogue->active_self());
}

TEST_F(ShellTest, RemoteLinearFlowOnlyExactFalseTurnsItOff) {
  GameManager* gm = make_game_manager();
  auto* reporter = world->create("Reporter")->add_component<FirebaseInitialize>();
  struct Case {
    std::optional<std::string> text;
    bool expected;
  } cases[] = {{"false", false}, {"False", true}, {"true", true}, {"", true}, {std::nullopt, true}};
  for (auto& c : cases) {
    reporter->LinearFlow = c.text;
    // Starts from the opposite value, so the check passes only if InitializedAbTest really writes
    // the field. The comparison is case-sensitive, and a missing or empty text leaves the flow on.
    gm->LinearFlow = !c.expected;
    gm->InitializedAbTest();
    EXPECT_EQ(gm->LinearFlow, c.expected) << c.text.value_or("none");
  }
}

TEST_F(ShellTest, RewardedVideoNeedsInternetAndUnlocksTheTappedItem) {
  scene("CatHair");
  GameManager* gm = make_game_manager();
  FakeAds* ads = make_ads();
  GameObject* item = world->create("Item");
  item->set_active(false);
  auto* sc = item->add_component<SelectChar>();
  sc->SceneName = "CatHair";
  sc->isLock = true;
  sc->Lock = child(item, "Lock", true);
  item->set_active(true);
  world->step();
  EXPECT_EQ(prefs->get_int("CatHair"), 0);
  sc->OnCharClik();
  // Tapping a locked item still records it as the current selection, which is how the later reward
  // knows what to unlock.
  EXPECT_EQ(gm->currentSelectedChar.get(), sc);
  EXPECT_EQ(gm->AddCallingIndux, 1);
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(), "Play previous level to unlock it");
  EXPECT_FALSE(device::vibrations().empty());
  EXPECT_FALSE(sc->Selected) << "a locked item does not start a scene change";

  services::config().set("internet", "false");
  gm->Watch_video_Btn();
  EXPECT_TRUE(gm->No_internet_dialogue->active_self());
  EXPECT_EQ(ads->rewarded, 0);
  services::config().set("internet", "true");
  gm->Watch_video_Btn();
  // An assert rather than an expect, because the next line calls a callback that is empty if no
  // video was requested.
  ASSERT_EQ(ads->rewarded, 1);
  ads->on_reward();
  run(0.1);
  EXPECT_FALSE(sc->Selected) << "the item opens 0.2 s after the reward";
  // Total 0.25 s after the reward, past the 0.2 s wait. The item then unlocks, stores its key and
  // starts the scene change by itself, without a second tap.
  run(0.15);
  EXPECT_TRUE(sc->Selected);
  EXPECT_EQ(prefs->get_int("CatHair"), 1);
  EXPECT_FALSE(sc->isLock);
  run(1.6);
  EXPECT_EQ(world->scene_name(), "CatHair");
}

TEST_F(ShellTest, SelectionItemsAndAlbumButton) {
  scene("GirlHair");
  GameManager* gm = make_game_manager();
  GameObject* screen = world->create("Selection");
  auto* sel = screen->add_component<SceneSelection>();
  GameObject* item = world->create("Item");
  item->set_active(false);
  auto* sc = item->add_component<SelectChar>();
  sc->SceneName = "GirlHair";
  sc->CurrentCharIndux = 4;
  item->set_active(true);
  world->step();
  EXPECT_EQ(prefs->get_int("GirlHair"), 1) << "an item not locked in the scene writes its key";
  sc->OnCharClik();
  // A double tap must still lead to a single, normal scene change.
  sc->OnCharClik();
  sel->Album_Gallery();
  EXPECT_EQ(gm->CurrentCharSelectIndux(), 4);
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(),
            "Album is empty , play complete level and save picture");
  EXPECT_FALSE(sel->Selected);
  run(1.6);
  EXPECT_EQ(world->scene_name(), "GirlHair");
}

TEST_F(ShellTest, ReportsReachAnalyticsOnlyOnceTheServiceIsReady) {
  set_debug_log_enabled(true);
  AppMatricaCustomFunc::ReportCustomEvent("User", "GameFlow", "Splash");
  auto log = debug_log_history();
  // Guards the size() - 2 index below, which would wrap around on a shorter log. Entries are read
  // from the end because earlier ones may be present.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Event: User: key: GameFlow: value: Splash");
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
  // message text open.
  EXPECT_EQ(log.back().rfind("ex.Message : ", 0), 0u)
      << "no reporter: the failure is logged, not thrown";

  // Long enough that the early report surely comes before the service is ready.
  services::config().set("analytics.primary.latency_ms", "300");
  GameObject* r = world->create("Reporter");
  r->set_active(false);
  r->add_component<FirebaseInitialize>()->StartAnalyticsOnCreate = true;
  r->set_active(true);
  AppMatricaCustomFunc::ReportCustomEvent("User", "GameFlow", "Early");
  EXPECT_EQ(services::events().count("User"), 0u) << "dropped before the dependency check answers";
  // Waits in real time, up to 2000 sleeps of 1 ms, since readiness arrives without any world step.
  // The loop ends as soon as the flag is set, and the assert after it catches a timeout.
  for (int i = 0; i < 2000 && !FirebaseManager::hasInitialized; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(FirebaseManager::hasInitialized);
  AppMatricaCustomFunc::ReportCustomEvent("User", "GameFlow", "Splash");
  auto records = services::events().records();
  // Exactly one record shows that the early report was dropped, not queued and sent later.
  ASSERT_EQ(services::events().count("User"), 1u);
  EXPECT_EQ(records.back().service, "primary");
  EXPECT_EQ(records.back().params["User"], "Splash");

  GameObject* e = world->create("Events");
  e->set_active(false);
  auto* ge = e->add_component<GameEvents>();
  ge->isDesingEventComplateOnDisable = true;
  ge->DesignEventComplete = "done";
  e->set_active(true);
  // Started by hand so that design events are recorded too; that is why the counts below are 2 and
  // not 1.
  services::game_analytics().initialize();
  // The space is removed when the event name is built: "long hair" becomes freestyle_longhair.
  ge->SubmitEventsFreeStyle("long hair");
  EXPECT_EQ(services::events().count("freestyle_longhair"), 2u) << "primary and design event";
  // Deactivating the object is what sends DesignEventComplete, because the on-disable flag was set
  // before it woke.
  e->set_active(false);
  EXPECT_EQ(services::events().count("done"), 2u);
  // The log switch is global, so it is turned off again for the tests that follow.
  set_debug_log_enabled(false);
}

TEST_F(ShellTest, BubblesAreRemovedLastFirstSkippingGoneOnes) {
  GameManager* gm = make_game_manager();
  GameObject* a = world->create("a");
  GameObject* b = world->create("b");
  gm->AddBuble(a);
  gm->AddBuble(b);
  world->destroy(a);
  // After this step the manager's list still holds an entry for a, whose object no longer exists.
  world->step();
  gm->RemoveBubbles();
  // Removal takes effect at the next step, so b can still be wrapped in a handle here, and the
  // handle then shows that it is gone.
  Handle<GameObject> hb(b);
  world->step();
  EXPECT_FALSE(hb.alive());
}
