// The world: objects of the loaded scene and the persistent ones, the frame loop, time, input,
// scenes and prefabs.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/signal.h"

namespace engine {

class Store;
class Camera;

// Frame clock. Scaled values stop while the time scale is 0.
struct Time {
  double time = 0;            // scaled seconds since start
  double unscaled_time = 0;   // real seconds since start (the fixed step when headless)
  double delta = 0;           // scaled duration of this frame
  double unscaled_delta = 0;  // real duration of this frame
  float time_scale = 1;
  std::int64_t frame = 0;
};

enum class Key { Back };

// Pointer (one finger or the mouse) and keys, latched once per frame.
class Input {
 public:
  // Pointer position in screen pixels (origin top-left, y down).
  Vec2 pointer() const { return pos_; }
  // The pointer went down this frame.
  bool pointer_down() const { return down_; }
  // The pointer is held (it went down this frame or earlier and is not up).
  bool pointer_held() const { return held_; }
  // The pointer went up this frame.
  bool pointer_up() const { return up_; }
  // Number of touches (0 or 1).
  int touch_count() const { return held_ ? 1 : 0; }
  // Screen pixels the pointer moved since the last frame.
  Vec2 pointer_delta() const { return delta_; }
  // The key went down this frame.
  bool key_down(Key k) const { return key_down_; }
  // The key is held.
  bool key_held(Key k) const { return key_held_; }
  // The key went up this frame.
  bool key_up(Key k) const { return key_up_; }

  // Feeds the pointer state for the next frame (from SDL events or an injected script).
  void feed_pointer(Vec2 pos, bool pressed);
  // Feeds a key state for the next frame.
  void feed_key(Key k, bool pressed);
  // Latches the fed state into this frame's state.
  void begin_frame();

  // While blocked (a full-screen ad or a form covers the game) the game sees no pointer: no
  // presses, and a press that was held is released. After the block a press still held stays
  // unseen until it is lifted. Takes effect from the next frame.
  void set_blocked(bool on) { blocked_ = on; }
  bool blocked() const { return blocked_; }
  // The pointer as it really is, for whatever covers the game.
  bool raw_pointer_down() const { return raw_down_; }
  bool raw_pointer_held() const { return raw_held_; }
  bool raw_pointer_up() const { return raw_up_; }

 private:
  Vec2 pos_, fed_pos_, delta_;
  bool down_ = false, held_ = false, up_ = false;
  bool fed_pressed_ = false, fed_press_event_ = false, fed_release_event_ = false;
  bool up_pending_ = false;
  bool blocked_ = false, unseen_press_ = false;
  bool raw_down_ = false, raw_held_ = false, raw_up_ = false;
  bool key_down_ = false, key_held_ = false, key_up_ = false;
  bool fed_key_ = false, fed_key_press_ = false, fed_key_release_ = false;
};

// An engine facility that takes part in the frame (physics, UI, rendering, animation, audio).
class Subsystem {
 public:
  virtual ~Subsystem() = default;
  // After input is latched: pointer dispatch to widgets and colliders.
  virtual void on_input() {}
  // Before the per-frame steps: bodies move, trigger contacts are reported.
  virtual void on_physics() {}
  // After the per-frame steps and routines: animators, tweens, particles.
  virtual void on_animate() {}
  // Draws the frame when one is wanted.
  virtual void on_render() {}
  // After everything of the frame.
  virtual void on_end_frame() {}
  // Before the objects of the old scene are destroyed.
  virtual void on_scene_unloading() {}
  // An object is about to be freed.
  virtual void on_object_destroyed(GameObject&) {}
};

struct WorldOptions {
  std::filesystem::path content_dir;  // content/ root: scenes/, prefabs/, art/, audio/
  int screen_width = 540;
  int screen_height = 960;
  bool headless = true;
  double fixed_dt = 1.0 / 60.0;  // the frame step when headless
  std::uint64_t seed = 1;
  // A scene asked for with load_scene is read and its pictures made on the job queue while the
  // frames go on, and built in the first frame after (a window: no frame waits on librsvg).
  // Otherwise it is loaded whole at the end of the frame that asked (the same on every run).
  bool load_scenes_in_background = false;
};

// One problem found while loading content.
struct ContentError {
  std::string file, object_path, field, message;
  std::string to_string() const;
};

class World {
 public:
  explicit World(WorldOptions opts);
  ~World();
  World(const World&) = delete;

  // The world the game runs in (the most recently created one still alive).
  static World& current();
  static World* current_or_null();

