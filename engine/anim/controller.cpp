// Controller documents: parameters, states with their clips, and transitions.
#include <map>

#include <nlohmann/json.hpp>

#include "platform/bind.h"
#include "platform/animation.h"

namespace engine {

namespace {
using json = nlohmann::json;

// Turns a JSON document into an AnimatorController whose transitions and conditions refer to
// states and parameters by index. parse reads parameters, states, the default state and then
// transitions, in that order, because each later section is resolved through parameter_index and
// state_index against the vectors already filled. mode_fits and type_name serve the check of each
// condition against its parameter's type. The first problem ends the parse: the caller's error
// string, if given, receives the id, the place in the document and the reason, and null is
// returned, so a half-built controller never gets out.
const char* type_name(ParameterType t) {
  switch (t) {
    case ParameterType::Bool:
      return "bool";
    case ParameterType::Trigger:
      return "trigger";
    case ParameterType::Int:
      return "int";
    case ParameterType::Float:
      return "float";
  }
  return "?";
}

// Checks that `mode` applies to a parameter of type `type`; Trigger parameters take "if" too.
bool mode_fits(ConditionMode& mode, ParameterType type) {
  switch (type) {
    case ParameterType::Trigger:
      // The rewrite goes through the reference, so a trigger condition written as "if" is stored
      // with mode Trigger. The caller must pass the variable it keeps, not a copy.
      if (mode == ConditionMode::If) mode = ConditionMode::Trigger;
      return mode == ConditionMode::Trigger;
    case ParameterType::Bool:
      return mode == ConditionMode::If || mode == ConditionMode::IfNot;
    case ParameterType::Int:
    case ParameterType::Float:
      return mode == ConditionMode::Greater || mode == ConditionMode::Less ||
             mode == ConditionMode::Equals || mode == ConditionMode::NotEqual;
  }
  return false;
}
}  // namespace

// Indexes `params` with no bounds check, so it must be given the list that the conditions were
// resolved against, normally the same controller's parameters.
bool AnimatorTransition::has_trigger(const std::vector<AnimatorParameter>& params) const {
  for (auto& c : conditions)
    if (params[c.parameter].type == ParameterType::Trigger) return true;
  return false;
}

int AnimatorController::parameter_index(std::string_view name) const {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return int(i);
  return -1;
}

// Returns -1 for an unknown name. A transition's `from` also uses -1, there meaning any state, so
// a failed lookup has to be caught before the result is stored.
int AnimatorController::state_index(std::string_view name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return int(i);
  return -1;
}

std::shared_ptr<AnimatorController> AnimatorController::parse(const json& doc,
                                                              const std::string& id,
                                                              std::string* error) {
  // `where` is the path inside the document and `why` the reason. Both are captured by reference
  // in `fail`, so they must be set before it is called.
  std::string where, why;
  // For id "hero", a bad speed in state Run gives "hero: states.Run.speed: expected a number". An
  // empty `where` drops out together with its colon.
  auto fail = [&]() -> std::shared_ptr<AnimatorController> {
    if (error) *error = id + ": " + (where.empty() ? "" : where + ": ") + why;
    return nullptr;
  };
  // The comma operator runs left to right: the reason is assigned first, then the null pointer
  // from fail() is what gets returned. The other error exits use the same form.
  if (!doc.is_object()) return why = "a controller must be a JSON object", fail();
  auto ctl = std::make_shared<AnimatorController>();
  ctl->id = id;

  static const std::map<std::string, ParameterType, std::less<>> types = {
      {"bool", ParameterType::Bool},
      {"trigger", ParameterType::Trigger},
      {"int", ParameterType::Int},
      {"float", ParameterType::Float}};
  if (doc.contains("parameters")) {
    const json& ps = doc["parameters"];
    if (!ps.is_object()) return where = "parameters", why = "expected {\"name\": \"type\"}", fail();
    // nlohmann::json keeps object keys sorted, so parameter indices follow the order of the names,
    // not the order in which they were written.
    for (auto& [name, type] : ps.items()) {
      where = "parameters." + name;
      auto it = type.is_string() ? types.find(type.get<std::string>()) : types.end();
      if (it == types.end()) return why = "expected bool, trigger, int or float", fail();
      ctl->parameters.push_back({name, it->second});
    }
  }

  if (!doc.contains("states") || !doc["states"].is_object() || doc["states"].empty())
    return where = "states", why = "expected {\"Name\": {\"clip\": ...}} with a state", fail();
  // States are sorted by name as well: a document listing Run before Idle gives Idle index 0. The
  // position in the file therefore cannot tell which state comes first.
  for (auto& [name, sj] : doc["states"].items()) {
    where = "states." + name;
    // Reserved because `state_ref` below turns "any" into -1; a real state of that name could not
    // be told apart in `from`.
    if (name == "any") return why = "\"any\" names every state and cannot be a state", fail();
    if (!sj.is_object()) return why = "a state must be a JSON object", fail();
    AnimatorState st;
    st.name = name;
    // A missing or null clip is accepted and leaves the state without one. A path that fails to
    // load rejects the whole controller with the loader's own message.
    if (sj.contains("clip") && !sj["clip"].is_null()) {
      if (!sj["clip"].is_string()) return where += ".clip", why = "expected a clip path", fail();
      std::string clip_error;
      st.clip = load_animation_clip(sj["clip"].get<std::string>(), &clip_error);
      if (!st.clip) return where += ".clip", why = clip_error, fail();
    }
    if (sj.contains("speed")) {
      // The type test comes first because get<double>() throws on a value that is not a number.
      // The range is tested on the double, before it is narrowed to float.
      if (!sj["speed"].is_number() || !detail::number_fits<float>(sj["speed"].get<double>()))
        return where += ".speed", why = "expected a number", fail();
      st.speed = sj["speed"].get<float>();
    }
    ctl->states.push_back(std::move(st));
  }

  where = "default";
  // With a single state the key may be left out and default_state keeps its initial value. With
  // two or more it is required, since the sorted order says nothing about which one should start.
  if (doc.contains("default")) {
    if (!doc["default"].is_string()) return why = "expected a state name", fail();
    ctl->default_state = ctl->state_index(doc["default"].get<std::string>());
    if (ctl->default_state < 0)
      return why = "no state named \"" + doc["default"].get<std::string>() + "\"", fail();
  } else if (ctl->states.size() > 1) {
    return why = "missing (which state comes first?)", fail();
  }

  // Both spellings of the two-word modes are in use in content files.
  static const std::map<std::string, ConditionMode, std::less<>> modes = {
      {"if", ConditionMode::If},
      {"if_not", ConditionMode::IfNot},
      {"ifnot", ConditionMode::IfNot},
      {"greater", ConditionMode::Greater},
      {"less", ConditionMode::Less},
      {"equals", ConditionMode::Equals},
      {"not_equal", ConditionMode::NotEqual},
      {"notequal", ConditionMode::NotEqual},
      {"trigger", ConditionMode::Trigger}};
  if (doc.contains("transitions")) {
    const json& ts = doc["transitions"];
    if (!ts.is_array()) return where = "transitions", why = "expected a list", fail();
    for (std::size_t i = 0; i < ts.size(); ++i) {
      const json& tj = ts[i];
      where = "transitions[" + std::to_string(i) + "]";
      if (!tj.is_object()) return why = "a transition must be a JSON object", fail();
      AnimatorTransition t;
      // Resolves one end of the transition. On failure it has already extended `where` and set
      // `why`, so the caller only needs to call fail().
      auto state_ref = [&](const char* key, bool allow_any, int& out) {
        if (!tj.contains(key) || !tj[key].is_string()) {
          where += std::string(".") + key;
          why = "expected a state name";
          return false;
        }
        std::string name = tj[key].get<std::string>();
        // Only `from` allows this. In `to`, "any" goes through the normal lookup and fails, as no
        // state can carry that name.
        if (allow_any && name == "any") return out = -1, true;
        out = ctl->state_index(name);
        if (out < 0) {
          where += std::string(".") + key;
          why = "no state named \"" + name + "\"";
          return false;
        }
        return true;
      };
      // The || stops at the first failure, so `where` gets one key appended and not both.
      if (!state_ref("from", true, t.from) || !state_ref("to", false, t.to)) return fail();
      if (tj.contains("exit_time") && !tj["exit_time"].is_null()) {
        if (!tj["exit_time"].is_number() ||
            !detail::number_fits<float>(tj["exit_time"].get<double>()))
          return where += ".exit_time", why = "expected a normalized time or null", fail();
        t.exit_time = tj["exit_time"].get<float>();
      }
      if (tj.contains("conditions")) {
        const json& cs = tj["conditions"];
        if (!cs.is_array()) return where += ".conditions", why = "expected a list", fail();
        for (std::size_t k = 0; k < cs.size(); ++k) {
          const json& cj = cs[k];
          where = "transitions[" + std::to_string(i) + "].conditions[" + std::to_string(k) + "]";
          // The size is tested before the elements are read, because operator[] on a const json
          // array does not check its bounds.
          if (!cj.is_array() || cj.size() < 2 || !cj[0].is_string() || !cj[1].is_string())
            return why = "expected [parameter, mode] or [parameter, mode, value]", fail();
          AnimatorCondition c;
          std::string pname = cj[0].get<std::string>(), mname = cj[1].get<std::string>();
          c.parameter = ctl->parameter_index(pname);
          if (c.parameter < 0) return why = "no parameter named \"" + pname + "\"", fail();
          auto mit = modes.find(mname);
          if (mit == modes.end()) return why = "unknown mode \"" + mname + "\"", fail();
          c.mode = mit->second;
          ParameterType type = ctl->parameters[c.parameter].type;
          // May change c.mode from If to Trigger, so it has to run before the condition is stored.
          // The message quotes `mname`, the spelling used in the document.
          if (!mode_fits(c.mode, type))
            return why = "mode \"" + mname + "\" does not apply to the " + type_name(type) +
                         " parameter \"" + pname + "\"",
                   fail();
          // Numeric parameters need exactly three elements: ["Speed", "greater", 0.1] passes and
          // ["Speed", "greater"] fails. For Bool and Trigger a third element is ignored and the
          // threshold keeps its default.
          if (type == ParameterType::Int || type == ParameterType::Float) {
            if (cj.size() != 3 || !cj[2].is_number())
              return why = "mode \"" + mname + "\" needs a number to compare with", fail();
            c.threshold = cj[2].get<double>();
          }
          t.conditions.push_back(c);
        }
      }
      ctl->transitions.push_back(std::move(t));
    }
  }
  return ctl;
}

}  // namespace engine
