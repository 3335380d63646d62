// Clip documents: parsing, sampling, and the cached loaders for clips and controllers.
#include "platform/log.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/animation.h"
#include "platform/bind.h"

namespace engine {

namespace {
using json = nlohmann::json;

// The longer suffix is tried first: "blow.anim.json" gives "blow", where testing ".json" first
// would leave "blow.anim". A file named just ".json" keeps its name.
std::string clip_stem(const std::string& id) {
  std::string file = std::filesystem::path(id).filename().string();
  for (const char* ext : {".anim.json", ".json"}) {
    std::string e = ext;
    if (file.size() > e.size() && file.compare(file.size() - e.size(), e.size(), e) == 0)
      return file.substr(0, file.size() - e.size());
  }
  return file;
}

// A key value as numeric components, when it has a numeric reading: a number, a list of 1 to 4
// numbers, or a colour string.
// A number a float holds: converting one past that is undefined.
bool float_number(const json& v) {
  return v.is_number() && detail::number_fits<float>(v.get<double>());
}

// Returns how many floats were written, or 0 when the value has no numeric reading. `out` needs
// room for four, and is meaningful only when the result is not 0: [1, "a"] writes the first slot
// before failing.
int numeric_components(const json& v, float* out) {
  if (float_number(v)) {
    out[0] = v.get<float>();
    return 1;
  }
  if (v.is_array() && !v.empty() && v.size() <= 4) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!float_number(v[i])) return 0;
      out[i] = v[i].get<float>();
    }
    return int(v.size());
  }
  // A colour string counts as four components, so colours blend between keys like any list of four
  // numbers.
  if (v.is_string()) {
    Color c;
    if (detail::json_color(v, c)) {
      out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
      return 4;
    }
  }
  return 0;
}

// Checks only the form of the name: "Light.intensity" becomes component "Light" and field
// "intensity", while ".x", "A." and "A.b.c" are refused. Whether the component and field exist is
// settled in ClipBinding::bind, when there is an object to look at.
bool parse_property(AnimationCurve& c, std::string& error) {
  static const std::map<std::string, CurveTarget, std::less<>> builtin = {
      {"active", CurveTarget::Active},
      {"position", CurveTarget::Position},
      {"local_position", CurveTarget::LocalPosition},
      {"rotation", CurveTarget::Rotation},
      {"scale", CurveTarget::Scale}};
  if (auto it = builtin.find(c.property); it != builtin.end()) {
    c.target = it->second;
    return true;
  }
  auto dot = c.property.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == c.property.size() ||
      c.property.find('.', dot + 1) != std::string::npos) {
    error = "unknown property \"" + c.property +
            "\" (expected active, position, local_position, rotation, scale or Component.field)";
    return false;
  }
  c.target = CurveTarget::Field;
  c.component = c.property.substr(0, dot);
  c.field = c.property.substr(dot + 1);
  return true;
}

