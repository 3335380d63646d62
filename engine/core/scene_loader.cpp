// Builds objects from scene and prefab JSON, validating as it goes.
#include "platform/log.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/core/routine_scheduler.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/jobs.h"

namespace engine {

namespace {
using json = nlohmann::json;

// The keys an object may have; build_plain reports any other as an error, so a misspelt key does
// not pass unnoticed. A new key must be added here as well as read there. "comment" is accepted
// and never read.
const std::set<std::string> kObjectKeys = {"name",       "prefab",   "tag",      "layer",
                                           "active",     "position", "rotation", "scale",
                                           "components", "children", "comment"};

// The member `key` of `j` when `j` is an object holding a string there, else "".
std::string string_member(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Deeper than any scene needs, and shallow enough that the recursive steps over a document
// (copies, merges, building children) stay far from the end of the stack.
constexpr int kMaxJsonDepth = 256;
// Counts levels of children from 0 at the top, and carries on through nested prefabs, which the
// per-file JSON limit cannot see.
constexpr int kMaxObjectDepth = 100;

// How deeply arrays and objects nest in JSON text, counted without parsing it.
int json_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string. Brackets inside
      // strings are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The peak is what counts: [{"a":[1]}] gives 3. Unbalanced text is left for the parser to
      // reject.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// Scene and prefab names are paths below their folder: a name that climbs out of it ("..") or
// starts over elsewhere ("/etc/x") would let any file on disk load as content.
bool content_name_ok(std::string_view name) {
  // An embedded NUL is refused because file calls that take C strings would stop at it and open a
  // different name.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  // The <= lets the loop see an empty last part, so "a/" is refused just like "a//b", while
  // "caves/one" passes.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool read_json_file(const std::filesystem::path& path, json& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open file";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // Measured on the raw text, so a document too deep to copy or merge is never built in memory.
  if (json_depth(text) > kMaxJsonDepth) {
    error = "JSON nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
    return false;
  }
  try {
    out = json::parse(text);
  } catch (const json::exception& e) {  // a syntax error, or a number past what a double holds
    error = std::string("malformed JSON: ") + e.what();
    return false;
  }
  return true;
}
}  // namespace

// Turns one document into objects of a world in two phases. build creates objects, attaches
// components and sets fields, while setters that need something not yet there queue a step through
// defer. finish runs those steps once all objects exist and then checks the values. Problems
// collect in errors_ instead of stopping the build, so one load can report many; the caller must
// look at errors_ afterwards and discard what was built if it is not empty.
class SceneLoader : public LoadContext {
 public:
  SceneLoader(World& w, std::string file) : world_(w), file_(std::move(file)) {}

  // A leading "/" names a root: "/ui/panel" looks below each root called ui and tries the next of
  // that name if panel is not found there. Other paths start at current_root_, and an empty path
  // means that root itself. Null means nothing matched.
  GameObject* resolve(std::string_view path) override {
    if (!path.empty() && path.front() == '/') {
      path.remove_prefix(1);
      auto slash = path.find('/');
      std::string_view first = path.substr(0, slash);
      std::string_view rest =
          slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      for (GameObject* r : candidates_roots())
        if (r->name == first) {
          if (GameObject* f = rest.empty() ? r : r->find(rest)) return f;
        }
      return nullptr;
    }
    if (current_root_) return path.empty() ? current_root_ : current_root_->find(path);
    // The added slash sends the second call into the branch above, so this recurses only once.
    return resolve("/" + std::string(path));
  }
  void defer(std::function<void()> fn) override {
    // Place and root are stored with the step because both will have moved on when finish runs it;
    // paths and errors then still refer to the field that asked.
    deferred_.push_back({std::move(fn), where_, current_root_});
  }
  void fail(const std::string& message) override {
    errors_.push_back({where_.file, where_.object, where_.field, message});
  }