  const WorldOptions& options() const { return opts_; }
  const Time& time() const { return time_; }
  void set_time_scale(float s);
  Input& input() { return input_; }
  // Screen size in pixels.
  int screen_width() const { return opts_.screen_width; }
  int screen_height() const { return opts_.screen_height; }
  void set_screen_size(int w, int h);
  // Random numbers: one generator seeded by the options, so runs repeat.
  std::uint64_t random_u64();
  // A uniform float in [lo, hi).
  float random_range(float lo, float hi);
  // A uniform int in [lo, hi).
  int random_range_int(int lo, int hi);

  // ---- objects ----
  // Creates an empty active object (a root when parent is null).
  GameObject* create(std::string name, GameObject* parent = nullptr);
  // Copies `original` with its children and components (references inside the copy point into it).
  GameObject* clone(const GameObject& original, GameObject* parent = nullptr,
                    bool keep_world = false);
  // Builds a prefab from content/prefabs/<name>.json; nullptr and log lines when it fails.
  GameObject* instantiate_prefab(const std::string& name, GameObject* parent = nullptr);
  // Requests removal of an object and its children at the end of the frame.
  void destroy(GameObject* o);
  // Requests removal of one component at the end of the frame.
  void destroy(Component* c);
  // Requests removal after `delay` seconds of scaled time.
  void destroy_after(GameObject* o, float delay);
  // Keeps a root object (or the root of `o`) across scene loads.
  void dont_destroy_on_load(GameObject* o);
  // Scene roots followed by the persistent roots.
  std::vector<GameObject*> roots() const;
  // An object by path "a/b/c" from any root, or nullptr.
  GameObject* find_path(std::string_view path) const;
  // An active object by name anywhere, or nullptr.
  GameObject* find_by_name(std::string_view name) const;
  // Active objects with the tag.
  std::vector<GameObject*> find_with_tag(std::string_view tag) const;
  // Every live component (creation order).
  const std::vector<Component*>& components() const { return all_components_; }
  // The first live, active and enabled component of type T.
  template <class T>
  T* find_first() const {
    for (auto* c : all_components_)
      if (auto p = dynamic_cast<T*>(c); p && !p->destroyed_ && p->is_active_and_enabled()) return p;
    return nullptr;
  }
  // Every live component of type T (inactive too when asked).
  template <class T>
  std::vector<T*> find_all(bool include_inactive = false) const {
    std::vector<T*> out;
    for (auto* c : all_components_)
      if (auto p = dynamic_cast<T*>(c);
          p && !p->destroyed_ && (include_inactive || p->is_active_and_enabled()))
        out.push_back(p);
    return out;
  }

  // ---- scenes ----
  // Loads scene `name` at the end of this frame, or with load_scenes_in_background at the end of
  // the first frame after its pictures are made (a failure is logged and the scene stays).
  void load_scene(const std::string& name);
  // Whether a scene asked for is still being read or its pictures made in the background.
  bool scene_loading() const { return pending_scene_.has_value() || background_load_ != nullptr; }
  // Waits until no scene is read in the background (the next frame then builds one asked for).
  void wait_for_background_loads();
  // Loads scene `name` now; false with the problems when it cannot be loaded.
  bool load_scene_now(const std::string& name, std::vector<ContentError>* errors = nullptr);
  // Builds the objects of a scene document (already parsed) as the new scene.
  bool load_scene_json(const std::string& name, const nlohmann::json& doc, const std::string& file,
                       std::vector<ContentError>* errors);
  // Name of the active scene ("" before any).
  const std::string& scene_name() const { return scene_name_; }
  // Raised with the scene's name after every scene load, before the new objects' first frame.
  Signal<std::string> scene_loaded;
  // Raised with the scene's name and its problems when a requested scene could not be loaded.
  Signal<std::string, std::string> scene_failed;
  // Checks a scene or prefab file and every prefab it uses without keeping anything; `visit`,
  // when given, sees every component of the file once it is built, before it is discarded.
  std::vector<ContentError> validate_file(
      const std::filesystem::path& file, bool is_prefab,
      const std::function<void(const Component&)>& visit = nullptr);

  // ---- frame ----
  // Runs one frame of `dt` seconds (real time; scaled by the time scale).
  void step(double dt);
  // Runs one frame with the fixed step.
  void step() { step(opts_.fixed_dt); }
  // Requests that the next frame is rendered (headless runs render only on demand).
  void request_render() { render_requested_ = true; }
  bool render_requested() const { return render_requested_; }
  // Asks the program to quit after this frame.
  void quit() { quit_requested_ = true; }
  bool quit_requested() const { return quit_requested_; }