// Reads the keys and settles how the curve is sampled; `error` is set on failure.
bool parse_keys(AnimationCurve& c, const json& keys, std::string& where, std::string& error) {
  if (!keys.is_array() || keys.empty()) {
    where += ".keys";
    error = "expected a non-empty list of [t, value]";
    return false;
  }
  bool all_numeric = true, same_size = true;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const json& key = keys[k];
    // Extends the caller's location, so "curves[2]" becomes "curves[2].keys[1]" in the message.
    auto at_key = [&](const char* message) {
      where += ".keys[" + std::to_string(k) + "]";
      error = message;
      return false;
    };
    if (!key.is_array() || key.size() != 2 || !float_number(key[0]))
      return at_key("expected [t, value]");
    AnimationKey ak;
    ak.time = key[0].get<float>();
    const json& value = key[1];
    // The original JSON is kept beside the floats, because a field curve that cannot be blended
    // writes this value unchanged.
    ak.value = std::make_shared<const json>(value);
    // Equal times are allowed and make a jump: with keys at 1.0 holding 5 and then 9, the curve
    // heads for 5 and shows 9 from 1.0 on. Descending times would break the binary search in
    // key_at.
    if (ak.time < 0 || (!c.keys.empty() && ak.time < c.keys.back().time))
      return at_key("key times must be ascending and not negative");
    int n = numeric_components(value, ak.v);
    switch (c.target) {
      case CurveTarget::Active:
        // A JSON boolean has no numeric reading, so this case fills in the value and the count
        // itself.
        if (!value.is_boolean() && !value.is_number()) return at_key("expected true or false");
        ak.v[0] = (value.is_boolean() ? value.get<bool>() : value.get<double>() != 0);
        n = 1;
        break;
      case CurveTarget::Rotation:
        if (!value.is_number() && !(value.is_array() && n == 3))
          return at_key("expected an angle or [x, y, z] in degrees");
        break;
      case CurveTarget::Position:
      case CurveTarget::LocalPosition:
      case CurveTarget::Scale:
        // Two components are enough here; the write then keeps the target's current z.
        if (!value.is_array() || (n != 2 && n != 3)) return at_key("expected [x, y] or [x, y, z]");
        break;
      case CurveTarget::Field:
        break;
    }
    if (n == 0) all_numeric = false;
    // components still holds the count of the previous key here, so any change of size between
    // neighbours is noticed.
    if (!c.keys.empty() && n != c.components) same_size = false;
    c.components = n;
    c.keys.push_back(std::move(ak));
  }
  // A single non-numeric key turns the whole curve into steps, numeric keys included. This comes
  // before the size check because values written as they stand may differ in shape.
  if (c.target == CurveTarget::Field && !all_numeric) {
    // Text, asset ids and booleans step as written.
    c.components = 0;
    c.step = true;
    return true;
  }
  if (!same_size) {
    where += ".keys";
    error = "keys mix values of different sizes";
    return false;
  }
  // On and off have no values between them, so this overrides a "step" of false in the document.
  if (c.target == CurveTarget::Active) c.step = true;
  return true;
}
}  // namespace

// Finds the last key at or before t, or key 0 when t lies before them all. With keys at 0, 1 and
// 2, a time of 1.5 gives index 1. Among keys of equal time the last one wins.
int AnimationCurve::key_at(double t) const {
  auto it = std::upper_bound(keys.begin(), keys.end(), t,
                             [](double v, const AnimationKey& k) { return v < k.time; });
  return it == keys.begin() ? 0 : int(it - keys.begin()) - 1;
}

// `out` must hold at least max(components, 1) floats. Between a key of 10 at 1.0 and one of 20 at
// 3.0, time 1.5 gives a fraction of 0.25 and the value 12.5.
void AnimationCurve::sample(double t, float* out) const {
  int n = std::max(components, 1);
  int i = key_at(t);
  const AnimationKey& a = keys[i];
  // The first value holds before the first key and the last value after the last key.
  if (step || t <= a.time || i + 1 >= int(keys.size())) {
    for (int c = 0; c < n; ++c) out[c] = a.v[c];
    return;
  }
  // key_at returned the last key not after t, so b lies strictly later than a and the division
  // below is never by zero.
  const AnimationKey& b = keys[i + 1];
  float f = float((t - a.time) / (b.time - a.time));
  for (int c = 0; c < n; ++c) out[c] = a.v[c] + (b.v[c] - a.v[c]) * f;
}

// Maps time since the start to a time inside the clip. For a looping clip of length 2, 5 gives 1,
// -0.5 gives 1.5 and exactly 2 gives 0; without looping the time is clamped to the ends. A zero
// length returns early because fmod by zero yields NaN.
double AnimationClip::local_time(double t) const {
  if (length <= 0) return 0;
  if (!loop) return std::clamp(t, 0.0, double(length));
  double w = std::fmod(t, double(length));
  return w < 0 ? w + length : w;
}

