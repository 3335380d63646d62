/*
 * Keeps one process-wide registry of component classes and asset handlers, and converts JSON into
 * field values. A class must be registered before it can be found by name or C++ type; member
 * lookups then start at a component's ClassInfo and climb its base links. Asset loading picks one
 * loader by type, while prefetching offers the whole document to each registered prefetcher. The
 * FieldTraits setters rest on the JSON helpers in detail, and report a value of the wrong shape
 * through the LoadContext as well as by returning false.
 */
#include "platform/log.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <map>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bind.h"
#include "platform/engine.h"

namespace engine {

namespace {
struct Registry {
  // Owns the ClassInfo objects; by_type only points at them, so an entry dropped here would leave
  // a dangling pointer there. std::less<> lets find_class search with a string_view without
  // building a string.
  std::map<std::string, std::unique_ptr<ClassInfo>, std::less<>> by_name;
  std::map<std::type_index, ClassInfo*> by_type;
  std::map<std::type_index, AssetLoader> loaders;
  AssetPrefetcher prefetcher;
  std::map<std::type_index, AssetPrefetcher> typed_prefetchers;
};
// Built on the first call, so registrations made by static initialisers in other files work in
// whatever order those run.
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

std::string Value::to_string() const {
  switch (kind) {
    case Kind::None:
      return "none";
    case Kind::Bool:
      return b ? "true" : "false";
    case Kind::Number: {
      char buf[64];
      // The range test comes first because casting a double that long long cannot hold is
      // undefined; NaN fails it too. So 3.0 prints as 3, 0.25 as 0.25 and 1e15 as 1e+15.
      if (std::abs(number) < 1e15 && number == static_cast<double>(static_cast<long long>(number)))
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(number));
      else
        std::snprintf(buf, sizeof buf, "%.6g", number);
      return buf;
    }
    case Kind::String:
      // Printed as a JSON literal, with quotes and escapes. The replace handler substitutes
      // invalid UTF-8, where the default one would throw.
      return nlohmann::json(str).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Kind::Object:
      return object ? "@" + object->path() : "none";
    case Kind::Component:
      return component ? "@" + component->game_object().path() + ":" + component->class_name()
                       : "none";
    case Kind::List: {
      std::string s = "[";
      for (std::size_t i = 0; i < list.size(); ++i) s += (i ? ", " : "") + list[i].to_string();
      return s + "]";
    }
  }
  return "none";
}

// Null and objects become none. Inside an array they still take a place, so [1, null, 2] gives a
// list of three and indexes keep their meaning.
Value Value::from_json(const nlohmann::json& j) {
  if (j.is_boolean()) return of(j.get<bool>());
  if (j.is_number()) return of(j.get<double>());
  if (j.is_string()) return of(j.get<std::string>());
  if (j.is_array()) {
    Value r;
    r.kind = Kind::List;
    for (auto& e : j) r.list.push_back(from_json(e));
    return r;
  }
  return none();
}

void register_asset_loader(std::type_index type, AssetLoader loader) {
  registry().loaders[type] = std::move(loader);
}

// There is a single slot for the prefetcher without a type, so a later registration replaces the
// earlier one.
void register_asset_prefetcher(AssetPrefetcher prefetcher) {
  registry().prefetcher = std::move(prefetcher);
}

void register_asset_prefetcher(std::type_index type, AssetPrefetcher prefetcher) {
  registry().typed_prefetchers[type] = std::move(prefetcher);
}

// The result only keeps the prefetched things alive: the caller holds it until the real load has
// taken them. Prefetchers that return nullptr add nothing.
std::shared_ptr<void> prefetch_assets(const nlohmann::json& doc) {
  std::vector<std::shared_ptr<void>> kept;
  for (auto& [type, fn] : registry().typed_prefetchers)
    if (auto k = fn(doc)) kept.push_back(std::move(k));
  if (auto& fn = registry().prefetcher)
    if (auto k = fn(doc)) kept.push_back(std::move(k));
  if (kept.empty()) return nullptr;
  if (kept.size() == 1) return kept.front();
  // Several results are wrapped in one vector; the shared_ptr<void> remembers how to delete it, so
  // dropping the result releases them all.
  return std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(kept));
}

