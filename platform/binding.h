// The binding registry: per class, the fields scene files set and scripts read, and the methods
// callable by name (buttons, animation events, delayed calls).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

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
// Runs the registered prefetcher on `doc`; nullptr when none is registered.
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

  // The field `name` of this class or a base, or nullptr.
  const FieldInfo* field(std::string_view name) const;
  // The method `name` of this class or a base, or nullptr.
  const MethodInfo* method(std::string_view name) const;
  // Whether this class is `other` or derives from it.
  bool is_a(const ClassInfo& other) const;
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

// ---- field traits: how each C++ field type is set from JSON, read as a Value and cloned ----

template <class M, class = void>
struct FieldTraits;

namespace detail {
bool json_number(const nlohmann::json& j, double& out);
bool json_vec(const nlohmann::json& j, float* out, int n);
bool json_color(const nlohmann::json& j, Color& out);
}  // namespace detail

template <>
struct FieldTraits<bool> {
  static bool set(bool& m, const nlohmann::json& j, LoadContext& ctx) {
    if (j.is_boolean())
      m = j.get<bool>();
    else if (j.is_number_integer())
      m = j.get<int>() != 0;
    else
      return ctx.fail("expected true or false"), false;
    return true;
  }
  static Value get(const bool& m) { return Value::of(m); }
  static void copy(bool& d, const bool& s, const RemapFn&) { d = s; }
};

template <class M>
struct FieldTraits<M, std::enable_if_t<std::is_arithmetic_v<M> && !std::is_same_v<M, bool>>> {
  static bool set(M& m, const nlohmann::json& j, LoadContext& ctx) {
    double v;
    if (!detail::json_number(j, v)) return ctx.fail("expected a number"), false;
    m = static_cast<M>(v);
    return true;
  }
  static Value get(const M& m) { return Value::of(static_cast<double>(m)); }
  static void copy(M& d, const M& s, const RemapFn&) { d = s; }
};

