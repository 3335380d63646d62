// What a class's static bind() is written with: the ClassBuilder, the field traits that set each
// field type from a scene file, read it as a Value and clone it, and register_class. Included by
// the files that define bind() or register classes; headers only name ClassBuilder
// (platform/binding.h). The traits only pass JSON values on by reference: what they read of them
// is done once in the engine, so this header needs no more of nlohmann::json than its name.
#pragma once
#include <cstddef>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/binding.h"
#include "platform/object.h"

namespace engine {

// ---- field traits: how each C++ field type is set from JSON, read as a Value and cloned ----

namespace detail {
// Whether `v` converts to M without leaving M's range (a conversion that does is undefined).
template <class M>
bool number_fits(double v) {
  if constexpr (std::is_floating_point_v<M>) {
    return v >= -double(std::numeric_limits<M>::max()) &&
           v <= double(std::numeric_limits<M>::max());
  } else {
    const double hi = std::ldexp(1.0, std::numeric_limits<M>::digits);  // one past the largest
    const double lo = std::is_signed_v<M> ? -hi : 0.0;
    return v > lo - 1.0 && v < hi;
  }
}
// A number (or a boolean as 0 or 1) into `out`; false when `j` is neither.
bool json_number(const nlohmann::json& j, double& out);
// An array of exactly `n` numbers into out[0..n); false otherwise.
bool json_vec(const nlohmann::json& j, float* out, int n);
// A colour "#rrggbb[aa]" or [r, g, b(, a)] into `out`; false otherwise.
bool json_color(const nlohmann::json& j, Color& out);
// Whether `j` is null.
bool json_is_null(const nlohmann::json& j);
// The text of a string into `out`; false when `j` is not a string.
bool json_string(const nlohmann::json& j, std::string& out);
// The element count of an array into `size`; false when `j` is not an array.
bool json_array_size(const nlohmann::json& j, std::size_t& size);
// Element `i` of an array (i below its size).
const nlohmann::json& json_element(const nlohmann::json& j, std::size_t i);
}  // namespace detail

template <>
struct FieldTraits<bool> {
  static bool set(bool& m, const nlohmann::json& j, LoadContext& ctx);
  static Value get(const bool& m) { return Value::of(m); }
  static void copy(bool& d, const bool& s, const RemapFn&) { d = s; }
};

template <class M>
struct FieldTraits<M, std::enable_if_t<std::is_arithmetic_v<M> && !std::is_same_v<M, bool>>> {
  static bool set(M& m, const nlohmann::json& j, LoadContext& ctx) {
    double v;
    if (!detail::json_number(j, v)) return ctx.fail("expected a number"), false;
    if (!detail::number_fits<M>(v)) return ctx.fail("number out of range"), false;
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
    if (!detail::number_fits<int>(v)) return ctx.fail("number out of range"), false;
    m = static_cast<M>(static_cast<int>(v));
    return true;
  }
  static Value get(const M& m) { return Value::of(static_cast<double>(static_cast<int>(m))); }
  static void copy(M& d, const M& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<std::string> {
  static bool set(std::string& m, const nlohmann::json& j, LoadContext& ctx);
  static Value get(const std::string& m) { return Value::of(m); }
  static void copy(std::string& d, const std::string& s, const RemapFn&) { d = s; }
};

template <>
struct FieldTraits<Vec2> {
  static bool set(Vec2& m, const nlohmann::json& j, LoadContext& ctx);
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
  static bool set(Vec3& m, const nlohmann::json& j, LoadContext& ctx);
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
  static bool set(Color& m, const nlohmann::json& j, LoadContext& ctx);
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
  static bool set(Rect& m, const nlohmann::json& j, LoadContext& ctx);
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
    if (detail::json_is_null(j)) {
      m.reset();
      return true;
    }
    std::string path;
    if (!detail::json_string(j, path)) return ctx.fail("expected an object path"), false;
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
    if (detail::json_is_null(j)) {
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
    std::size_t n = 0;
    if (!detail::json_array_size(j, n)) return ctx.fail("expected a list"), false;
    m.clear();
    m.resize(n);
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i)
      ok = FieldTraits<E>::set(m[i], detail::json_element(j, i), ctx) && ok;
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
    return number_fits<D>(v.number) ? static_cast<D>(v.number) : D{};
  else if constexpr (std::is_enum_v<D>)
    return static_cast<D>(number_fits<int>(v.number) ? static_cast<int>(v.number) : 0);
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
  // Marks the class as one that reads its object's sprite pixels at their own size when it
  // starts: scene loads rasterise that picture at its own size ahead.
  ClassBuilder& takes_sprite_pixels() {
    info_.takes_sprite_pixels = true;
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
  info.takes_sprite_pixels = false;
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