std::shared_ptr<Asset> load_asset(std::type_index type, const nlohmann::json& desc,
                                  std::string* error) {
  auto it = registry().loaders.find(type);
  if (it == registry().loaders.end()) {
    if (error) *error = "no loader for this kind of asset";
    return nullptr;
  }
  return it->second(desc, error);
}

// Searches the class itself before its bases, so a field declared again in a derived class hides
// the base's field of that name.
const FieldInfo* ClassInfo::field(std::string_view n) const {
  for (const ClassInfo* c = this; c; c = c->base)
    for (auto& f : c->fields)
      if (f.name == n) return &f;
  return nullptr;
}

const MethodInfo* ClassInfo::method(std::string_view n) const {
  for (const ClassInfo* c = this; c; c = c->base)
    for (auto& m : c->methods)
      if (m.name == n) return &m;
  return nullptr;
}

// Runs the checks of the class and of its bases without stopping at the first problem. An empty
// string from a check means there is nothing to report.
void ClassInfo::run_checks(
    const Component& c,
    const std::function<void(const std::string&, const std::string&)>& report) const {
  for (const ClassInfo* k = this; k; k = k->base)
    for (auto& chk : k->checks)
      if (std::string problem = chk.check(c); !problem.empty()) report(chk.field, problem);
}

// Compares addresses, which works because the registry holds one ClassInfo per name. A class
// counts as being itself.
bool ClassInfo::is_a(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->base)
    if (c == &other) return true;
  return false;
}

bool ClassInfo::reads_sprite_pixels() const {
  for (const ClassInfo* c = this; c; c = c->base)
    if (c->takes_sprite_pixels) return true;
  return false;
}

const ClassInfo* find_class(std::string_view name) {
  auto& r = registry();
  auto it = r.by_name.find(name);
  return it == r.by_name.end() ? nullptr : it->second.get();
}

