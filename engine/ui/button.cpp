// Button actions configured in scenes and the button component.
#include "platform/log.h"

#include <nlohmann/json.hpp>

#include "engine/ui/ui_internal.h"
#include "platform/bind.h"

namespace engine {

namespace {

// The component of `o` an action calls: the named one, else the first whose class binds `method`.
Component* action_receiver(const GameObject& o, const std::string& component,
                           const std::string& method) {
  for (auto& c : o.components()) {
    // Components that are no longer alive can still be listed here, so they are passed over before
    // their class is looked at.
    if (!c->alive()) continue;
    const ClassInfo* cls = c->class_info();
    if (!cls) continue;
    if (!component.empty()) {
      bool named = false;
      // Walking the base chain lets an action name a base class and still reach a component of a
      // derived one.
      for (const ClassInfo* k = cls; k; k = k->base) named = named || k->name == component;
      // The first live component that fits the name settles the search. If its class does not bind
      // the method the result is null, even when a later component of the same name would bind it.
      if (named) return cls->method(method) ? c.get() : nullptr;
      continue;
    }
    if (cls->method(method)) return c.get();
  }
  return nullptr;
}

// Base class names count here as in action_receiver, but nothing is asked about methods. The
// loader uses this to tell a missing component from a missing method.
bool has_component_named(const GameObject& o, const std::string& name) {
  for (auto& c : o.components())
    for (const ClassInfo* k = c->class_info(); k; k = k->base)
      if (k->name == name) return true;
  return false;
}

bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
  // Numbers are compared as doubles whatever their stored type, so 1 matches 1.0. Integers too
  // large for a double's 53 bits of precision can match although they differ slightly.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
  if (a.is_string() && b.is_string()) return a.get<std::string>() == b.get<std::string>();
  return a == b;
}

// The argument of an action as written (null when it has none).
const nlohmann::json& arg_of(const UiAction& a) {
  // Static, because the function returns a reference that must stay valid after it returns.
  static const nlohmann::json none;
  return a.arg ? *a.arg : none;
}

}  // namespace

// A class target is searched for in the current world at each call, while an object target goes
// through its handle. A failed lookup gives false, otherwise the result is that of call_method.
bool UiAction::invoke() const {
  if (!target_class.empty()) {
    const ClassInfo* cls = find_class(target_class);
    if (!cls) return false;
    Component* found = nullptr;
    // The first active, enabled component in the world's order wins, and derived classes qualify
    // through is_a. Since nothing is cached, the receiver may be created or replaced after the
    // scene has loaded.
    for (Component* c : World::current().components())
      if (c->alive() && c->is_active_and_enabled() && c->class_info() &&
          c->class_info()->is_a(*cls)) {
        found = c;
        break;
      }
    if (!found) {
      spdlog::warn("UI action \"{}\": no {} exists", method, target_class);
      return false;
    }
    return call_method(*found, method, Value::from_json(arg_of(*this)));
  }
  GameObject* o = target.get();
  if (!o) {
    spdlog::warn("UI action \"{}\": its target is gone", method);
    return false;
  }
  Component* c = action_receiver(*o, component, method);
  if (!c) {
    spdlog::warn("UI action: no component{} of {} binds method \"{}\"",
                 component.empty() ? "" : " \"" + component + "\"", o->path(), method);
    return false;
  }
  return call_method(*c, method, Value::from_json(arg_of(*this)));
}