  // Builds one object desc (a prefab instance or a plain object) under `parent`.
  GameObject* build(const json& desc, GameObject* parent, int depth = 0) {
    if (!desc.is_object()) {
      errors_.push_back(
          {file_, parent ? parent->path() : "", "", "an object must be a JSON object"});
      return nullptr;
    }
    if (depth > kMaxObjectDepth) {
      errors_.push_back(
          {file_, parent ? parent->path() : "", "children",
           "objects nested more than " + std::to_string(kMaxObjectDepth) + " levels deep"});
      return nullptr;
    }
    GameObject* saved_root = current_root_;
    if (desc.contains("prefab")) {
      if (!desc["prefab"].is_string()) {
        errors_.push_back(
            {file_, parent ? parent->path() : "", "prefab", "expected a prefab name"});
        return nullptr;
      }
      std::string name = desc["prefab"].get<std::string>();
      if (!content_name_ok(name)) {
        errors_.push_back({file_, parent ? parent->path() : "", "prefab",
                           "\"" + name + "\" is not a prefab name inside the prefabs folder"});
        return nullptr;
      }
      // active_prefabs_ holds the prefabs being expanded right now, so the same prefab may appear
      // many times side by side but not within itself. A prefab more than 16 levels down is
      // refused as well.
      if (depth > 16 || active_prefabs_.count(name)) {
        errors_.push_back({file_, parent ? parent->path() : "", "prefab",
                           "prefab \"" + name + "\" includes itself"});
        return nullptr;
      }
      json base;
      std::string err;
      auto path = world_.options().content_dir / "prefabs" / (name + ".json");
      if (!load_prefab_json(path, base, err)) {
        errors_.push_back({path.string(), "", "", err});
        return nullptr;
      }
      json rest = desc;
      rest.erase("prefab");
      // Overrides are applied to the JSON before anything is built, so build_plain sees one
      // ordinary description.
      json merged = merge(base, rest);
      active_prefabs_.insert(name);
      GameObject* o = build_plain(merged, parent, depth, true);
      active_prefabs_.erase(name);
      // Relative paths in the including document must start from its own root again, not from this
      // prefab's.
      current_root_ = saved_root;
      return o;
    }
    return build_plain(desc, parent, depth, false);
  }

  // Runs the deferred reference steps.
  void finish() {
    // Goes by index and copies the entry because a step may defer another one, which can
    // reallocate deferred_. Steps added that way run in this same loop.
    for (std::size_t i = 0; i < deferred_.size(); ++i) {
      auto d = deferred_[i];
      where_ = d.where;
      current_root_ = d.root;
      d.fn();
    }
    deferred_.clear();
    // Value checks see the finished objects, references resolved.
    for (auto& b : built_components_) {
      if (!b.component) continue;
      b.cls->run_checks(*b.component, [&](const std::string& field, const std::string& problem) {
        errors_.push_back({file_, b.path, b.cls->name + "." + field, problem});
      });
    }
    built_components_.clear();
  }

  std::vector<ContentError> errors_;
  // Objects built without a parent: absolute paths search them first, and build_scene wakes or
  // discards them.
  std::vector<GameObject*> built_roots_;
  // The outermost objects built, under a parent or not: what a failed build takes away again.
  std::vector<GameObject*> built_tops_;
  // When set, absolute paths see only the new objects and the world's persistent roots, since the
  // other roots belong to the scene about to be replaced.
  bool scene_mode_ = false;

 private:
  struct Where {
    std::string file, object, field;
  };
  struct Deferred {
    std::function<void()> fn;
    Where where;
    GameObject* root;
  };
  struct Built {
    Handle<Component> component;
    const ClassInfo* cls;
    std::string path;
  };

  std::vector<GameObject*> candidates_roots() {
    // New objects come first, so one that shares its name with an older root wins.
    std::vector<GameObject*> out = built_roots_;
    for (GameObject* r : world_.roots())
      if (r->persistent() || !scene_mode_) out.push_back(r);
    return out;
  }