const ClassInfo* find_class(std::type_index type) {
  auto& r = registry();
  auto it = r.by_type.find(type);
  return it == r.by_type.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> all_classes() {
  std::vector<const ClassInfo*> out;
  for (auto& [n, c] : registry().by_name) out.push_back(c.get());
  return out;
}

std::string class_name_of(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. If it fails, the raw
  // type name is used instead.
  std::unique_ptr<char, void (*)(void*)> full(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && full ? full.get() : type.name();
  // Scenes name a class without its namespace.
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

// Registering a name again returns the same ClassInfo with its fields and methods still in it;
// only its name and type are set anew. References handed out earlier stay valid.
ClassInfo& register_class_info(std::string name, std::type_index type) {
  auto& r = registry();
  auto it = r.by_name.find(name);
  if (it == r.by_name.end()) it = r.by_name.emplace(name, std::make_unique<ClassInfo>()).first;
  ClassInfo& info = *it->second;
  info.name = name;
  info.type = type;
  r.by_type[type] = &info;
  return info;
}

// Returns false only when no such method is bound. A method that throws a std::exception is logged
// and still gives true, so true means it was found and called, not that it succeeded.
bool call_method(Component& c, std::string_view method, const Value& arg) {
  const ClassInfo* cls = c.class_info();
  const MethodInfo* m = cls ? cls->method(method) : nullptr;
  if (!m) {
    spdlog::warn("no method \"{}\" bound on {} ({})", method, c.class_name(),
                 c.game_object().path());
    return false;
  }
  try {
    m->call(c, arg);
  } catch (const std::exception& e) {
    spdlog::error("{}.{} failed: {}", c.class_name(), method, e.what());
  }
  return true;
}

// An unknown field and one without a getter both read as none, which a caller cannot tell from a
// field whose value is none.
Value read_field(const Component& c, std::string_view field) {
  const ClassInfo* cls = c.class_info();
  const FieldInfo* f = cls ? cls->field(field) : nullptr;
  if (!f || !f->get) return Value::none();
  return f->get(c);
}

namespace detail {
bool json_number(const nlohmann::json& j, double& out) {
  if (j.is_number()) {
    out = j.get<double>();
    return true;
  }
  if (j.is_boolean()) {
    out = j.get<bool>() ? 1 : 0;
    return true;
  }
  return false;
}

// The length must be exactly n. On failure out may be partly written: [1, 2, "x"] with n = 3
// stores two floats before returning false, so callers pass a scratch array.
bool json_vec(const nlohmann::json& j, float* out, int n) {
  if (!j.is_array() || int(j.size()) != n) return false;
  for (int i = 0; i < n; ++i) {
    if (!j[i].is_number() || !number_fits<float>(j[i].get<double>())) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}

bool json_color(const nlohmann::json& j, Color& out) {
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Alpha stays 1 when the array has three entries. Array components are taken as they are, not
    // scaled or clamped, unlike the hex form below.
    float v[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number() || !number_fits<float>(j[i].get<double>())) return false;
      v[i] = j[i].get<float>();
    }
    out = {v[0], v[1], v[2], v[3]};
    return true;
  }
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    unsigned v[4] = {255, 255, 255, 255};
    // Two digits per channel: 7 characters give 3 rounds, 9 give 4. "#ff8000" becomes 255, 128, 0
    // and the preset 255, so about (1, 0.502, 0, 1).
    for (std::size_t i = 0; i < (s.size() - 1) / 2; ++i) {
      char* end = nullptr;
      std::string part = s.substr(1 + i * 2, 2);
      v[i] = unsigned(std::strtoul(part.c_str(), &end, 16));
      // strtoul stops at the first character it cannot use, so "4g" leaves end on the g and the
      // colour is refused.
      if (!end || *end) return false;
    }
    out = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
    return true;
  }
  return false;
}

bool json_is_null(const nlohmann::json& j) {
  return j.is_null();
}

bool json_string(const nlohmann::json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

bool json_array_size(const nlohmann::json& j, std::size_t& size) {
  if (!j.is_array()) return false;
  size = j.size();
  return true;
}

// The index is not checked and the const operator[] does not add elements, so i must be below the
// size json_array_size gave.
const nlohmann::json& json_element(const nlohmann::json& j, std::size_t i) {
  return j[i];
}
}  // namespace detail

// Whole numbers also count, with 0 as false; 1.0 is a floating-point number in JSON and is
// refused. The comma expression reports the error and then yields false, leaving m unchanged.
bool FieldTraits<bool>::set(bool& m, const nlohmann::json& j, LoadContext& ctx) {
  if (j.is_boolean())
    m = j.get<bool>();
  else if (j.is_number_integer())
    m = j.get<int>() != 0;
  else
    return ctx.fail("expected true or false"), false;
  return true;
}

bool FieldTraits<std::string>::set(std::string& m, const nlohmann::json& j, LoadContext& ctx) {
  if (!j.is_string()) return ctx.fail("expected a string"), false;
  m = j.get<std::string>();
  return true;
}

bool FieldTraits<Vec2>::set(Vec2& m, const nlohmann::json& j, LoadContext& ctx) {
  // Parsed into a local first, so a bad second entry cannot leave m half changed.
  float v[2];
  if (!detail::json_vec(j, v, 2)) return ctx.fail("expected [x, y]"), false;
  m = {v[0], v[1]};
  return true;
}

bool FieldTraits<Vec3>::set(Vec3& m, const nlohmann::json& j, LoadContext& ctx) {
  float v[3] = {0, 0, 0};
  // Two numbers are accepted as well: the first try fails on the length before touching v, so [4,
  // 5] gives (4, 5, 0) with z from the initialiser.
  if (!detail::json_vec(j, v, 3) && !detail::json_vec(j, v, 2))
    return ctx.fail("expected [x, y, z]"), false;
  m = {v[0], v[1], v[2]};
  return true;
}

bool FieldTraits<Color>::set(Color& m, const nlohmann::json& j, LoadContext& ctx) {
  // Can write straight into m, since json_color assigns its output only once the whole colour has
  // been read.
  if (!detail::json_color(j, m))
    return ctx.fail("expected a colour \"#rrggbb[aa]\" or [r, g, b, a]"), false;
  return true;
}

bool FieldTraits<Rect>::set(Rect& m, const nlohmann::json& j, LoadContext& ctx) {
  float v[4];
  if (!detail::json_vec(j, v, 4)) return ctx.fail("expected [x, y, w, h]"), false;
  m = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace engine
