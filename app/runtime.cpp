#include "app/runtime.h"

#include "platform/log.h"

#include <algorithm>
#include <set>

#include "platform/render.h"
#include "platform/ui.h"
#include "platform/physics.h"
#include "platform/animation.h"
#include "platform/tween.h"
#include "platform/audio.h"
#include "app/game_classes.h"
#include "services/overlay/overlay_layer.h"

namespace app {

void register_all_classes() {
  engine::register_core_classes();
  engine::register_render_classes();
  engine::register_ui_classes();
  engine::register_physics_classes();
  engine::register_anim_classes();
  engine::register_audio_classes();
  salon::register_game_classes();
}

namespace {

// The renderer goes first so that facilities drawing overlays find it when they are built; the
// UI comes before physics so that widgets see the pointer before colliders do.
void add_subsystems(engine::World& w, engine::FrameRenderer::Options ro) {
  w.add_subsystem(std::make_unique<engine::FrameRenderer>(w, ro));
  w.add_subsystem(std::make_unique<engine::UiSystem>(w));
  w.add_subsystem(std::make_unique<engine::PhysicsWorld>(w));
  w.add_subsystem(std::make_unique<engine::AnimationSystem>(w));
  w.add_subsystem(std::make_unique<engine::TweenSystem>(w));
  w.add_subsystem(std::make_unique<engine::AudioSystem>(w));
  // Last, so it draws above the UI: ads and the consent form of the sandbox services.
  w.add_subsystem(std::make_unique<services::OverlayLayer>(w));
}

engine::WorldOptions world_options(const RuntimeOptions& o) {
  engine::WorldOptions wo;
  wo.content_dir = o.content_dir;
  // The game's screen is its own picture, whatever shape the window around it has.
  const engine::Letterbox lb = engine::Letterbox::fit(o.width, o.height);
  wo.screen_width = lb.width;
  wo.screen_height = lb.height;
  wo.headless = o.headless;
  wo.fixed_dt = o.fixed_dt;
  wo.seed = o.seed;
  // A window goes on drawing while a scene's pictures are made; a headless run is the same on
  // every run.
  wo.load_scenes_in_background = !o.headless;
  return wo;
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)), clock_(std::make_shared<std::atomic<double>>(0.0)) {
  register_all_classes();
  store_ = engine::Store::open(options_.data_dir);
  if (!store_) {
    // Progress is then lost at exit, but the game still plays.
    spdlog::error("runtime: cannot open the store in {}; progress is kept in memory only",
                  options_.data_dir.string());
    store_ = engine::Store::open_in_memory();
  }
  engine::set_art_cache_dir(options_.art_cache);
  world_ = std::make_unique<engine::World>(world_options(options_));
  world_->set_store(store_.get());
  engine::FrameRenderer::Options ro = options_.render;
  // A headless run may still be shown (the browser page draws its scripted runs).
  ro.window = ro.window || !options_.headless;
  // A window keeps showing what it has while art for a new size is made; a headless frame is
  // the same on every run.
  ro.wait_for_art = options_.headless;
  ro.window_width = options_.width;
  ro.window_height = options_.height;
  add_subsystems(*world_, ro);

  // A full-screen ad closes itself when it has played unless the settings say otherwise;
  // in a window the player closes it.
  if (!options_.services.has("ads.autoclose")) {
    options_.services.set("ads.autoclose", options_.headless ? "true" : "false");
  }
  // In a window the player answers the store's review card too; headless it answers by itself.
  if (!options_.services.has("review.answer") && !options_.headless) {
    options_.services.set("review.answer", "interactive");
  }
  services::install_sandbox(options_.services, options_.data_dir);
  // Headless runs step a fixed game time per frame; the services' latencies follow it.
  if (options_.headless) services::use_game_clock(true);
  // The event log stamps events from worker threads too, so it reads a copy of the world clock
  // that the main thread publishes around each frame.
  services::events().set_clock([clock = clock_] { return clock->load(); });
  config_subscription_ =
      services::config().subscribe([this](const std::string& key) { on_service_change(key); });
  if (!services::config().get_bool("focus", true)) on_service_change("focus");
}

Runtime::~Runtime() {
  services::config().unsubscribe(config_subscription_);
  flush_store();
  // Objects go first: their teardown may still log events or write the store.
  world_.reset();
  flush_store();
  services::uninstall_sandbox();
}

bool Runtime::start(const std::string& scene, std::vector<engine::ContentError>* errors) {
  if (!world_->load_scene_now(options_.first_scene, errors)) return false;
  if (scene.empty() || scene == options_.first_scene) return true;
  step();
  return world_->load_scene_now(scene, errors);
}

void Runtime::step(double dt) {
  // Events logged during the frame carry the time the frame is at.
  clock_->store(world_->time().unscaled_time + dt);
  const double before = world_->time().unscaled_time;
  world_->step(dt);
  clock_->store(world_->time().unscaled_time);
  services::advance_clock(world_->time().unscaled_time - before);
  // After a failed flush (a full disk) the next try waits for the next frame that writes.
  if (store_->dirty() && store_->written_since_failed_flush()) store_->flush();
}

void Runtime::set_focus(bool focused) {
  // Through the service key, so the game sees the same change as a script's "service focus".
  services::config().set("focus", focused ? "true" : "false");
  if (focused != focused_) on_service_change("focus");
}

void Runtime::on_service_change(const std::string& key) {
  if (key == "focus") {
    bool f = services::config().get_bool("focus", true);
    focused_ = f;
    if (!f) flush_store();
    if (auto* a = world_->subsystem<engine::AudioSystem>()) a->set_paused(!f);
    spdlog::info("runtime: app {}", f ? "in the foreground" : "in the background");
  } else if (key == "internet") {
    spdlog::info("runtime: internet {}",
                 services::config().get_bool("internet", true) ? "reachable" : "unreachable");
  }
}

void Runtime::flush_store() {
  if (store_ && store_->dirty()) store_->flush();
}

void Runtime::set_window_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  options_.width = width;
  options_.height = height;
  const engine::Letterbox lb = engine::Letterbox::fit(width, height);
  world_->set_screen_size(lb.width, lb.height);
  if (auto* r = world_->subsystem<engine::FrameRenderer>()) r->set_window_size(width, height);
}