  bool load_prefab_json(const std::filesystem::path& path, json& out, std::string& err) {
    // Shared by all loaders. An entry is valid only while the file's write time matches, so an
    // edited prefab is read again at its next use.
    static std::unordered_map<std::string, std::pair<std::filesystem::file_time_type, json>> cache;
    std::error_code ec;
    auto stamp = std::filesystem::last_write_time(path, ec);
    if (ec) {
      err = "prefab file not found";
      return false;
    }
    auto it = cache.find(path.string());
    if (it != cache.end() && it->second.first == stamp) {
      out = it->second.second;
      return true;
    }
    if (!read_json_file(path, out, err)) return false;
    // The copy is made first because the source is a part of the value being overwritten.
    if (out.is_object() && out.contains("root")) out = json(out["root"]);
    if (!out.is_object()) {
      err = "a prefab must be a JSON object";
      return false;
    }
    // Stored after unwrapping and checking; a failed read is not cached and is tried again next
    // time.
    cache[path.string()] = {stamp, out};
    return true;
  }

  // Instance values over prefab values: plain keys replace, components merge by type and
  // position, children merge by name.
  static json merge(const json& base, const json& over) {
    json r = base;
    for (auto& [k, v] : over.items()) {
      if (k == "components" && v.is_array() && r.contains("components") &&
          r["components"].is_array()) {
        // Counts the components of each type met so far in the overlay, so its second one of a
        // type overrides the prefab's second one of that type. If the prefab has only two, a third
        // finds no match and is appended.
        std::unordered_map<std::string, int> seen;
        for (auto& c : v) {
          std::string type = string_member(c, "type");
          int want = seen[type]++;
          int idx = -1, count = 0;
          for (std::size_t i = 0; i < r["components"].size(); ++i)
            if (string_member(r["components"][i], "type") == type && count++ == want) {
              idx = int(i);
              break;
            }
          // On a match each overlay field replaces the prefab's whole value for that field, and
          // fields not mentioned stay. Entries that are not objects are appended, for
          // build_component to report.
          if (idx < 0 || !c.is_object() || !r["components"][idx].is_object())
            r["components"].push_back(c);
          else
            for (auto& [fk, fv] : c.items()) r["components"][idx][fk] = fv;
        }
      } else if (k == "children" && v.is_array() && r.contains("children") &&
                 r["children"].is_array()) {
        for (auto& c : v) {
          // A named child merges into the first prefab child of that name, recursively, so an
          // instance can change a grandchild by repeating the names above it. A child without a
          // name is always appended.
          std::string nm = string_member(c, "name");
          bool merged = false;
          for (auto& rc : r["children"])
            if (!nm.empty() && c.is_object() && rc.is_object() && string_member(rc, "name") == nm) {
              rc = merge(rc, c);
              merged = true;
              break;
            }
          if (!merged) r["children"].push_back(c);
        }
      } else {
        // Replaced as a whole: an instance that gives a position must give all of it.
        r[k] = v;
      }
    }
    return r;
  }

