// The binding registry: per class, the fields scene files set and scripts read, and the methods
// callable by name (buttons, animation events, delayed calls). Lookups and calls only: the
// builder that bind() fills, and the field traits behind it, are in platform/bind.h.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/object.h"

namespace engine {

// Base of loadable assets (sprites, clips, ...): known by the id they were loaded from.
struct Asset {
  std::string id;
  virtual ~Asset() = default;
};

// A dynamically typed value read from a field or passed to a bound method.
struct Value {
  enum class Kind { None, Bool, Number, String, Object, Component, List };
  Kind kind = Kind::None;
  bool b = false;
  double number = 0;
  std::string str;
  Handle<GameObject> object;
  Handle<Component> component;
  std::vector<Value> list;

  static Value none() { return {}; }
  static Value of(bool v) {
    Value r;
    r.kind = Kind::Bool;
    r.b = v;
    return r;
  }
  static Value of(double v) {
    Value r;
    r.kind = Kind::Number;
    r.number = v;
    return r;
  }
  static Value of(std::string v) {
    Value r;
    r.kind = Kind::String;
    r.str = std::move(v);
    return r;
  }
  static Value of(GameObject* o) {
    Value r;
    if (o) {
      r.kind = Kind::Object;
      r.object = o;
    }
    return r;
  }
  static Value of(Component* c) {
    Value r;
    if (c) {
      r.kind = Kind::Component;
      r.component = c;
    }
    return r;
  }
  // Human-readable form for messages ("none", "true", 3, "text", @path).
  std::string to_string() const;
  // Converts a JSON literal (null, bool, number, string, array) to a value.
  static Value from_json(const nlohmann::json& j);
};

// What a field setter needs while a scene or prefab is being built.
class LoadContext {
 public:
  virtual ~LoadContext() = default;
  // Resolves an object path ("/a/b" from the scene roots, "a/b" from the enclosing prefab root).
  virtual GameObject* resolve(std::string_view path) = 0;
  // Runs `fn` once every object of the file exists (references resolve then).
  virtual void defer(std::function<void()> fn) = 0;
  // Records a problem with the field being set.
  virtual void fail(const std::string& message) = 0;
};

// Loads an asset by its JSON description (usually a path string under content/).
using AssetLoader =
    std::function<std::shared_ptr<Asset>(const nlohmann::json&, std::string* error)>;
// Registers the loader for assets of type `type`.
void register_asset_loader(std::type_index type, AssetLoader loader);
// Loads an asset of type `type`; nullptr with an error text when it cannot.
std::shared_ptr<Asset> load_asset(std::type_index type, const nlohmann::json& desc,
                                  std::string* error);

// Loads ahead, in parallel, the assets a scene document names (and the prefabs it instances), so
// that building it finds them loaded; returns what keeps them alive until the build holds them.
using AssetPrefetcher = std::function<std::shared_ptr<void>(const nlohmann::json& doc)>;
// Sets the prefetcher that scene loads run first.
void register_asset_prefetcher(AssetPrefetcher prefetcher);
// Sets the prefetcher of the assets of type `type`; these run before the one above.
void register_asset_prefetcher(std::type_index type, AssetPrefetcher prefetcher);
// Runs the registered prefetchers on `doc`; what they keep (that of one alone as it is), nullptr
// when none kept anything.
std::shared_ptr<void> prefetch_assets(const nlohmann::json& doc);

// Maps an object of the original tree to its copy while cloning.
using RemapFn = std::function<Object*(Object*)>;

struct FieldInfo {
  std::string name;
  std::function<Value(const Component&)> get;
  std::function<void(Component&, const nlohmann::json&, LoadContext&)> set;
  std::function<void(Component& dst, const Component& src, const RemapFn&)> copy;
  bool names_scene = false;  // the value is the name of a scene (content validation checks it)
};

struct MethodInfo {
  std::string name;
  int arity = 0;  // 0 or 1
  std::function<void(Component&, const Value&)> call;
  bool names_scene = false;  // the argument is the name of a scene (content validation checks it)
};

// A check of a loaded value, run once every object of a scene or prefab file exists: returns a
// description of the problem, or an empty text when the value is fine.
struct CheckInfo {
  std::string field;
  std::function<std::string(const Component&)> check;
};

struct ClassInfo {
  std::string name;
  std::type_index type = typeid(void);
  const ClassInfo* base = nullptr;
  std::function<std::unique_ptr<Component>()> create;  // empty for abstract classes
  std::vector<FieldInfo> fields;
  std::vector<MethodInfo> methods;
  std::vector<CheckInfo> checks;
  // Scenes the class's own code loads or unlocks by name (empty when it names none).
  std::function<std::vector<std::string>()> scenes;
  // The class reads its object's sprite pixels at their own size when it starts (a paint layer),
  // so a scene load rasterises that sprite at its own size ahead, off the frame.
  bool takes_sprite_pixels = false;

  // The field `name` of this class or a base, or nullptr.
  const FieldInfo* field(std::string_view name) const;
  // The method `name` of this class or a base, or nullptr.
  const MethodInfo* method(std::string_view name) const;
  // Whether this class is `other` or derives from it.
  bool is_a(const ClassInfo& other) const;
  // Whether this class or a base reads its sprite's pixels when it starts.
  bool reads_sprite_pixels() const;
  // Runs the load-time checks of this class and its bases on `c`; calls `report(field, problem)`
  // for each one that fails.
  void run_checks(const Component& c,
                  const std::function<void(const std::string&, const std::string&)>& report) const;
};

// The registered class named `name`, or nullptr.
const ClassInfo* find_class(std::string_view name);
// The registered class of a C++ type, or nullptr.
const ClassInfo* find_class(std::type_index type);
// Every registered class.
std::vector<const ClassInfo*> all_classes();
ClassInfo& register_class_info(std::string name, std::type_index type);

// Calls the bound method `method` on `c` with `arg`; false (and a log line) when it is not bound.
bool call_method(Component& c, std::string_view method, const Value& arg = {});
// Reads the field `field` of `c` (none when not bound).
Value read_field(const Component& c, std::string_view field);

// How each C++ field type is set from JSON, read as a Value and cloned (defined in
// platform/bind.h; a header may specialise it for its own types).
template <class M, class = void>
struct FieldTraits;

// Lists the fields and methods of class T; a class declares `static void bind(ClassBuilder<T>&)`
// and defines it where platform/bind.h is included.
template <class T>
class ClassBuilder;

}  // namespace engine