  // ---- facilities ----
  void add_subsystem(std::unique_ptr<Subsystem> s);
  template <class S>
  S* subsystem() const {
    for (auto& s : subsystems_)
      if (auto p = dynamic_cast<S*>(s.get())) return p;
    return nullptr;
  }
  // The progress store (set by the program; without one, an in-memory store of this world).
  Store& store() const;
  void set_store(Store* s) { store_ = s; }
  bool has_store() const { return store_ != nullptr; }
  // The main camera: the first enabled camera tagged "MainCamera", else the first camera.
  Camera* main_camera() const;

 private:
  friend class GameObject;
  friend class Component;
  friend class SceneLoader;
  friend class RoutineScheduler;
  friend struct RoutineAccess;
  void register_object(GameObject* o);
  void register_component(Component* c);
  void activate_tree(GameObject* o);
  void deactivate_tree(GameObject* o);
  void run_awake_enable(GameObject* o);
  void run_enable(Component* c);
  void run_disable(Component* c);
  void mark_destroy(GameObject* o);
  void flush_destroyed();
  void destroy_scene_objects();
  void call_step(Component* c, void (Component::*fn)(), const char* what);
  void run_delayed_calls();
  void fail_scene(const std::string& name, const std::vector<ContentError>& errs);
  void discard_tree(GameObject* o);
  // Builds a scene document whose pictures `pictures` keeps made (see prefetch_assets).
  bool build_scene(const std::string& name, const nlohmann::json& doc, const std::string& file,
                   std::vector<ContentError>* errors, std::shared_ptr<void> pictures);
  // Starts reading scene `name` and making its pictures on the job queue; false when the queue
  // takes no more jobs.
  bool start_background_load(const std::string& name);
  // Builds the scene read in the background once it is ready (at the end of a frame).
  void finish_background_load();

  struct BackgroundLoad;

  WorldOptions opts_;
  World* previous_ = nullptr;
  Time time_;
  Input input_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
  std::vector<Component*> all_components_;
  // The cameras among them, in the same order: main_camera() is asked many times a frame.
  std::vector<Component*> cameras_;
  std::vector<GameObject*> pending_destroy_;
  std::vector<Component*> pending_component_destroy_;
  std::vector<std::pair<Handle<GameObject>, double>> timed_destroy_;
  std::vector<std::unique_ptr<Subsystem>> subsystems_;
  std::string scene_name_;
  std::optional<std::string> pending_scene_;
  std::shared_ptr<BackgroundLoad> background_load_;
  // Loads overtaken by a newer one or a load_scene_now, still running: the world waits for them
  // before it goes, as they read its content folder and renderer.
  std::vector<std::shared_ptr<BackgroundLoad>> abandoned_loads_;
  int building_ = 0;
  bool render_requested_ = false;
  bool quit_requested_ = false;
  Store* store_ = nullptr;
  std::shared_ptr<Store> fallback_store_;
  std::uint64_t rng_state_;

 public:
  struct DelayedCall {
    Handle<Component> target;
    std::string method;
    double when;
  };
  std::vector<DelayedCall> delayed_calls_;
  std::unique_ptr<class RoutineScheduler> routines_;
};

// Shorthands for the current world.
inline World& world() {
  return World::current();
}
inline const Time& time() {
  return World::current().time();
}
inline Input& input() {
  return World::current().input();
}
// Shorthand for the current world's progress store.
Store& store();

// Orthographic camera: world <-> screen with the screen depth the game's formulas use.
class Camera : public Component {
 public:
  float orthographic_size = 9.6f;  // half the visible height in world units
  Rect viewport{0, 0, 1, 1};       // normalized viewport rectangle (x, y from top-left)
  Color background{0.1f, 0.1f, 0.12f, 1};
  int depth = 0;

  // Viewport rectangle in screen pixels.
  Rect pixel_rect() const;
  // Width / height of the viewport in pixels.
  float aspect() const;
  // World point -> screen pixels (x, y, y down) and depth (z distance in front of the camera).
  Vec3 world_to_screen(Vec3 p) const;
  // Screen pixels and depth -> world point.
  Vec3 screen_to_world(Vec3 s) const;
  // World units per screen pixel.
  float units_per_pixel() const;
  static void bind(ClassBuilder<Camera>& b);
};

// Registers the core engine classes (Camera).
void register_core_classes();

// The engine's debug log for game lines; written only while enabled (the stored "UseLogs" flag).
void debug_log(std::string_view line);
void debug_log_warning(std::string_view line);
void debug_log_error(std::string_view line);
void set_debug_log_enabled(bool on);
bool debug_log_enabled();
// The recent game log lines of the run (the last 2000 at most), written out or not.
std::vector<std::string> debug_log_history();

}  // namespace engine