  GameObject* build_plain(const json& desc, GameObject* parent, int depth, bool is_prefab_root) {
    std::string name = "GameObject";
    bool bad_name = false;
    if (desc.contains("name")) {
      if (desc["name"].is_string())
        name = desc["name"].get<std::string>();
      else
        bad_name = true;
    }
    std::string path = parent ? parent->path() + "/" + name : name;
    if (bad_name) errors_.push_back({file_, path, "name", "expected a string"});
    for (auto& [k, v] : desc.items())
      if (!kObjectKeys.count(k)) errors_.push_back({file_, path, k, "unknown object key"});
    // Created even if keys were already found wrong, so the rest of the description is still
    // checked and reported in the same load.
    GameObject* o = world_.create(name, parent);
    if (!parent) built_roots_.push_back(o);
    if (depth == 0) built_tops_.push_back(o);
    // A prefab's root becomes the starting point for relative paths in its contents; build puts
    // the earlier one back.
    if (is_prefab_root || !current_root_) current_root_ = o;
    where_ = {file_, path, ""};
    auto vec = [&](const char* key, Vec3& out) {
      if (!desc.contains(key)) return;
      // Starts at zero, so a list of two numbers leaves z at 0. A value of the wrong shape leaves
      // the transform as it was.
      float v[3] = {0, 0, 0};
      const json& j = desc[key];
      if (detail::json_vec(j, v, 3) || detail::json_vec(j, v, 2))
        out = {v[0], v[1], v[2]};
      else
        errors_.push_back({file_, path, key, "expected [x, y, z]"});
    };
    vec("position", o->transform.local_position);
    vec("rotation", o->transform.local_rotation);
    vec("scale", o->transform.local_scale);
    // The z of 0 that vec fills in would flatten a two-number scale, so z becomes 1 here.
    if (desc.contains("scale") && desc["scale"].is_array() && desc["scale"].size() == 2)
      o->transform.local_scale.z = 1;
    if (desc.contains("tag")) {
      if (desc["tag"].is_string())
        o->tag = desc["tag"].get<std::string>();
      else
        errors_.push_back({file_, path, "tag", "expected a string"});
    }
    if (desc.contains("layer")) {
      const json& layer = desc["layer"];
      double v = 0;
      // The range is checked before the cast because converting a double that does not fit an int
      // is undefined. 3.0 is accepted, 2.5 is not.
      if (layer.is_number() && detail::json_number(layer, v) && v == std::floor(v) &&
          detail::number_fits<int>(v))
        o->layer = static_cast<int>(v);
      else
        errors_.push_back({file_, path, "layer", "expected a whole number within 32 bits"});
    }
    // Only the flag is written, without activation steps; the finished tree is woken as a whole
    // after the build.
    if (desc.contains("active")) {
      if (desc["active"].is_boolean())
        o->write_active(desc["active"].get<bool>());
      else
        errors_.push_back({file_, path, "active", "expected true or false"});
    }
    // The children do not exist yet while components are read, so a field that points at one has
    // to wait for a deferred step.
    if (desc.contains("components")) {
      if (!desc["components"].is_array())
        errors_.push_back({file_, path, "components", "expected a list"});
      else
        for (auto& cs : desc["components"]) build_component(o, cs, path);
    }
    if (desc.contains("children")) {
      if (!desc["children"].is_array())
        errors_.push_back({file_, path, "children", "expected a list"});
      else
        for (auto& ch : desc["children"]) {
          GameObject* saved = current_root_;
          build(ch, o, depth + 1);
          current_root_ = saved;
        }
    }
    return o;
  }

  void build_component(GameObject* o, const json& cs, const std::string& path) {
    if (!cs.is_object() || !cs.contains("type") || !cs["type"].is_string()) {
      errors_.push_back({file_, path, "components", "each component needs a \"type\""});
      return;
    }
    std::string type = cs["type"].get<std::string>();
    const ClassInfo* cls = find_class(type);
    if (!cls || !cls->create) {
      errors_.push_back({file_, path, type, "unknown component type"});
      return;
    }
    // Callers keep building_ above zero, so this registers the component without calling awake,
    // which later finds the fields already set.
    Component* c = o->add_component(*cls);
    built_components_.push_back({c, cls, path});
    for (auto& [k, v] : cs.items()) {
      if (k == "type" || k == "comment") continue;
      // Updated for each field because fail and defer take their place from where_.
      where_ = {file_, path, type + "." + k};
      if (k == "enabled") {
        if (v.is_boolean())
          c->set_enabled(v.get<bool>());
        else
          fail("expected true or false");
        continue;
      }
      const FieldInfo* f = cls->field(k);
      if (!f || !f->set) {
        fail("unknown field");
        continue;
      }
      // A setter that throws costs only its own field; the remaining ones are still read.
      try {
        f->set(*c, v, *this);
      } catch (const std::exception& e) {
        fail(e.what());
      }
    }
    where_ = {file_, path, ""};
  }