// The shape of the JSON is checked in full before anything is written to `m`, so a malformed
// action leaves it as it was. Failures found later, in the class or object lookup, come after the
// first fields are set.
bool FieldTraits<UiAction>::set(UiAction& m, const nlohmann::json& j, LoadContext& ctx) {
  if (!j.is_object())
    return ctx.fail(R"(expected an action {"target": path, "method": name})"), false;
  // Unknown keys are errors, so a misspelt optional key is not silently dropped. "comment" is
  // accepted and then ignored.
  for (auto& [k, v] : j.items())
    if (k != "target" && k != "method" && k != "arg" && k != "component" && k != "comment")
      return ctx.fail("unknown action key \"" + k + "\""), false;
  if (!j.contains("method") || !j["method"].is_string() || j["method"].get<std::string>().empty())
    return ctx.fail("an action needs a \"method\" name"), false;
  if (j.contains("component") && !j["component"].is_string())
    return ctx.fail("an action's \"component\" must be a class name"), false;
  if (!j.contains("target") || !j["target"].is_string())
    return ctx.fail("an action needs a \"target\" object path"), false;
  m.method = j["method"].get<std::string>();
  m.component = j.value("component", std::string());
  // The argument is immutable and shared, so copying an action copies a pointer and not the JSON.
  // A missing "arg" leaves the pointer null, which arg_of turns into a JSON null.
  m.arg = j.contains("arg") ? std::make_shared<const nlohmann::json>(j["arg"]) : nullptr;
  std::string path = j["target"].get<std::string>();
  // A leading '#' selects a class instead of a path: "#Shop" gives target_class "Shop". Class and
  // method can be checked at once because no scene object is needed; the component itself is
  // looked up by invoke.
  if (!path.empty() && path[0] == '#') {
    m.target_class = path.substr(1);
    const ClassInfo* cls = find_class(m.target_class);
    if (!cls) return ctx.fail("unknown class \"" + m.target_class + "\""), false;
    if (!cls->method(m.method))
      return ctx.fail("class \"" + m.target_class + "\" does not bind method \"" + m.method + "\""),
             false;
    return true;
  }
  // The path may name an object that has not been loaded yet, so it is resolved later. `m` and
  // `ctx` are captured by reference and must stay at the same address until then; a vector holding
  // `m` must not reallocate in between. `path` is a local and is therefore copied.
  ctx.defer([&m, path, &ctx] {
    GameObject* o = ctx.resolve(path);
    if (!o) return ctx.fail("reference \"" + path + "\" resolves to nothing");
    m.target = o;
    // Every component of the file exists now, so a misspelt method is caught at load time.
    if (!m.component.empty()) {
      if (!has_component_named(*o, m.component))
        return ctx.fail("object \"" + path + "\" has no component \"" + m.component + "\"");
      if (!action_receiver(*o, m.component, m.method))
        return ctx.fail("component \"" + m.component + "\" of \"" + path +
                        "\" does not bind method \"" + m.method + "\"");
      return;
    }
    if (!action_receiver(*o, "", m.method))
      ctx.fail("no component of \"" + path + "\" binds method \"" + m.method + "\"");
  });
  return true;
}

// The list has a fixed order: target, method, argument, component.
Value FieldTraits<UiAction>::get(const UiAction& m) {
  Value r;
  r.kind = Value::Kind::List;
  r.list = {Value::of(m.target.get()), Value::of(m.method), Value::from_json(arg_of(m)),
            Value::of(m.component)};
  return r;
}

// The target goes through `remap`, so a copied action can point at the copied object instead of
// the source's. A class target needs no remapping because it is a name looked up on invoke.
void FieldTraits<UiAction>::copy(UiAction& d, const UiAction& s, const RemapFn& remap) {
  d.component = s.component;
  d.target_class = s.target_class;
  d.method = s.method;
  d.arg = s.arg;
  GameObject* t = s.target.get();
  d.target = t ? static_cast<GameObject*>(remap(t)) : nullptr;
}

void Button::click() {
  if (!interactable) return;
  // Actions may change this button (or remove it), so they run from copies.
  Handle<Button> self(this);
  std::vector<UiAction> actions = on_click;
  // Results are ignored, so a failed action does not stop those after it. The loop touches only
  // locals, which matters once an action has destroyed the button.
  for (auto& a : actions) a.invoke();
  // The handle becomes null when the button is gone, and click_listeners is a member, so this test
  // has to come before it is read.
  if (!self) return;
  // Taken after the actions have run, so a listener added by an action is called in this same
  // click.
  auto listeners = click_listeners;
  for (auto& fn : listeners) {
    try {
      if (fn) fn();
    } catch (const std::exception& e) {
      spdlog::error("click listener of {} failed: {}", game_object().path(), e.what());
    }
  }
}

// A null `arg` matches an action with any argument, while a pointer to a JSON null matches only
// actions whose argument is absent or null.
bool Button::calls(std::string_view method, const nlohmann::json* arg) const {
  auto match = [&](const std::vector<UiAction>& list) {
    for (auto& a : list)
      if (a.method == method && (!arg || json_equal(arg_of(a), *arg))) return true;
    return false;
  };
  return match(on_click) || match(on_pointer_down);
}

void Button::bind(ClassBuilder<Button>& b) {
  b.field("interactable", &Button::interactable)
      .field("on_click", &Button::on_click)
      .field("on_pointer_down", &Button::on_pointer_down)
      .field("pressed_scale", &Button::pressed_scale)
      .method("Click", &Button::click);
}

}  // namespace engine
