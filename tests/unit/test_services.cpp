/*
 * Exercises the configuration store, the event log, the analytics sandboxes and the scheduler
 * behind delayed callbacks, checking exact output as well as behaviour under threads. The sandbox
 * tests share process-wide services: the fixture turns settings text into a Config, installs the
 * services over a temporary directory, and the test then reaches them through the services::
 * accessors. What they log goes to events.jsonl in that directory and is read back line by line.
 * Tests that involve worker threads wait on a condition variable with a ten-second limit, so a
 * lost callback fails the test instead of hanging it.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <iterator>
#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "platform/jobs.h"
#include "platform/notifications.h"
#include "services/control.h"
#include "services/analytics_sandbox.h"
#include "services/scheduler.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using services::Config;
using services::DependencyStatus;
using services::EventLog;

// Newlines are stripped and a file that cannot be opened gives an empty list. A last line without
// its newline still counts as a line, so use file_text where that difference matters.
std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the kernel's own count for this process from /proc, so it covers threads started by any
// library. Returns -1 when no "Threads:" line is found.
int thread_count() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // "Threads:" is 8 characters long, so substr(8) leaves the number, and stoi skips the blank
    // space in front of it.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// The engine's shared workers start with the first background job and stay until exit; a
// sandbox must leave nothing else behind, so they are running before the count is taken.
int thread_count_with_engine_workers() {
  // Waiting for a posted job to run proves that a worker is up, and it keeps the promise in scope
  // until the job has set it.
  std::promise<void> ran;
  engine::jobs().post([&ran] { ran.set_value(); });
  ran.get_future().wait();
  return thread_count();
}

// Bad text marks the test as failed but lets it go on with an empty Config. ASSERT_TRUE is not
// possible here because it needs a function returning void.
Config parse_or_fail(std::string_view text) {
  std::string error;
  auto config = Config::parse(text, &error);
  EXPECT_TRUE(config) << error;
  return config ? std::move(*config) : Config{};
}

// ---- Config ----

TEST(Config, FlattensNestedObjectsAndKeepsRemoteObjectsAsText) {
  Config c = parse_or_fail(R"({
    "internet": false,
    "admob.banner.fill": 0.5,
    "max": {"rewarded": {"latency_ms": 250, "fill": 1}},
    "remote": {"AdsSettings": {"interval": 30, "networks": ["admob", "max"]}},
    "remote.LinearFlow": {"b": 1, "a": 2},
    "consent": {"region": "eea"}
  })");
  // The defaults passed here differ from the expected values, so a key lost in flattening fails
  // the check instead of passing through its default.
  EXPECT_FALSE(c.get_bool("internet", true));
  EXPECT_DOUBLE_EQ(c.get_double("admob.banner.fill", 0), 0.5);
  EXPECT_EQ(c.get_int("max.rewarded.latency_ms", 0), 250);
  EXPECT_EQ(c.get_int("max.rewarded.fill", 0), 1);
  EXPECT_EQ(c.get_string("consent.region", ""), "eea");
  // Only leaves become keys: max.rewarded.fill exists, while the object that held it does not.
  EXPECT_FALSE(c.has("max.rewarded"));

  // Flattening stops one level below "remote". The whole AdsSettings object is one string value,
  // so nothing can be looked up inside it by a dotted key.
  EXPECT_FALSE(c.has("remote.AdsSettings.interval"));
  const auto ads = c.get_json("remote.AdsSettings");
  ASSERT_TRUE(ads);
  ASSERT_TRUE(ads->is_string());
  // Comparing parsed values ignores spacing and key order. The LinearFlow check below compares raw
  // text, where "b" has to stay ahead of "a" although sorting would swap them.
  EXPECT_EQ(json::parse(ads->get<std::string>()),
            json::parse(R"({"interval": 30, "networks": ["admob", "max"]})"));
  // The text keeps the file's key order, as a remote service would deliver it.
  EXPECT_EQ(c.get_string("remote.LinearFlow", ""), R"({"b":1,"a":2})");
}

TEST(Config, LaterSpellingOfTheSameKeyWins) {
  // Both spellings flatten to admob.banner.fill. The nested one stores 1 first, then the dotted
  // one overwrites it with 0.
  Config c = parse_or_fail(R"({"admob": {"banner": {"fill": 1}}, "admob.banner.fill": 0})");
  EXPECT_EQ(c.get_int("admob.banner.fill", -1), 0);
}

TEST(Config, SetParsesScriptValues) {
  struct Case {
    const char* key;
    const char* text;
    json expected;
  };
  // Text that parses as JSON takes the JSON type, and anything else is kept as a string with the
  // outer spaces trimmed. So " false " becomes a boolean, while 007 stays text because JSON
  // forbids leading zeros. Quotes force a string: "true" in quotes is text, not a boolean. A key
  // under "remote." keeps its object as text.
  const std::vector<Case> cases = {
      {"internet", "true", true},
      {"internet", " false ", false},
      {"memory_mb", "512", 512},
      {"offset", "-2", -2},
      {"admob.banner.fill", "0.25", 0.25},
      {"big", "1e3", 1000.0},
      {"language", "French", "French"},
      {"title", "  two words  ", "two words"},
      {"quoted", R"("true")", "true"},
      {"list", "[1, 2]", json::array({1, 2})},
      {"code", "007", "007"},
      {"broken", "{not json", "{not json"},
      {"empty", "", ""},
      {"remote.AdsSettings", R"({"interval": 30})", R"({"interval": 30})"},
  };
  Config c;
  for (const auto& tc : cases) {
    c.set(tc.key, tc.text);
    // The marker stands for an absent key, so a key that was never stored cannot pass for one
    // holding an empty string.
    EXPECT_EQ(c.get_json(tc.key).value_or(json("<missing>")), tc.expected)
        << tc.key << " = [" << tc.text << "]";
  }

  // An object given as script text is flattened like one in a file: the leaf admob.rewarded.fill
  // appears and "admob" itself does not.
  c.set("admob", R"({"rewarded": {"fill": 0}})");
  EXPECT_EQ(c.get_int("admob.rewarded.fill", -1), 0);
  EXPECT_FALSE(c.has("admob"));

  // Null removes a key instead of storing a null, so the earlier "French" is gone and the getter
  // falls back to its default.
  c.set("language", "null");
  EXPECT_FALSE(c.has("language"));
  EXPECT_EQ(c.get_string("language", "fallback"), "fallback");
}

// A getter converts only where nothing is lost. The integer getter takes 4.0 as 4 but refuses 3.5,
// and it refuses 18446744073709551615 because that exceeds a signed 64-bit integer. Booleans and
// numbers do not stand in for each other. The string getter is the lenient one: it gives any
// non-string value as its JSON text, such as "3", "true" or "[1]".
TEST(Config, MistypedValuesFallBackToTheDefault) {
  Config c = parse_or_fail(R"({"flag": true, "text": "abc", "half": 3.5, "whole": 4.0,
                               "count": 3, "huge": 18446744073709551615, "obj": {"x": [1]}})");
  EXPECT_EQ(c.get_int("flag", 7), 7);
  EXPECT_TRUE(c.get_bool("text", true));
  EXPECT_FALSE(c.get_bool("count", false));
  EXPECT_EQ(c.get_int("half", 7), 7);
  EXPECT_EQ(c.get_int("whole", 7), 4);
  EXPECT_EQ(c.get_int("huge", 7), 7);
  EXPECT_DOUBLE_EQ(c.get_double("count", 0), 3.0);
  EXPECT_DOUBLE_EQ(c.get_double("text", 1.5), 1.5);
  EXPECT_EQ(c.get_string("count", ""), "3");
  EXPECT_EQ(c.get_string("flag", ""), "true");
  EXPECT_EQ(c.get_string("obj.x", ""), "[1]");
  EXPECT_EQ(c.get_string("missing", "def"), "def");
}

// The getters never throw, whatever bytes a script or the code put in a value.
TEST(Config, GettersNeverThrowOnValuesThatAreNotUtf8) {
  Config c;
  // In UTF-8, 0xe9 announces a three-byte character but a space follows it, and 0xff and 0xfe can
  // never occur, so this string has three bad bytes.
  const std::string bad = "caf\xe9 \xff\xfe";
  c.set("text", bad);
  c.set("list", "[1, \"" + bad + "\"]");  // not JSON (bad bytes), so kept as text
  // set_json takes a ready value and so bypasses the text parsing that set goes through. This puts
  // bad bytes inside a structured value, which get_string later has to turn into JSON text.
  c.set_json("nested", json::array({bad, 1}));
  c.set_json("remote.Thing", json::object({{"k", bad}}));
  for (const char* key : {"text", "list", "nested", "remote.Thing"}) {
    SCOPED_TRACE(key);
    EXPECT_NO_THROW({
      EXPECT_TRUE(c.get_bool(key, true));
      EXPECT_EQ(c.get_int(key, 7), 7);
      EXPECT_DOUBLE_EQ(c.get_double(key, 1.5), 1.5);
      EXPECT_FALSE(c.get_string(key, "").empty());
      EXPECT_TRUE(c.get_json(key));
    });
  }
  EXPECT_EQ(c.get_string("text", ""), bad) << "text values come back as they were set";
  // Turning the array into text replaces each of the three bad bytes with U+FFFD, written here as
  // ef bf bd, while the space between them survives. A plain text value needs no such conversion
  // and keeps its bytes.
  EXPECT_EQ(c.get_string("nested", ""), "[\"caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\",1]");
}

TEST(Config, SubscribersSeeEachChangedKeyAndCanLeave) {
  Config c;
  std::vector<std::string> seen;
  int self_removing = 0;
  const int id = c.subscribe([&](const std::string& key) {
    // Reading inside the callback must not deadlock: callbacks run outside the lock.
    seen.push_back(key + "=" + c.get_string(key, "?"));
  });
  int once_id = 0;
  // The callback captures once_id by reference because the id is known only after subscribe
  // returns. By the first change it holds the real id, and the callback removes itself while the
  // notification is still in progress.
  once_id = c.subscribe([&](const std::string&) {
    ++self_removing;
    c.unsubscribe(once_id);
  });

  c.set("focus", "false");
  // One call that sets an object notifies once per leaf, with the full dotted key, and not once
  // for "max".
  c.set_json("max", json{{"banner", {{"fill", 0}, {"latency_ms", 10}}}});
  EXPECT_EQ(seen, (std::vector<std::string>{"focus=false", "max.banner.fill=0",
                                            "max.banner.latency_ms=10"}));
  // Three keys changed in total, but this subscriber left during the first notification.
  EXPECT_EQ(self_removing, 1);

  // After leaving, the change to "focus" is still stored but no longer reported, so the list stays
  // at three entries.
  c.unsubscribe(id);
  c.set("focus", "true");
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Config, SubscriptionsMoveWithTheConfigButNotWithACopy) {
  Config original;
  int calls = 0;
  original.subscribe([&](const std::string&) { ++calls; });
  original.set("a", "1");
  // A copy takes the values but not the subscribers. Setting "a" on it neither raises the call
  // count nor changes the original, which still reads 1.
  Config copy = original;
  copy.set("a", "2");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(original.get_int("a", 0), 1);
  // A move takes the subscribers along, so the next change is reported and the count goes from 1
  // to 2.
  Config moved = std::move(original);
  moved.set("a", "3");
  EXPECT_EQ(calls, 2);
}

TEST(Config, BadFilesGiveAnError) {
  const harness::TempDir dir{"salon_services_badfiles"};
  // Creates the file and returns its path, so each table entry below can build its own input in
  // place.
  auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  struct Case {
    std::string path;
    const char* error_part;
  };
  // The four cases cover separate failures: no file, text that is not JSON, valid JSON whose top
  // level is not an object, and an empty file, which is invalid because JSON needs at least one
  // value.
  const std::vector<Case> cases = {
      {(dir / "missing.json").string(), "cannot open"},
      {write("broken.json", "{\"internet\": tru"), "invalid JSON"},
      {write("array.json", "[1, 2]"), "must be a JSON object"},
      {write("empty.json", ""), "invalid JSON"},
  };
  for (const auto& tc : cases) {
    std::string error;
    EXPECT_FALSE(Config::load_file(tc.path, &error)) << tc.path;
    // The message has to give both the reason and the path, so that whoever reads it knows which
    // file to mend.
    EXPECT_NE(error.find(tc.error_part), std::string::npos) << error;
    EXPECT_NE(error.find(tc.path), std::string::npos) << error;
  }
}

TEST(Config, ShippedDefaultsLoad) {
  std::string error;
  // SALON_SOURCE_DIR is a string literal joined to the path at compile time, so the test finds the
  // file whatever directory it is run from.
  auto c = Config::load_file(SALON_SOURCE_DIR "/content/services.json", &error);
  ASSERT_TRUE(c) << error;
  EXPECT_TRUE(c->get_bool("internet", false));
  EXPECT_EQ(c->get_int("memory_mb", 0), 4096);
  EXPECT_EQ(c->get_string("analytics.primary.dependencies", ""), "available");
  // Each network and format pair needs its own entry. The default of -1 matches neither expected
  // value, so a missing pair fails and the prefix names it.
  for (const char* network : {"admob", "max"}) {
    for (const char* format : {"banner", "mrec", "interstitial", "rewarded", "appopen"}) {
      const std::string prefix = std::string(network) + "." + format;
      EXPECT_DOUBLE_EQ(c->get_double(prefix + ".fill", -1), 1) << prefix;
      EXPECT_EQ(c->get_int(prefix + ".latency_ms", -1), 200) << prefix;
    }
  }
}

// ---- EventLog ----

TEST(EventLog, WritesTheExactLineFormat) {
  const harness::TempDir dir{"salon_services_golden"};
  {
    // The "sub" directory has not been created by the test, so the log has to make it before
    // opening the file.
    EventLog log(dir / "sub" / "events.jsonl");
    double now = 12.351;
    // The clock reads the local variable by reference, so assigning to it moves the time of later
    // events. Times are printed with two decimals: 12.351 becomes 12.35 and 3 becomes 3.00.
    log.set_clock([&] { return now; });
    log.append("primary", "User", ordered_json{{"User", "Splash"}});
    now = 3;
    // ordered_json keeps keys in the order they were added, which the exact line comparison relies
    // on. Plain json would sort them and put "level" after nothing but "nested" before "ratio".
    ordered_json params;
    params["level"] = 3;
    params["ratio"] = 0.5;
    params["tags"] = {"a", "b"};
    params["nested"] = {{"k", true}, {"z", nullptr}};
    log.append("game_analytics", "progression", params);
    // Null parameters are written as an empty object, so "params" is an object on this line too.
    log.append("attribution", "install", nullptr);
  }
  EXPECT_EQ(
      read_lines(dir / "sub" / "events.jsonl"),
      (std::vector<std::string>{
          R"({"t": 12.35, "service": "primary", "event": "User", "params": {"User": "Splash"}})",
          R"({"t": 3.00, "service": "game_analytics", "event": "progression", "params": {"level": 3, "ratio": 0.5, "tags": ["a", "b"], "nested": {"k": true, "z": null}}})",
          R"({"t": 3.00, "service": "attribution", "event": "install", "params": {}})",
      }));
  // A second log on the same file appends.
  EventLog again(dir / "sub" / "events.jsonl");
  again.append("secondary", "Again", {});
  // The log is still open while the file is read, so append has to hand its line to the file
  // before it returns.
  EXPECT_EQ(read_lines(dir / "sub" / "events.jsonl").size(), 4u);
}

TEST(EventLog, EscapesStringsAndKeepsUtf8) {
  const std::string tricky = "say \"hi\" \\ new\nline\ttab\x01 caf\xc3\xa9 \xe6\x97\xa5";
  const std::string line =
      EventLog::format_line(0.004, "primary", "a\"b", ordered_json{{"k\n", tricky}});
  EXPECT_EQ(
      line,
      R"({"t": 0.00, "service": "primary", "event": "a\"b", "params": {"k\n": "say \"hi\" \\ new\nline\ttab\u0001 café 日"}})");
  const auto parsed = json::parse(line);
  EXPECT_EQ(parsed["params"]["k\n"], tricky);

  // Broken UTF-8 is replaced so the line stays valid JSON.
  const std::string broken = EventLog::format_line(1, "primary", "e",
                                                   ordered_json{{"v",
                                                                 "a\xff"
                                                                 "b\xc3"}});
  // Each bad byte becomes one U+FFFD, including the 0xc3 at the end, whose second byte never
  // comes. The literals are split before "b" because it is a hex digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(json::parse(broken)["params"]["v"],
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST(EventLog, ConcurrentAppendsGiveWholeLines) {
  const harness::TempDir dir{"salon_services_threads"};
  constexpr int kThreads = 8, kEach = 300;
  {
    EventLog log(dir / "events.jsonl");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value since the loop goes on changing it, while the log
      // is shared by reference.
      threads.emplace_back([&log, t] {
        const std::string name(1, 'E');
        for (int i = 0; i < kEach; ++i) {
          // The thread number appears twice in each event, as the digit in its name and as the
          // letter filling its padding, so a line mixed from two threads can be recognised.
          log.append("primary", name + std::to_string(t),
                     ordered_json{{"i", i}, {"pad", std::string(200, char('a' + t))}});
        }
      });
    }
    // Joining first makes the counts final: 300 for one thread's event and 2400 records in all.
    for (auto& th : threads) th.join();
    EXPECT_EQ(log.count("E3"), static_cast<std::size_t>(kEach));
    EXPECT_EQ(log.records().size(), static_cast<std::size_t>(kThreads * kEach));
  }
  const auto lines = read_lines(dir / "events.jsonl");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  // Collects the pair of event name and index from each line. If it ends up as large as the 2400
  // lines, no event was written twice in place of another.
  std::set<std::pair<std::string, int>> unique;
  for (const auto& line : lines) {
    const auto j = json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    const std::string event = j["event"];
    // For event E3 the padding must be 200 times "d". Reading a single digit from the name works
    // as long as there are at most ten threads.
    EXPECT_EQ(j["params"]["pad"], std::string(200, char('a' + (event[1] - '0'))));
    unique.emplace(event, j["params"]["i"].get<int>());
  }
  EXPECT_EQ(unique.size(), lines.size());
}

TEST(EventLog, KeepsRecordsWhenTheFileCannotBeOpened) {
  // Directories cannot be created under /proc, so opening fails whichever user runs the test, and
  // the log goes on with its records in memory.
  EventLog log("/proc/salon-no-such-dir/events.jsonl");
  log.append("primary", "A", ordered_json{{"x", 1}});
  log.append("primary", "A", ordered_json::array({1}));  // not an object: logged as {}
  log.append("primary", "", {});                         // no name: dropped
  EXPECT_EQ(log.count("A"), 2u);
  EXPECT_EQ(log.count(""), 0u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].params, (ordered_json{{"x", 1}}));
  EXPECT_EQ(records[1].params, ordered_json::object());
}

// Returns the bytes exactly as stored, so unlike read_lines it shows whether a file is truly empty
// or lacks its last newline.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file only ever holds whole lines: a line a full disk takes only part of is taken back, and a
// line cut short by a killed program is dropped at the next start.
TEST(EventLog, HoldsOnlyWholeLines) {
  const harness::TempDir dir{"salon_services_lines"};
  const auto file = dir / "events.jsonl";
  const std::string whole = R"({"t": 1.00, "service": "primary", "event": "A", "params": {}})";
  // Leaves the file as a killed program would: one finished line, then the start of a second one
  // without its newline.
  std::ofstream(file, std::ios::binary) << whole << "\n"
                                        << R"({"t": 2.00, "service": "pri)";
  {
    EventLog log(file);
    log.append("primary", "B", {});
  }
  auto lines = read_lines(file);
  // The cut line is gone and B stands on a line of its own, instead of being glued to the leftover
  // text.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], whole);
  EXPECT_EQ(json::parse(lines[1])["event"], "B");

  // Only a cut line, no newline at all.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << R"({"t": 2.00, "serv)";
  { EventLog log(file); }
  // With no newline anywhere there is no whole line to keep, so opening the log empties the file.
  EXPECT_EQ(file_text(file), "");

  // A full disk: every line of a run of failures is refused whole, and logged once.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // A write past the file size limit raises SIGXFSZ, which by default ends the process. Ignoring
  // it makes the write return an error instead, as a full disk would.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  EventLog log(file);
  log.append("primary", "Fits", {});
  const auto size = std::filesystem::file_size(file);
  {
    // Starting from the saved limits leaves the hard limit alone. Only the soft limit drops, so it
    // can be raised again afterwards.
    rlimit limit = saved;
    limit.rlim_cur = size + 40;  // room for a part of the next line, not all of it
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (int i = 0; i < 3; ++i)
      log.append("primary", "TooLong", ordered_json{{"pad", std::string(200, 'x')}});
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }
  std::signal(SIGXFSZ, old_handler);
  // Up to 40 bytes of a line fit under the limit, so an unchanged size shows that any such part
  // was removed again.
  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(log.count("TooLong"), 3u) << "kept in memory";
  log.append("primary", "Again", {});
  // Only "Fits" and "Again" are in the file. The three refused events stay in memory and are not
  // written later when space returns.
  lines = read_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(json::parse(lines[1])["event"], "Again");
}

// ---- Analytics sandboxes through the registry ----

class Sandbox : public ::testing::Test {
 protected:
  // Can be called several times in one test, each call replacing the installed services. Settings
  // that do not parse fail the test and install with an empty Config.
  void install(std::string_view settings = "{}") {
    sandbox_.install(parse_or_fail(settings), dir_);
  }
  std::vector<std::string> lines() const { return read_lines(dir_ / "events.jsonl"); }

  // Members are destroyed in reverse order, so sandbox_ goes before the directory its event log
  // writes to. Keep this order.
  harness::TempDir dir_{"salon_services"};
  harness::Sandbox sandbox_;
};

// A pinned clock far from now is refused rather than overflowing the clock's nanoseconds.
TEST_F(Sandbox, PinnedClockOutsideTheClockRangeFallsBackToTheRealClock) {
  using namespace std::chrono;
  struct Case {
    const char* now;
    bool pinned;
  };
  // A signed 64-bit count of nanoseconds from 1970 reaches roughly from 1677 to 2262. So 2199 can
  // be pinned, while 2263, 9999 and 1001 cannot and fall back, as does text that is no date.
  for (const Case& c : {Case{"2026-12-23T09:30:00", true}, Case{"2199-06-01T00:00:00", true},
                        Case{"9999-12-31T23:59:59", false}, Case{"2263-01-01T00:00:00", false},
                        Case{"1001-01-01T00:00:00", false}, Case{"not a date", false}}) {
    SCOPED_TRACE(c.now);
    install(std::string(R"({"clock.now": ")") + c.now + "\"}");
    const auto got = services::wall_clock_now();
    const auto real = system_clock::now();
    const bool near_real = got > real - hours(1) && got < real + hours(1);
    EXPECT_EQ(near_real, !c.pinned);
    if (c.pinned) {
      const std::time_t t = system_clock::to_time_t(got);
      std::tm local{};
      // Formatting in local time and getting the same text back shows that the setting is read as
      // local time, not UTC.
      localtime_r(&t, &local);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
      EXPECT_STREQ(text, c.now);
    }
  }
}

TEST(DependencyStatus, ParsesConfiguredNames) {
  // Names match exactly, including case: "Available" with a capital is not "available". Unknown
  // and empty names become UnavailableOther, so a typing error is not taken for success.
  const std::vector<std::pair<const char*, DependencyStatus>> cases = {
      {"available", DependencyStatus::Available},
      {"missing", DependencyStatus::UnavailableMissing},
      {"disabled", DependencyStatus::UnavailableDisabled},
      {"invalid", DependencyStatus::UnavailableInvalid},
      {"permission", DependencyStatus::UnavailablePermission},
      {"updating", DependencyStatus::UnavailableUpdating},
      {"other", DependencyStatus::UnavailableOther},
      {"Available", DependencyStatus::UnavailableOther},
      {"", DependencyStatus::UnavailableOther},
  };
  for (const auto& [text, status] : cases) {
    EXPECT_EQ(services::parse_dependency_status(text), status) << text;
  }
}

TEST_F(Sandbox, DependencyCheckAnswersOnAWorkerAfterTheLatency) {
  install(R"({"analytics": {"primary": {"latency_ms": 40, "dependencies": "missing"}}})");
  std::mutex m;
  std::condition_variable cv;
  std::optional<DependencyStatus> status;
  std::thread::id caller;
  // Taken before the request, so the measured time includes the whole latency and the lower bound
  // of 40 ms holds however slow the machine is.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed{};
  services::primary_analytics().check_and_fix_dependencies([&](DependencyStatus s) {
    std::lock_guard lock(m);
    elapsed = std::chrono::steady_clock::now() - start;
    caller = std::this_thread::get_id();
    status = s;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  // The predicate covers an answer that came before the wait began, since the status is already
  // set then. The worker writes under the same mutex, so the values read below are complete.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return status.has_value(); }));
  EXPECT_EQ(*status, DependencyStatus::UnavailableMissing);
  EXPECT_NE(caller, std::this_thread::get_id());
  EXPECT_GE(elapsed, std::chrono::milliseconds(40));
}

TEST_F(Sandbox, PrimaryRecordsOnlyWhileCollectionIsEnabled) {
  install();
  auto& primary = services::primary_analytics();
  primary.log_event("Early");
  primary.set_collection_enabled(true);
  primary.log_event("User", {{"User", "Splash"}, {"Age", "7"}});
  primary.log_event_json("Level", ordered_json{{"n", 4}, {"score", 1.5}});
  // A value that is not an object is dropped here, unlike in EventLog::append, which logs it with
  // empty parameters.
  primary.log_event_json("Bad", ordered_json::array({1}));
  primary.set_collection_enabled(false);
  primary.log_event("Late");

  EXPECT_EQ(services::events().count("Early"), 0u);
  EXPECT_EQ(services::events().count("Late"), 0u);
  EXPECT_EQ(services::events().count("Bad"), 0u);
  // Only the two events sent while collection was on reach the file, in call order. No clock was
  // set, and the times read 0.00.
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          R"({"t": 0.00, "service": "primary", "event": "User", "params": {"User": "Splash", "Age": "7"}})",
          R"({"t": 0.00, "service": "primary", "event": "Level", "params": {"n": 4, "score": 1.5}})",
      }));
}

TEST_F(Sandbox, PrimaryKeepsConsent) {
  install();
  using Type = services::PrimaryAnalytics::ConsentType;
  // The cast reaches the sandbox type, through which the test reads back the consent it has set.
  auto* primary = dynamic_cast<services::PrimaryAnalyticsSandbox*>(&services::primary_analytics());
  ASSERT_NE(primary, nullptr);
  EXPECT_FALSE(primary->consent(Type::AdStorage));
  primary->set_consent({{Type::AdStorage, true}, {Type::AdPersonalization, false}});
  // A later call updates only the types it lists: AdStorage turns false, and AdPersonalization
  // still reads false from the first call.
  primary->set_consent({{Type::AdStorage, false}});
  EXPECT_EQ(primary->consent(Type::AdStorage), false);
  EXPECT_EQ(primary->consent(Type::AdPersonalization), false);
  EXPECT_FALSE(primary->consent(Type::AnalyticsStorage));
}

TEST_F(Sandbox, GameAnalyticsRefusesEventsBeforeInitialize) {
  install();
  // A fixed clock makes the times in the expected lines exact.
  services::events().set_clock([] { return 1.5; });
  auto& ga = services::game_analytics();
  ga.design_event("Early");
  ga.progression_event("Start", "Level1");
  EXPECT_FALSE(ga.initialized());
  ga.initialize();
  EXPECT_TRUE(ga.initialized());
  // A design event is logged under its own name. A progression event is logged as "progression",
  // with its status and name moved into the parameters.
  ga.design_event("Tutorial:Done");
  ga.progression_event("Complete", "Level1");
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          R"({"t": 1.50, "service": "game_analytics", "event": "Tutorial:Done", "params": {}})",
          R"({"t": 1.50, "service": "game_analytics", "event": "progression", "params": {"status": "Complete", "name": "Level1"}})",
      }));
}

TEST_F(Sandbox, UninstallDropsAPendingCheckAndJoinsItsThreads) {
  const int before = thread_count_with_engine_workers();
  // The latency is ten minutes, so the check is certain to be still waiting when the services are
  // uninstalled.
  install(R"({"analytics.primary.latency_ms": 600000})");
  auto token = std::make_shared<int>(0);
  std::atomic<bool> called{false};
  services::primary_analytics().check_and_fix_dependencies(
      [token, &called](DependencyStatus) { called = true; });
  // One reference is the local variable and the other belongs to the waiting callback, which makes
  // the count a way to see when the callback is destroyed.
  EXPECT_EQ(token.use_count(), 2);
  services::uninstall_sandbox();
  EXPECT_FALSE(services::installed());
  EXPECT_FALSE(called);
  EXPECT_EQ(token.use_count(), 1);  // the dropped callback was released, not leaked
  // The count is read right after uninstall returns, so the sandbox's threads must have been
  // joined by then and not merely told to stop.
  EXPECT_EQ(thread_count(), before);

  // With no sandbox the accessors are inert rather than dangling.
  services::primary_analytics().log_event("Nobody");
  services::game_analytics().design_event("Nobody");
  EXPECT_FALSE(services::game_analytics().initialized());
}

TEST_F(Sandbox, CallbacksRacingUninstallStaySafe) {
  const int before = thread_count_with_engine_workers();
  std::atomic<int> saw_uninstalled{0};
  // With no latency the callbacks compete with uninstall. Over 40 rounds with four checks each,
  // some may be dropped and others may run, and both outcomes are accepted.
  for (int round = 0; round < 40; ++round) {
    install(R"({"analytics.primary.latency_ms": 0})");
    for (int i = 0; i < 4; ++i) {
      services::primary_analytics().check_and_fix_dependencies([&](DependencyStatus s) {
        // What the game does on the answer: reach back into the services. A callback that runs
        // at all must find them still in place, even while uninstall is under way.
        if (!services::installed()) ++saw_uninstalled;
        services::primary_analytics().set_collection_enabled(s == DependencyStatus::Available);
        services::primary_analytics().log_event("Ready");
      });
    }
    // Odd rounds give the workers a chance to start first, while even rounds go straight to
    // uninstall, which varies how the two overlap.
    if (round % 2) std::this_thread::yield();
    services::uninstall_sandbox();
  }
  EXPECT_EQ(saw_uninstalled.load(), 0);
  EXPECT_EQ(thread_count(), before);
}

TEST_F(Sandbox, UninstallFromACallbackIsRefused) {
  install(R"({"analytics.primary.latency_ms": 0})");
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  services::primary_analytics().check_and_fix_dependencies([&](DependencyStatus) {
    // Uninstall joins the worker threads, and this call comes from one of them, so carrying it out
    // would mean a thread waiting for itself. It has to return without doing anything.
    services::uninstall_sandbox();
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  // The flag is set after the uninstall call, so seeing it proves that the call returned.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
  EXPECT_TRUE(services::installed());
}

TEST_F(Sandbox, ReinstallReplacesTheServices) {
  install(R"({"language": "German"})");
  services::primary_analytics().set_collection_enabled(true);
  // Installs over the running services without an uninstall in between. The empty path gives the
  // new event log no file, so its records exist only in memory.
  services::install_sandbox(parse_or_fail(R"({"language": "Turkish"})"), {});
  EXPECT_EQ(services::config().get_string("language", ""), "Turkish");
  services::primary_analytics().log_event("Dropped");
  EXPECT_EQ(services::events().count("Dropped"), 0u);  // a new service starts with collection off
  EXPECT_TRUE(services::events().file().empty());
}

// ---- Scheduler ----

// Tasks that pass through it block until it opens.
struct Gate {
  // The arrival is counted before blocking, so reached can tell that a task is inside and held.
  // Once opened the gate stays open, and later tasks pass straight through.
  void wait() {
    std::unique_lock lock(m);
    ++entered;
    // One condition variable serves both the tasks waiting for the gate to open and the test
    // waiting for arrivals, so notify_one could wake the wrong one.
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  // Returns false if fewer than n tasks have arrived within ten seconds.
  bool reached(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  int entered = 0;
  bool open = false;
};

TEST(Scheduler, ThreadCountIsHowManyTasksRunAtOnceAndOneKeepsThemInOrder) {
  for (int threads : {1, 2, 3}) {
    Gate gate;
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> order;
    int inside = 0, most_inside = 0, done = 0;
    // Declared after everything its tasks refer to, so it is destroyed first, while the gate,
    // mutex and counters still exist.
    services::Scheduler scheduler(threads);
    for (int i = 0; i < 6; ++i) {
      scheduler.post_after(std::chrono::milliseconds(0), [&, i] {
        {
          std::lock_guard lock(m);
          order.push_back(i);
          most_inside = std::max(most_inside, ++inside);
        }
        // The mutex is released before waiting at the gate. If it were held, a second task could
        // not get in and reached would time out for two or three threads.
        gate.wait();
        std::lock_guard lock(m);
        --inside;
        ++done;
        cv.notify_all();
      });
    }
    ASSERT_TRUE(gate.reached(threads)) << threads;
    // Counts waiting tasks and not running ones: with two threads, two are held at the gate and
    // four remain.
    EXPECT_EQ(scheduler.pending(), std::size_t(6 - threads)) << threads;
    gate.release();
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == 6; }));
    EXPECT_EQ(most_inside, threads);
    // With several threads the tasks race for the mutex, so the recorded order means something
    // only for one.
    if (threads == 1) {
      EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
  }
}

TEST(Scheduler, ShutdownDropsWaitingTasksAndWaitsForTheRunningOne) {
  Gate gate;
  std::atomic<int> finished{0}, dropped_ran{0};
  auto token = std::make_shared<int>(0);
  services::Scheduler scheduler(1);
  scheduler.post_after(std::chrono::milliseconds(0), [&] {
    gate.wait();
    ++finished;
  });
  // The only worker has to be occupied before the next tasks are posted, otherwise the one without
  // delay could run.
  ASSERT_TRUE(gate.reached(1));
  scheduler.post_after(std::chrono::milliseconds(0), [&, token] { ++dropped_ran; });
  // One dropped task is already due and the other is an hour away, so shutdown is tested on both
  // kinds.
  scheduler.post_after(std::chrono::hours(1), [&, token] { ++dropped_ran; });
  EXPECT_EQ(scheduler.pending(), 2u);
  // The running task is let go only once shutdown has dropped the others.
  std::thread opener([&] {
    while (scheduler.pending() != 0) std::this_thread::yield();
    gate.release();
  });
  // Has to empty the queue before waiting for the running task. In the other order the opener
  // would never see zero pending tasks, the gate would stay shut and this call would not return.
  scheduler.shutdown();
  EXPECT_EQ(finished.load(), 1);
  opener.join();
  // Both dropped tasks held a copy of the token, so a count of 1 shows that they were destroyed
  // and not just skipped.
  EXPECT_EQ(token.use_count(), 1);
  // After shutdown a new task is refused, and the false result tells the caller that it will not
  // run.
  EXPECT_FALSE(scheduler.post_after(std::chrono::milliseconds(0), [&] { ++dropped_ran; }));
  EXPECT_EQ(dropped_ran.load(), 0);
}

TEST(Scheduler, AdvanceRunsWhatFallsDueWithTheFollowUpsInDueOrder) {
  std::mutex m;
  std::vector<std::string> seen;
  // Marks an entry that was recorded outside a worker thread, so the plain names expected below
  // also prove where the tasks ran.
  auto note = [&](std::string what) {
    std::lock_guard lock(m);
    seen.push_back(what + (services::Scheduler::on_worker_thread() ? "" : " off the workers"));
  };
  auto get = [&] {
    std::lock_guard lock(m);
    return seen;
  };
  using std::chrono::milliseconds;
  services::Scheduler scheduler(2);
  // On the manual clock time moves only through advance, which makes the steps below exact. Each
  // advance returns after the due tasks have finished, so the list can be checked at once.
  scheduler.set_manual_clock(true);
  scheduler.post_after(milliseconds(100), [&] {
    note("a");
    scheduler.post_after(milliseconds(50), [&] { note("a+50"); });
    scheduler.post_after(milliseconds(0), [&] { note("a+0"); });
  });
  scheduler.post_after(milliseconds(180), [&] { note("b"); });
  scheduler.advance(milliseconds(99));
  EXPECT_TRUE(get().empty());
  // The clock goes from 99 to 120 ms, past the 100 ms of "a". Its follow-up without delay runs
  // within the same advance, while "a+50" and "b" keep waiting.
  scheduler.advance(milliseconds(21));  // 120 ms
  EXPECT_EQ(get(), (std::vector<std::string>{"a", "a+0"}));
  EXPECT_EQ(scheduler.pending(), 2u);
  // Whether its delay counts from 100 or from 120 ms, "a+50" is due by 170 and so comes before "b"
  // at 180. The order holds although there are two workers.
  scheduler.advance(milliseconds(100));  // 220 ms
  EXPECT_EQ(get(), (std::vector<std::string>{"a", "a+0", "a+50", "b"}));
  EXPECT_FALSE(services::Scheduler::on_worker_thread());

  // Back on the wall clock advancing does nothing, and a task keeps what was left of its delay.
  std::atomic<std::chrono::steady_clock::rep> c_at{0};
  scheduler.post_after(milliseconds(30), [&] {
    // Stored before the note is added, so once the fifth entry is visible the time is there to
    // read.
    c_at = std::chrono::steady_clock::now().time_since_epoch().count();
    note("c");
  });
  // Taken before the switch, so the 30 ms still left can only run out at least 30 ms after this
  // moment.
  const auto switched = std::chrono::steady_clock::now();
  scheduler.set_manual_clock(false);
  scheduler.advance(std::chrono::hours(1));
  EXPECT_EQ(scheduler.pending(), 1u);
  // The loop below ends after ten seconds even if the task never runs, and the check on the last
  // entry then reports the failure.
  const auto until = switched + std::chrono::seconds(10);
  while (get().size() < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(get().back(), "c");
  EXPECT_GE(
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(c_at)) - switched,
      milliseconds(30));
}

}  // namespace
