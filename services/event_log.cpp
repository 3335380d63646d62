/*
 * Turns named events into one-line JSON records, kept in memory and, when a file could be opened,
 * appended to it. Opening the file first trims an unfinished last line, so new records start on a
 * line of their own. append() takes the time and builds the text before it locks the record list,
 * then writes, counts and stores under that one lock. The clock sits behind a separate lock and is
 * called with neither held.
 */
#include "services/control.h"

#include "platform/json_text.h"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include <spdlog/fmt/fmt.h>
#include "platform/log.h"

namespace services {

namespace {

void write_string(std::string& out, std::string_view s) {
  // Broken bytes would make the whole line unreadable to JSON tools: they become U+FFFD.
  out.push_back('"');
  engine::append_json_escaped(out, s);
  out.push_back('"');
}

// Recurses through objects and arrays by hand because dump() without an indent writes no blanks
// after commas and colons. {"a":[1,2]} comes out as {"a": [1, 2]}, in the order the keys were
// inserted.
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
  // Read access is for drop_cut_last_line(), which reads the tail back; O_APPEND puts each write
  // at the end of the file.
  fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    spdlog::error("services: cannot open event log '{}': {}; events kept in memory only",
                  path_.string(), std::error_code(errno, std::generic_category()).message());
    return;
  }
  drop_cut_last_line();
}

EventLog::~EventLog() {
  if (fd_ >= 0) ::close(fd_);
}

// Scans backwards in 4096-byte blocks. With 10000 bytes and the last newline at offset 5000, the
// block from 5904 has none, the one from 1808 has it at index 3192, and keep becomes 5001, so 4999
// bytes go. With no newline anywhere keep stays 0 and the file is emptied.
void EventLog::drop_cut_last_line() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size == 0) return;
  // Back from the end to the last newline: everything after it is a line that never ended.
  char buf[4096];
  off_t end = st.st_size;
  off_t keep = 0;
  bool found = false;
  while (end > 0 && !found) {
    const off_t start = end > off_t(sizeof buf) ? end - off_t(sizeof buf) : 0;
    const ssize_t n = ::pread(fd_, buf, static_cast<std::size_t>(end - start), start);
    if (n != end - start) return;  // unreadable: leave the file as it is
    for (ssize_t i = n - 1; i >= 0; --i) {
      if (buf[i] == '\n') {
        keep = start + i + 1;
        found = true;
        break;
      }
    }
    end = start;
  }
  if (keep == st.st_size) return;
  if (::ftruncate(fd_, keep) != 0) {
    spdlog::error("services: event log '{}' ends in a cut line that cannot be dropped: {}",
                  path_.string(), std::error_code(errno, std::generic_category()).message());
    return;
  }
  spdlog::warn("services: event log '{}' ended in a cut line; dropped its {} byte(s)",
               path_.string(), st.st_size - keep);
}

bool EventLog::write_line(const std::string& line) {
  // One write of the whole line at the end of the file; if the disk takes only part of it, the
  // part is taken back, so the file only ever holds whole lines.
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  if (before < 0) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == line.size()) return true;
  // ftruncate() and the logger can overwrite errno, which append() reads for its message.
  const int saved = errno;
  if (done > 0 && ::ftruncate(fd_, before) != 0) {
    spdlog::error("services: event log '{}': a cut line could not be taken back", path_.string());
  }
  errno = saved;
  return false;
}

// A shared_ptr lets append() keep its own hold on the clock, so replacing it here can't destroy
// one that is being called. An empty function clears the clock, and events then get t = 0.
void EventLog::set_clock(std::function<double()> clock) {
  auto shared = clock ? std::make_shared<const std::function<double()>>(std::move(clock)) : nullptr;
  std::lock_guard lock(clock_mutex_);
  clock_ = std::move(shared);
}

// NaN and infinity have no JSON form, so such a time is written as 0.00; 3.14159 becomes 3.14.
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
  // Null counts as no params and passes without a warning; an array or a number is warned about.
  // Both end up as {}.
  const bool params_ok = params.is_object() || params.is_null();
  if (!params_ok) {
    // The replace handler matters: with the default one dump() throws on broken UTF-8.
    spdlog::warn("services: event '{}' params are {} ({}), not an object; logged as {{}}", event,
                 params.type_name(),
                 params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  double t = 0.0;
  std::shared_ptr<const std::function<double()>> clock;
  {
    std::lock_guard lock(clock_mutex_);
    // Only the pointer is copied under the lock, so a slow clock doesn't hold it and one that
    // calls set_clock() doesn't deadlock.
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

  // Writing and storing under one lock keeps the file's lines in the same order as records_.
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    if (!write_line(line)) {
      // Once per run of failures (a full disk fails every line until space returns).
      if (!write_failing_) {
        spdlog::error(
            "services: writing the event log '{}' failed ({}); events are kept in memory "
            "until it works again",
            path_.string(), std::error_code(errno, std::generic_category()).message());
      }
      write_failing_ = true;
    } else if (write_failing_) {
      spdlog::info("services: the event log '{}' is written again", path_.string());
      write_failing_ = false;
    }
  }
  // Reached after a failed write too, so memory holds events the file may lack. The count comes
  // first because the next line moves the record away.
  ++counts_[record.event];
  records_.push_back(std::move(record));
}

std::size_t EventLog::count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(event);
  return it == counts_.end() ? 0 : it->second;
}

// Returns a copy, so the caller can walk it while other threads go on appending.
std::vector<EventRecord> EventLog::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace services