std::shared_ptr<AnimationClip> AnimationClip::parse(const json& doc, const std::string& id,
                                                    std::string* error) {
  // The first fault rejects the whole clip. Each failing return fills `where` and `why` before
  // calling fail, which joins them into a message such as "id: curves[2].path: expected a string".
  std::string where, why;
  auto fail = [&]() -> std::shared_ptr<AnimationClip> {
    if (error) *error = id + ": " + (where.empty() ? "" : where + ": ") + why;
    return nullptr;
  };
  if (!doc.is_object()) return why = "a clip must be a JSON object", fail();
  auto clip = std::make_shared<AnimationClip>();
  clip->id = id;
  clip->name = clip_stem(id);
  bool has_length = doc.contains("length");
  if (has_length) {
    if (!float_number(doc["length"]) || doc["length"].get<double>() < 0)
      return where = "length", why = "expected a duration in seconds", fail();
    clip->length = doc["length"].get<float>();
  }
  if (doc.contains("loop")) {
    if (!doc["loop"].is_boolean()) return where = "loop", why = "expected true or false", fail();
    clip->loop = doc["loop"].get<bool>();
  }
  if (doc.contains("ambient")) {
    if (!doc["ambient"].is_boolean())
      return where = "ambient", why = "expected true or false", fail();
    clip->ambient = doc["ambient"].get<bool>();
  }
  // Collects the latest key or event time, which becomes the length when the document gives none.
  float last_time = 0;
  if (doc.contains("curves")) {
    const json& curves = doc["curves"];
    if (!curves.is_array()) return where = "curves", why = "expected a list", fail();
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const json& cj = curves[i];
      where = "curves[" + std::to_string(i) + "]";
      if (!cj.is_object()) return why = "a curve must be a JSON object", fail();
      AnimationCurve c;
      if (cj.contains("path")) {
        if (!cj["path"].is_string()) return where += ".path", why = "expected a string", fail();
        c.path = cj["path"].get<std::string>();
      }
      if (!cj.contains("property") || !cj["property"].is_string())
        return where += ".property", why = "expected a property name", fail();
      c.property = cj["property"].get<std::string>();
      if (!parse_property(c, why)) return where += ".property", fail();
      // Has to be read before parse_keys, which may force step to true; read afterwards, a false
      // in the document would undo that.
      if (cj.contains("step")) {
        if (!cj["step"].is_boolean())
          return where += ".step", why = "expected true or false", fail();
        c.step = cj["step"].get<bool>();
      }
      if (!cj.contains("keys")) return where += ".keys", why = "missing", fail();
      if (!parse_keys(c, cj["keys"], where, why)) return fail();
      last_time = std::max(last_time, c.keys.back().time);
      clip->curves.push_back(std::move(c));
    }
  }
  if (doc.contains("events")) {
    const json& evs = doc["events"];
    if (!evs.is_array()) return where = "events", why = "expected a list", fail();
    for (std::size_t i = 0; i < evs.size(); ++i) {
      const json& ej = evs[i];
      where = "events[" + std::to_string(i) + "]";
      if (!ej.is_object()) return why = "an event must be a JSON object", fail();
      if (!ej.contains("t") || !float_number(ej["t"]) || ej["t"].get<double>() < 0)
        return where += ".t", why = "expected a time in seconds", fail();
      if (!ej.contains("method") || !ej["method"].is_string() ||
          ej["method"].get<std::string>().empty())
        return where += ".method", why = "expected a method name", fail();
      AnimationEvent e;
      e.time = ej["t"].get<float>();
      e.method = ej["method"].get<std::string>();
      if (ej.contains("arg")) e.arg = Value::from_json(ej["arg"]);
      last_time = std::max(last_time, e.time);
      clip->events.push_back(std::move(e));
    }
    // Stable, so events with the same time keep their document order when played forward.
    std::stable_sort(
        clip->events.begin(), clip->events.end(),
        [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  }
  // A given length wins even if keys lie beyond it: with keys up to 2.0 and a length of 1.5,
  // playback does not go past 1.5. Events beyond the length are rejected instead, since the
  // playhead would not reach them.
  if (!has_length) clip->length = last_time;
  for (std::size_t i = 0; i < clip->events.size(); ++i)
    if (clip->events[i].time > clip->length)
      return where = "events", why = "an event lies past the clip's length", fail();
  return clip;
}

// ---- loading and caching ----

namespace {
// Turns open and parse failures into a message in `why`; `out` is assigned only when the parse
// succeeds.
bool read_json(const std::filesystem::path& path, json& out, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return why = "cannot open " + path.string(), false;
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    out = json::parse(ss.str());
  } catch (const json::exception& e) {  // a syntax error, or a number past what a double holds
    return why = std::string("malformed JSON: ") + e.what(), false;
  }
  return true;
}

// Documents parsed once per file version: a changed file (time or size) is read again.
template <class T>
class AssetCache {
 public:
  using Parse = std::shared_ptr<T> (*)(const json&, const std::string&, std::string*);

  // Logs each failure and also copies it to `error` when the caller passed one. Failures are not
  // cached, so the next call tries the file again.
  std::shared_ptr<T> load(const std::string& id, Parse parse, const char* kind,
                          std::string* error) {
    std::string why;
    auto result = load_inner(id, parse, why);
    if (!result) {
      spdlog::error("{} not loaded: {}", kind, why);
      if (error) *error = why;
    }
    return result;
  }

 private:
  struct Entry {
    std::shared_ptr<T> asset;
    std::filesystem::file_time_type mtime;
    std::uintmax_t size = 0;
  };

  std::shared_ptr<T> load_inner(const std::string& id, Parse parse, std::string& why) {
    World* w = World::current_or_null();
    if (!w) return why = id + ": no world to load content from", nullptr;
    if (id.empty()) return why = "empty content path", nullptr;
    std::filesystem::path path = w->options().content_dir / id;
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(path, ec);
    // The size is asked for only if the first call succeeded, since a second call would overwrite
    // its error code.
    std::uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
    if (ec) return why = id + ": file not found (" + path.string() + ")", nullptr;
    // Normalized, so "a/../b.json" and "b.json" share one entry. The asset keeps the id it was
    // first loaded under.
    std::string key = path.lexically_normal().string();
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end() && it->second.mtime == mtime && it->second.size == size)
        return it->second.asset;
    }
    json doc;
    if (!read_json(path, doc, why)) return why = id + ": " + why, nullptr;
    // Parsing runs unlocked: a controller loads its clips through the clip cache.
    auto asset = parse(doc, id, &why);
    if (!asset) return nullptr;
    std::lock_guard lock(mutex_);
    // The time and size were taken before the file was read, so a change made in between shows up
    // as a mismatch on the next load. Holders of a replaced asset keep the old one through their
    // shared pointer. Two threads loading the same file may both parse it; the later store stays
    // in the cache.
    entries_[key] = {asset, mtime, size};
    return asset;
  }

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Created on first use and shared by the whole program, so entries outlive a single world.
AssetCache<AnimationClip>& clip_cache() {
  static AssetCache<AnimationClip> c;
  return c;
}
AssetCache<AnimatorController>& controller_cache() {
  static AssetCache<AnimatorController> c;
  return c;
}
}  // namespace

// Callers asking for the same unchanged file share one clip object, so altering it would affect
// all of them.
std::shared_ptr<AnimationClip> load_animation_clip(const std::string& content_path,
                                                   std::string* error) {
  return clip_cache().load(content_path, &AnimationClip::parse, "animation clip", error);
}

// The cache compares only the controller's own file. A changed clip file alone leaves a cached
// controller with the clips it already holds.
std::shared_ptr<AnimatorController> load_animator_controller(const std::string& content_path,
                                                             std::string* error) {
  return controller_cache().load(content_path, &AnimatorController::parse, "animator controller",
                                 error);
}

}  // namespace engine
