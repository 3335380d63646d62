#include "services/control.h"

#include "platform/json_text.h"

#include <cmath>
#include <system_error>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

namespace services {

namespace {

void write_string(std::string& out, std::string_view s) {
  // Broken bytes would make the whole line unreadable to JSON tools: they become U+FFFD.
  out.push_back('"');
  engine::append_json_escaped(out, s);
  out.push_back('"');
}

void write_value(std::string& out, const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, child] : v.items()) {
        if (!first) out += ", ";
        first = false;
        write_string(out, key);
        out += ": ";
        write_value(out, child);
      }
      out.push_back('}');
      break;
    }
    case nlohmann::ordered_json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& child : v) {
        if (!first) out += ", ";
        first = false;
        write_value(out, child);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::ordered_json::value_t::string:
      write_string(out, v.get_ref<const std::string&>());
      break;
    default:
      // Numbers, booleans and null: the library's shortest round-trip form (NaN becomes null).
      out += v.dump();
  }
}

}  // namespace

EventLog::EventLog(std::filesystem::path file) : path_(std::move(file)) {
  if (path_.empty()) return;
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  file_ = std::fopen(path_.c_str(), "ab");
  if (!file_) {
    spdlog::error("services: cannot open event log '{}': {}; events kept in memory only",
                  path_.string(), std::error_code(errno, std::generic_category()).message());
  }
}

EventLog::~EventLog() {
  if (file_) std::fclose(file_);
}

void EventLog::set_clock(std::function<double()> clock) {
  auto shared = clock ? std::make_shared<const std::function<double()>>(std::move(clock)) : nullptr;
  std::lock_guard lock(clock_mutex_);
  clock_ = std::move(shared);
}

std::string EventLog::format_line(double t, std::string_view service, std::string_view event,
                                  const nlohmann::ordered_json& params) {
  std::string line;
  line.reserve(96);
  line += "{\"t\": ";
  // fmt ignores the C locale, so a game running under a comma-decimal locale still writes dots.
  line += fmt::format("{:.2f}", std::isfinite(t) ? t : 0.0);
  line += ", \"service\": ";
  write_string(line, service);
  line += ", \"event\": ";
  write_string(line, event);
  line += ", \"params\": ";
  if (params.is_object()) {
    write_value(line, params);
  } else {
    line += "{}";
  }
  line.push_back('}');
  return line;
}

void EventLog::append(std::string_view service, std::string_view event,
                      const nlohmann::ordered_json& params) {
  if (event.empty()) {
    spdlog::warn("services: event from '{}' without a name dropped", service);
    return;
  }
  if (service != "primary" && service != "secondary" && service != "attribution" &&
      service != "game_analytics") {
    spdlog::warn("services: event '{}' from unknown service '{}'", event, service);
  }
  const bool params_ok = params.is_object() || params.is_null();
  if (!params_ok) {
    spdlog::warn("services: event '{}' params are {} ({}), not an object; logged as {{}}", event,
                 params.type_name(),
                 params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  double t = 0.0;
  std::shared_ptr<const std::function<double()>> clock;
  {
    std::lock_guard lock(clock_mutex_);
    clock = clock_;
  }
  if (clock) {
    try {
      t = (*clock)();
    } catch (const std::exception& e) {
      spdlog::error("services: event clock failed: {}", e.what());
    }
  }

  EventRecord record;
  record.t = t;
  record.service = std::string(service);
  record.event = std::string(event);
  record.params = params.is_object() ? params : nlohmann::ordered_json::object();
  std::string line = format_line(t, service, event, record.params);
  line.push_back('\n');

  std::lock_guard lock(mutex_);
  if (file_) {
    // One write and a flush per line, so a process killed at any point leaves whole lines.
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
      spdlog::error("services: writing the event log '{}' failed; events kept in memory only",
                    path_.string());
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  ++counts_[record.event];
  records_.push_back(std::move(record));
}

std::size_t EventLog::count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(event);
  return it == counts_.end() ? 0 : it->second;
}

std::vector<EventRecord> EventLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace services