  World& world_;
  std::string file_;
  Where where_;
  GameObject* current_root_ = nullptr;
  std::set<std::string> active_prefabs_;
  std::vector<Deferred> deferred_;
  std::vector<Built> built_components_;
};

namespace {
// Every shape of value is checked where it is read; this is the net under those checks, so that a
// shape nobody thought of becomes one more reported problem instead of the end of the program.
template <class Fn>
void build_guarded(SceneLoader& loader, const std::string& file, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    loader.errors_.push_back({file, "", "", std::string("cannot be built: ") + e.what()});
  }
}
}  // namespace

void World::discard_tree(GameObject* o) {
  // Objects that never ran a step are freed without steps.
  std::vector<GameObject*> all;
  std::function<void(GameObject*)> collect = [&](GameObject* x) {
    all.push_back(x);
    for (auto* ch : x->children_) collect(ch);
  };
  collect(o);
  auto& list = o->parent_ ? o->parent_->children_ : roots_;
  std::erase(list, o);
  std::set<GameObject*> dead(all.begin(), all.end());
  // The lists of raw pointers are purged while the components still exist, since the test reads
  // their owner_. Erasing from objects_ comes last because it frees the objects, and the
  // subsystems are told before that.
  std::erase_if(all_components_, [&](Component* c) { return dead.count(c->owner_) > 0; });
  std::erase_if(cameras_, [&](Component* c) { return dead.count(c->owner_) > 0; });
  for (auto* x : all)
    for (auto& s : subsystems_) s->on_object_destroyed(*x);
  std::erase_if(objects_, [&](auto& p) { return dead.count(p.get()) > 0; });
}

namespace {

bool scene_doc_ok(const json& doc, const std::string& file, std::vector<ContentError>* errors) {
  if (doc.is_object() && doc.contains("objects") && doc["objects"].is_array()) return true;
  if (errors) errors->push_back({file, "", "objects", "a scene needs an \"objects\" list"});
  return false;
}

// Reads and parses the file of scene `name`; false with the problem when it cannot.
bool read_scene_doc(const std::filesystem::path& content_dir, const std::string& name,
                    std::filesystem::path& path, json& doc, std::vector<ContentError>& errors) {
  if (!content_name_ok(name)) {
    errors.push_back({(content_dir / "scenes").string(), "", "",
                      "\"" + name + "\" is not a scene name inside the scenes folder"});
    return false;
  }
  path = content_dir / "scenes" / (name + ".json");
  std::string err;
  // Tested apart from reading, so that a wrong scene name gets its own message.
  if (!std::filesystem::exists(path)) {
    errors.push_back({path.string(), "", "", "no scene named \"" + name + "\""});
    return false;
  }
  if (!read_json_file(path, doc, err)) {
    errors.push_back({path.string(), "", "", err});
    return false;
  }
  return true;
}

}  // namespace

// A scene read and its pictures made on a worker; the main thread builds it once `done` is set.
struct World::BackgroundLoad {
  std::string name;
  std::filesystem::path path;
  json doc;
  std::vector<ContentError> errors;
  // Keeps the prefetched assets alive between the worker and the build.
  std::shared_ptr<void> pictures;
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::condition_variable finished;