template <class M>
struct FieldTraits<M, std::enable_if_t<std::is_enum_v<M>>> {
  static bool set(M& m, const nlohmann::json& j, LoadContext& ctx) {
    double v;
    if (!detail::json_number(j, v)) return ctx.fail("expected an enumeration number"), false;
    m = static_cast<M>(static_cast<int>(v));
    return true;
  }
  static Value get(const M& m) { return Value::of(static_cast<double>(static_cast<int>(m))); }
  static void copy(M& d, const M& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<std::string> {
  static bool set(std::string& m, const nlohmann::json& j, LoadContext& ctx) {
    if (!j.is_string()) return ctx.fail("expected a string"), false;
    m = j.get<std::string>();
    return true;
  }
  static Value get(const std::string& m) { return Value::of(m); }
  static void copy(std::string& d, const std::string& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<Vec2> {
  static bool set(Vec2& m, const nlohmann::json& j, LoadContext& ctx) {
    float v[2];
    if (!detail::json_vec(j, v, 2)) return ctx.fail("expected [x, y]"), false;
    m = {v[0], v[1]};
    return true;
  }
  static Value get(const Vec2& m) {
    Value r;
    r.kind = Value::Kind::List;
    r.list = {Value::of(double(m.x)), Value::of(double(m.y))};
    return r;
  }
  static void copy(Vec2& d, const Vec2& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<Vec3> {
  static bool set(Vec3& m, const nlohmann::json& j, LoadContext& ctx) {
    float v[3] = {0, 0, 0};
    if (!detail::json_vec(j, v, 3) && !detail::json_vec(j, v, 2))
      return ctx.fail("expected [x, y, z]"), false;
    m = {v[0], v[1], v[2]};
    return true;
  }
  static Value get(const Vec3& m) {
    Value r;
    r.kind = Value::Kind::List;
    r.list = {Value::of(double(m.x)), Value::of(double(m.y)), Value::of(double(m.z))};
    return r;
  }
  static void copy(Vec3& d, const Vec3& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<Color> {
  static bool set(Color& m, const nlohmann::json& j, LoadContext& ctx) {
    if (!detail::json_color(j, m))
      return ctx.fail("expected a colour \"#rrggbb[aa]\" or [r, g, b, a]"), false;
    return true;
  }
  static Value get(const Color& m) {
    Value r;
    r.kind = Value::Kind::List;
    r.list = {Value::of(double(m.r)), Value::of(double(m.g)), Value::of(double(m.b)),
              Value::of(double(m.a))};
    return r;
  }
  static void copy(Color& d, const Color& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<Rect> {
  static bool set(Rect& m, const nlohmann::json& j, LoadContext& ctx) {
    float v[4];
    if (!detail::json_vec(j, v, 4)) return ctx.fail("expected [x, y, w, h]"), false;
    m = {v[0], v[1], v[2], v[3]};
    return true;
  }
  static Value get(const Rect& m) {
    Value r;
    r.kind = Value::Kind::List;
    r.list = {Value::of(double(m.x)), Value::of(double(m.y)), Value::of(double(m.w)),
              Value::of(double(m.h))};
    return r;
  }
  static void copy(Rect& d, const Rect& s, const RemapFn&) { d = s; }
};

// References to objects and components: a path in the file, resolved once everything exists.
template <class T>
struct FieldTraits<Handle<T>> {
  static bool set(Handle<T>& m, const nlohmann::json& j, LoadContext& ctx) {
    if (j.is_null()) {
      m.reset();
      return true;
    }
    if (!j.is_string()) return ctx.fail("expected an object path"), false;
    std::string path = j.get<std::string>();
    ctx.defer([&m, path, &ctx] {
      GameObject* o = ctx.resolve(path);
      if (!o) return ctx.fail("reference \"" + path + "\" resolves to nothing");
      if constexpr (std::is_same_v<T, GameObject>) {
        m = o;
      } else {
        T* c = o->get_component<T>();
        if (!c) return ctx.fail("object \"" + path + "\" has no component of the referenced type");
        m = c;
      }
    });
    return true;
  }
  static Value get(const Handle<T>& m) {
    if constexpr (std::is_same_v<T, GameObject>)
      return Value::of(m.get());
    else
      return Value::of(static_cast<Component*>(m.get()));
  }
  static void copy(Handle<T>& d, const Handle<T>& s, const RemapFn& remap) {
    T* p = s.get();
    d = p ? static_cast<T*>(remap(p)) : nullptr;
  }
};

// Assets (sprites, clips, ...), loaded through the registered asset loaders.
template <class T>
struct FieldTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> {
  static bool set(std::shared_ptr<T>& m, const nlohmann::json& j, LoadContext& ctx) {
    if (j.is_null()) {
      m.reset();
      return true;
    }
    std::string err;
    auto a = load_asset(typeid(T), j, &err);
    if (!a) return ctx.fail(err), false;
    m = std::static_pointer_cast<T>(a);
    return true;
  }
  static Value get(const std::shared_ptr<T>& m) { return m ? Value::of(m->id) : Value::none(); }
  static void copy(std::shared_ptr<T>& d, const std::shared_ptr<T>& s, const RemapFn&) { d = s; }
};

template <class E>
struct FieldTraits<std::vector<E>> {
  static bool set(std::vector<E>& m, const nlohmann::json& j, LoadContext& ctx) {
    if (!j.is_array()) return ctx.fail("expected a list"), false;
    m.clear();
    m.resize(j.size());
    bool ok = true;
    for (std::size_t i = 0; i < j.size(); ++i) ok = FieldTraits<E>::set(m[i], j[i], ctx) && ok;
    return ok;
  }
  static Value get(const std::vector<E>& m) {
    Value r;
    r.kind = Value::Kind::List;
    for (auto& e : m) r.list.push_back(FieldTraits<E>::get(e));
    return r;
  }
  static void copy(std::vector<E>& d, const std::vector<E>& s, const RemapFn& remap) {
    d.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) FieldTraits<E>::copy(d[i], s[i], remap);
  }
};

// ---- method traits ----
namespace detail {
template <class A>
std::decay_t<A> arg_from_value(const Value& v) {
  using D = std::decay_t<A>;
  if constexpr (std::is_same_v<D, bool>)
    return v.kind == Value::Kind::Bool ? v.b : v.number != 0;
  else if constexpr (std::is_same_v<D, std::string>)
    return v.kind == Value::Kind::String ? v.str : v.to_string();
  else if constexpr (std::is_same_v<D, GameObject*>)
    return v.object.get();
  else if constexpr (std::is_arithmetic_v<D>)
    return static_cast<D>(v.number);
  else if constexpr (std::is_enum_v<D>)
    return static_cast<D>(static_cast<int>(v.number));
  else
    static_assert(sizeof(D) == 0, "unsupported bound method argument");
}
}  // namespace detail

// Lists the fields and methods of class T; used from T's static bind().
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}
  // Declares that T derives from the already registered class B.
  template <class B>
  ClassBuilder& base() {
    info_.base = find_class(typeid(B));
    return *this;
  }
  // A field settable from scene files and readable by scripts.
  template <class M>
  ClassBuilder& field(const char* name, M T::*ptr) {
    FieldInfo f;
    f.name = name;
    f.get = [ptr](const Component& c) {
      return FieldTraits<M>::get(static_cast<const T&>(c).*ptr);
    };
    f.set = [ptr](Component& c, const nlohmann::json& j, LoadContext& ctx) {
      FieldTraits<M>::set(static_cast<T&>(c).*ptr, j, ctx);
    };
    f.copy = [ptr](Component& d, const Component& s, const RemapFn& remap) {
      FieldTraits<M>::copy(static_cast<T&>(d).*ptr, static_cast<const T&>(s).*ptr, remap);
    };
    info_.fields.push_back(std::move(f));
    return *this;
  }
  // A read-only value computed by `getter` (for scripts); not set from files.
  template <class F>
  ClassBuilder& property(const char* name, F getter) {
    FieldInfo f;
    f.name = name;
    f.get = [getter](const Component& c) { return getter(static_cast<const T&>(c)); };
    info_.fields.push_back(std::move(f));
    return *this;
  }
  // A field with custom set/get (e.g. engine state kept elsewhere).
  ClassBuilder& custom(const char* name, std::function<Value(const T&)> get,
                       std::function<void(T&, const nlohmann::json&, LoadContext&)> set) {
    FieldInfo f;
    f.name = name;
    f.get = [get](const Component& c) { return get(static_cast<const T&>(c)); };
    if (set)
      f.set = [set](Component& c, const nlohmann::json& j, LoadContext& ctx) {
        set(static_cast<T&>(c), j, ctx);
      };
    info_.fields.push_back(std::move(f));
    return *this;
  }
  // A load-time check of field `name`: `fn` returns the problem, or "" when the value is fine.
  // Scene and prefab loading reports a failed check like a bad field value.
  ClassBuilder& check(const char* name, std::function<std::string(const T&)> fn) {
    info_.checks.push_back(
        {name, [fn](const Component& c) { return fn(static_cast<const T&>(c)); }});
    return *this;
  }
  // A numeric field that must not be 0.
  template <class M>
  ClassBuilder& check_nonzero(const char* name, M T::*ptr) {
    return check(name, [ptr](const T& c) {
      return c.*ptr == M{} ? std::string("must not be 0") : std::string();
    });
  }
  // A list field that must hold exactly `count` entries.
  template <class E>
  ClassBuilder& check_count(const char* name, std::vector<E> T::*ptr, std::size_t count) {
    return check(name, [ptr, count](const T& c) {
      std::size_t n = (c.*ptr).size();
      return n == count
                 ? std::string()
                 : "must hold " + std::to_string(count) + " entries, has " + std::to_string(n);
    });
  }
  // Marks the field or one-argument method `member` (declared before) as naming a scene, so that
  // content validation reports a value naming a scene that has no file.
  ClassBuilder& names_scene(const char* member) {
    for (auto& f : info_.fields)
      if (f.name == member) f.names_scene = true;
    for (auto& m : info_.methods)
      if (m.name == member && m.arity == 1) m.names_scene = true;
    return *this;
  }
  // The scenes the class's code loads or unlocks by name, for content validation wherever the
  // class is used in content.
  ClassBuilder& names_scenes(std::function<std::vector<std::string>()> scenes) {
    info_.scenes = std::move(scenes);
    return *this;
  }
  // A method callable by name with no argument.
  template <class R, class C>
  ClassBuilder& method(const char* name, R (C::*fn)()) {
    MethodInfo m{name, 0, [fn](Component& c, const Value&) { (static_cast<T&>(c).*fn)(); }};
    info_.methods.push_back(std::move(m));
    return *this;
  }
  // A method callable by name with one argument.
  template <class R, class C, class A>
  ClassBuilder& method(const char* name, R (C::*fn)(A)) {
    MethodInfo m{name, 1, [fn](Component& c, const Value& v) {
                   (static_cast<T&>(c).*fn)(detail::arg_from_value<A>(v));
                 }};
    info_.methods.push_back(std::move(m));
    return *this;
  }

 private:
  ClassInfo& info_;
};

template <class T>
concept Bindable = requires(ClassBuilder<T>& b) {
  T::bind(b);
};

// The unqualified name of a C++ class as its source spells it ("HairControllManager").
std::string class_name_of(const std::type_info& type);

// Registers class T under `name`, with the fields and methods of T::bind when it has one.
template <class T>
ClassInfo& register_class(const char* name) {
  ClassInfo& info = register_class_info(name, typeid(T));
  info.fields.clear();
  info.methods.clear();
  info.checks.clear();
  info.scenes = nullptr;
  if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
    info.create = [] { return std::unique_ptr<Component>(new T()); };
  ClassBuilder<T> b(info);
  if constexpr (Bindable<T>) T::bind(b);
  return info;
}

// Registers class T under its own C++ name, so that the name scenes and scripts use is written
// only once, in the class's declaration.
template <class T>
ClassInfo& register_class() {
  return register_class<T>(class_name_of(typeid(T)).c_str());
}

}  // namespace engine