engine::Letterbox Runtime::letterbox() const {
  if (auto* r = world_->subsystem<engine::FrameRenderer>()) return r->letterbox();
  return engine::Letterbox::fit(options_.width, options_.height);
}

engine::Image Runtime::capture() {
  if (auto* r = world_->subsystem<engine::FrameRenderer>()) {
    r->render();
    return r->capture();
  }
  return {};
}

bool Runtime::save_screenshot(const std::filesystem::path& file, std::string* error) {
  engine::Image img;
  if (auto* r = world_->subsystem<engine::FrameRenderer>()) {
    r->render();
    img = r->capture_window();
  }
  if (img.empty()) {
    if (error) *error = "no frame to capture (the world has no renderer)";
    return false;
  }
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  return engine::save_png(img, file.string(), error);
}

std::string dump_store_json(const engine::Store& store) {
  // One line in the same spacing as events.jsonl: {"KEY": {"type": "int", "value": 1}, ...},
  // keys in byte order (the store hands them out sorted); bytes that are not UTF-8 are replaced.
  auto quoted = [](const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "{";
  bool first = true;
  for (const auto& e : store.entries()) {
    if (!first) out += ", ";
    first = false;
    out += quoted(e.key) + ": {\"type\": ";
    if (e.type == engine::StoreType::Int)
      out += "\"int\", \"value\": " + std::to_string(e.int_value) + "}";
    else
      out += "\"string\", \"value\": " + quoted(e.string_value) + "}";
  }
  return out + "}";
}

namespace {

// A scene name found in content, and where: "file: object: Class.field".
struct SceneReference {
  std::string scene, where;
};

// The one-argument method `method` that an action of a button calls, or nullptr.
const engine::MethodInfo* action_method(const engine::UiAction& a) {
  if (!a.target_class.empty()) {
    const engine::ClassInfo* cls = engine::find_class(a.target_class);
    return cls ? cls->method(a.method) : nullptr;
  }
  const engine::GameObject* o = a.target.get();
  if (!o) return nullptr;
  for (auto& c : o->components()) {
    const engine::ClassInfo* cls = c->class_info();
    if (!cls) continue;
    if (!a.component.empty()) {
      bool named = false;
      for (const engine::ClassInfo* k = cls; k; k = k->base)
        named = named || k->name == a.component;
      if (!named) continue;
    }
    if (const engine::MethodInfo* m = cls->method(a.method)) return m;
  }
  return nullptr;
}

// Every scene one component names: its fields that hold scene names, the scene-changing actions
// of a button, and, for the first component of its class, the scenes its class's code loads or
// unlocks (`seen` holds the classes already counted).
void scene_references(const engine::Component& c, const std::string& file,
                      std::set<const engine::ClassInfo*>& seen, std::vector<SceneReference>& out) {
  const engine::ClassInfo* cls = c.class_info();
  if (!cls) return;
  const std::string where = file + ": " + c.game_object().path() + ": " + cls->name;
  for (const engine::ClassInfo* k = cls; k; k = k->base) {
    for (const engine::FieldInfo& f : k->fields) {
      if (!f.names_scene || !f.get) continue;
      engine::Value v = f.get(c);
      // An empty name is a field left for a prefab's instances to fill in.
      if (v.kind == engine::Value::Kind::String && !v.str.empty())
        out.push_back({v.str, where + "." + f.name});
    }
    if (k->scenes && seen.insert(k).second)
      for (const std::string& scene : k->scenes())
        if (!scene.empty()) out.push_back({scene, k->name + " (used in " + file + ")"});
  }
  if (const auto* b = dynamic_cast<const engine::Button*>(&c)) {
    for (const auto* list : {&b->on_click, &b->on_pointer_down})
      for (const engine::UiAction& a : *list) {
        const engine::MethodInfo* m = action_method(a);
        if (m && m->names_scene && a.arg && a.arg->is_string())
          out.push_back({a.arg->get<std::string>(), where + " action " + a.method});
      }
  }
}

}  // namespace

std::vector<std::string> validate_content(const std::filesystem::path& content_dir) {
  register_all_classes();
  auto store = engine::Store::open_in_memory();
  RuntimeOptions o;
  o.content_dir = content_dir;
  engine::World world(world_options(o));
  world.set_store(store.get());
  add_subsystems(world, engine::FrameRenderer::Options{});
  std::vector<std::string> problems;
  std::vector<SceneReference> references;
  std::set<const engine::ClassInfo*> seen;
  for (auto [folder, is_prefab] : {std::pair{"scenes", false}, std::pair{"prefabs", true}}) {
    std::filesystem::path dir = content_dir / folder;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      problems.push_back(dir.string() + ": missing folder");
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.is_regular_file() && entry.path().extension() == ".json")
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
      auto visit = [&](const engine::Component& c) {
        scene_references(c, f.string(), seen, references);
      };
      for (auto& e : world.validate_file(f, is_prefab, visit)) problems.push_back(e.to_string());
    }
  }
  // A scene the player can be sent to but that has no file would end the game in a dead end.
  std::set<std::string> reported;
  for (const SceneReference& r : references) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(content_dir / "scenes" / (r.scene + ".json"), ec) &&
        reported.insert(r.where + "\n" + r.scene).second)
      problems.push_back(r.where + ": names scene \"" + r.scene + "\", which has no file scenes/" +
                         r.scene + ".json");
  }
  return problems;
}

}  // namespace app