  void run(const std::filesystem::path& content_dir) {
    try {
      if (read_scene_doc(content_dir, name, path, doc, errors) &&
          scene_doc_ok(doc, path.string(), &errors))
        pictures = prefetch_assets(doc);
    } catch (const std::exception& e) {
      errors.push_back({path.string(), "", "", std::string("cannot be read: ") + e.what()});
    }
    // Reached after a success, a refused document or a caught exception alike, because the main
    // thread polls done and waiters block on it.
    finish();
  }
  void finish() {
    // Setting the flag under the mutex keeps a waiter from testing it, missing the notification
    // and sleeping for ever. The release store pairs with the acquire load in
    // finish_background_load, so whoever sees done there also sees the document, errors and
    // pictures.
    std::lock_guard lock(mutex);
    done.store(true, std::memory_order_release);
    finished.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    finished.wait(lock, [this] { return done.load(); });
  }
};

bool World::start_background_load(const std::string& name) {
  // Asked for again while it is being read: that read goes on.
  if (background_load_ && background_load_->name == name) return true;
  // A running read is not cancelled. It is set aside until its worker is done, and its result is
  // never built.
  if (background_load_) abandoned_loads_.push_back(std::move(background_load_));
  std::erase_if(abandoned_loads_, [](auto& l) { return l->done.load(); });
  auto load = std::make_shared<BackgroundLoad>();
  load->name = name;
  // A job the queue drops unrun (it is shutting down) still ends the load, so nothing waits for
  // it for ever.
  struct Ends {
    std::shared_ptr<BackgroundLoad> load;
    ~Ends() {
      // After a normal run done is already set and nothing is left to do.
      if (!load || load->done.load()) return;
      load->errors.push_back({load->name, "", "", "the background workers have stopped"});
      load->finish();
    }
  };
  // Shared, because a std::function must be copyable; the destructor acts when the last copy of
  // the job has gone.
  auto ends = std::make_shared<Ends>();
  ends->load = load;
  // The job holds the load and its own copy of the folder, not the world. If the post is refused,
  // background_load_ stays empty, as any earlier load was moved out above.
  if (!jobs().post([ends, dir = opts_.content_dir] { ends->load->run(dir); }, JobLane::urgent))
    return false;
  background_load_ = std::move(load);
  return true;
}

void World::finish_background_load() {
  if (!background_load_ || !background_load_->done.load(std::memory_order_acquire)) return;
  // Taken out before building, so a new background load started by an awake step or a listener is
  // not mistaken for this one.
  std::shared_ptr<BackgroundLoad> load = std::move(background_load_);
  std::vector<ContentError> errs = std::move(load->errors);
  // Errors from reading and from building both end up in errs and take the same way to fail_scene.
  if (errs.empty() &&
      build_scene(load->name, load->doc, load->path.string(), &errs, std::move(load->pictures)))
    return;
  fail_scene(load->name, errs);
}

void World::wait_for_background_loads() {
  if (background_load_) background_load_->wait();
  // Abandoned loads may still be running on a worker, so they are waited for too.
  for (auto& l : abandoned_loads_) l->wait();
}

bool World::load_scene_json(const std::string& name, const nlohmann::json& doc,
                            const std::string& file, std::vector<ContentError>* errors) {
  if (!scene_doc_ok(doc, file, errors)) return false;
  // The pictures are rasterised in parallel first; the build then finds them loaded.
  return build_scene(name, doc, file, errors, prefetch_assets(doc));
}

bool World::build_scene(const std::string& name, const nlohmann::json& doc, const std::string& file,
                        std::vector<ContentError>* errors, std::shared_ptr<void> pictures) {
  // `pictures` holds what was made ahead until the build has taken it.
  (void)pictures;
  SceneLoader loader(*this, file);
  loader.scene_mode_ = true;
  // Holds back awake and enable steps until the whole scene stands. Both ways out below must lower
  // it again.
  building_++;
  build_guarded(loader, file, [&] {
    for (auto& desc : doc["objects"]) loader.build(desc, nullptr);
    loader.finish();
  });
  // All or nothing: a single error discards every new object, and the old scene stays loaded.
  if (!loader.errors_.empty()) {
    for (auto* r : loader.built_roots_) discard_tree(r);
    building_--;
    if (errors) *errors = loader.errors_;
    return false;
  }
  // The old scene goes before the new one wakes up.
  std::set<GameObject*> fresh(loader.built_roots_.begin(), loader.built_roots_.end());
  // Told while the old scene's objects still exist.
  for (auto& s : subsystems_) s->on_scene_unloading();
  for (auto* r : roots_)
    if (!r->persistent_ && !fresh.count(r)) destroy(r);
  flush_destroyed();
  scene_name_ = name;
  // Lowered only now, so that objects created or enabled by the awake steps below get their own
  // steps at once.
  building_--;
  // An earlier root's awake may already have destroyed a later root, hence the second test.
  for (auto* r : loader.built_roots_)
    if (r->active_ && !r->destroy_pending_) run_awake_enable(r);
  scene_loaded.raise_each(
      [](const char* what) { spdlog::error("scene-loaded listener failed: {}", what); }, name);
  return true;
}

bool World::load_scene_now(const std::string& name, std::vector<ContentError>* errors) {
  // A scene loaded now overtakes one still being read in the background.
  if (background_load_) abandoned_loads_.push_back(std::move(background_load_));
  std::filesystem::path path;
  json doc;
  std::vector<ContentError> errs;
  if (!read_scene_doc(opts_.content_dir, name, path, doc, errs)) {
    if (errors) errors->insert(errors->end(), errs.begin(), errs.end());
    return false;
  }
  return load_scene_json(name, doc, path.string(), errors);
}

GameObject* World::instantiate_prefab(const std::string& name, GameObject* parent) {
  SceneLoader loader(*this, "content/prefabs/" + name + ".json");
  building_++;
  GameObject* o = nullptr;
  build_guarded(loader, "content/prefabs/" + name + ".json", [&] {
    // Going through a one-key description gives this call the same name check, cycle check and
    // cache as a prefab named in a scene.
    o = loader.build(json{{"prefab", name}}, parent);
    loader.finish();
  });
  building_--;
  if (!loader.errors_.empty()) {
    for (auto& e : loader.errors_) spdlog::error("prefab \"{}\": {}", name, e.to_string());
    // With a parent given the new object is not a root, so built_roots_ would miss it.
    for (auto* top : loader.built_tops_) discard_tree(top);
    return nullptr;
  }
  // Under an inactive parent the steps are left until the tree becomes active.
  if (o && o->active_in_hierarchy()) run_awake_enable(o);
  return o;
}

namespace {

void visit_tree(const GameObject& o, const std::function<void(const Component&)>& visit) {
  for (auto& c : o.components()) visit(*c);
  for (const GameObject* child : o.children()) visit_tree(*child, visit);
}

}  // namespace

// Builds the file in a scratch world, so this world's objects stay untouched and no awake step
// runs. An empty result means no problem was found. visit sees the components even when there are
// errors, and they are freed before the call returns, so it must not keep references to them.
std::vector<ContentError> World::validate_file(const std::filesystem::path& file, bool is_prefab,
                                               const std::function<void(const Component&)>& visit) {
  WorldOptions o = opts_;
  o.headless = true;
  World scratch(o);
  std::vector<ContentError> errs;
  if (is_prefab) {
    SceneLoader loader(scratch, file.string());
    json doc;
    std::string err;
    if (!read_json_file(file, doc, err)) return {{file.string(), "", "", err}};
    // Unwraps "root" as load_prefab_json does, but reads the file directly, without the cache.
    if (doc.is_object() && doc.contains("root")) doc = json(doc["root"]);
    scratch.building_++;
    build_guarded(loader, file.string(), [&] {
      loader.build(doc, nullptr);
      loader.finish();
    });
    errs = loader.errors_;
    if (visit)
      for (auto* r : loader.built_roots_) visit_tree(*r, visit);
    // Comes after the visit, and while building_ is still raised.
    for (auto* r : loader.built_roots_) scratch.discard_tree(r);
    scratch.building_--;
  } else {
    json doc;
    std::string err;
    if (!read_json_file(file, doc, err)) return {{file.string(), "", "", err}};
    scratch.building_++;
    SceneLoader loader(scratch, file.string());
    loader.scene_mode_ = true;
    // A document without the list leaves built_roots_ empty, so the visit and the discarding below
    // do nothing.
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
      errs.push_back({file.string(), "", "objects", "a scene needs an \"objects\" list"});
    } else {
      build_guarded(loader, file.string(), [&] {
        for (auto& desc : doc["objects"]) loader.build(desc, nullptr);
        loader.finish();
      });
      errs = loader.errors_;
    }
    if (visit)
      for (auto* r : loader.built_roots_) visit_tree(*r, visit);
    for (auto* r : loader.built_roots_) scratch.discard_tree(r);
    scratch.building_--;
  }
  return errs;
}

}  // namespace engine
