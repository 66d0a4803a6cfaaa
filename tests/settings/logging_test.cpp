/*
 * Checks log lines at two levels. Formatting, timestamps, filter rules and the colour switch are
 * called directly with fixed input. The complete logger is tested by starting this same binary
 * again with a mode variable set: a static initialiser sees it, logs a script and exits before any
 * test runs, while the parent splits the captured output into lines. The filter and colour
 * variables can thus differ for each child.
 */
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "settings/logging.hpp"
#include "support/process.hpp"

using namespace tamrix::log;
using namespace std::chrono;

namespace {

// Carries the script name to the child; its mere presence turns a start of this binary into a
// child run.
constexpr std::string_view child_variable = "TAMRIX_TEST_LOG_CHILD";

tamrix::time::SystemTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

const tamrix::time::SystemTime sample_time = utc(2026, 3, 5, 6, 7, 9, 42);  // 14:07:09.042 at UTC+08:00

// The child half of the end-to-end tests: when started with the variable set, the test binary logs
// a fixed script before main runs and exits.
void emit_child_script(std::string_view mode) {
  init_logging();
  if (mode == "sample") {
    info("tamrix::settings::sample", "shown info", {{"path", "/tmp/a b"}, {"count", 3}});
    debug("tamrix::settings::sample", "debug line");
    // The SQL target is capped at warn, so this line and the sqlite debug line below stay out even
    // when the filter says debug.
    info(sql_query_target, "query info");
    warn(sql_query_target, "query warn");
    debug("sqlite", "sql debug");
    error("tamrix::settings::sample", "it failed", {{"reason", "disk full"}});
    // Calls made straight to spdlog carry no target of their own and appear under "tamrix".
    spdlog::warn("plain facade warning");
    spdlog::debug("plain facade debug");
  } else if (mode == "threads") {
    std::vector<std::thread> threads;
    // Eight threads write 200 lines each, 1600 in all. Each pads its lines with 300 copies of its
    // own letter, 'a' for thread 0 up to 'h' for thread 7, so a mixed line can be recognised.
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t] {
        const std::string padding(300, static_cast<char>('a' + t));
        for (int i = 0; i < 200; ++i) info("tamrix::settings::threads", padding, {{"thread", t}, {"i", i}});
      });
    }
    for (auto& thread : threads) thread.join();
  }
}

// Has to stay at namespace scope, because its initialiser must run during program start, ahead of
// the test runner. Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool child_ran = [] {
  if (const char* mode = std::getenv(std::string(child_variable).c_str())) {
    emit_child_script(mode);
    // _Exit skips destructors and exit handlers and need not flush buffered streams, so the logger
    // must have written its lines by this point.
    std::_Exit(0);
  }
  return false;
}();

// Log lines of a child run of this binary (anything else it prints is left out).
std::vector<std::string> run_child(std::string_view mode, std::vector<std::pair<std::string, std::string>> env,
                                   std::vector<std::string> unset) {
  tamrix::process::SpawnOptions options;
  options.env = std::move(env);
  options.env.emplace_back(std::string(child_variable), std::string(mode));
  // The child inherits the parent's environment, so variables that would change the result are
  // removed by name; otherwise a filter set on the developer's machine would decide what is
  // logged.
  options.unset_env = std::move(unset);
  auto out = tamrix::process::run({tamrix::process::current_executable().string()}, {}, options);
  // ASSERT macros need a function returning void, so the failure is recorded here and an empty
  // list returned; callers then fail on their line count.
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  EXPECT_TRUE(out->exit.success()) << out->stderr_text;
  std::vector<std::string> lines;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    EXPECT_NE(nl, std::string_view::npos) << "unterminated output";
    if (nl == std::string_view::npos) break;
    // The line feed is kept, so tests can check how a line ends.
    lines.emplace_back(rest.substr(0, nl + 1));
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

// Formats at sample_time, which makes the stamp in each expected text a constant.
std::string line(Level level, std::string_view target, std::initializer_list<Field> fields, bool colour) {
  std::vector<Field> all(fields);
  return format_log_line(Event{level, target, all}, colour, sample_time);
}

}  // namespace

// The message comes first and unquoted; other fields follow as name=value with strings quoted. A
// field named log.target is left out, and the r# in front of a name is removed.
TEST(LogLine, Layout) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {line(Level::Info, "tamrix_lib::commands::quick_pane", {{"message", "Toggling quick pane window"}}, true),
       "2026-03-05 14:07:09.042 INFO tamrix_lib::commands::quick_pane Toggling quick pane window\n"},
      {line(Level::Warn, "t", {{"message", "m"}, {"path", "/a \"b\"\n"}, {"count", 3}, {"ok", true}}, false),
       "2026-03-05 14:07:09.042 WARN t m path=\"/a \\\"b\\\"\\n\" count=3 ok=true\n"},
      {line(Level::Debug, "t", {{"message", "m"}, {"n", -7}}, true),
       "2026-03-05 14:07:09.042 DEBUG t m \x1b[3mn\x1b[0m\x1b[2m=\x1b[0m-7\n"},
      {line(Level::Trace, "t", {{"message", "m"}, {"log.target", "x"}, {"r#type", "y"}}, false),
       "2026-03-05 14:07:09.042 TRACE t m type=\"y\"\n"},
      // A logged text cannot forge a line or drive the terminal: control characters are escaped.
      {line(Level::Info, "t", {{"message", "clip.mp4\n2026-03-05 14:07:09.042 ERROR forged"}}, false),
       "2026-03-05 14:07:09.042 INFO t clip.mp4\\n2026-03-05 14:07:09.042 ERROR forged\n"},
      {line(Level::Info, "t", {{"message", "a\r\x1b[2Jb\tc\x7f"}}, false),
       "2026-03-05 14:07:09.042 INFO t a\\r\\x1b[2Jb\tc\\x7f\n"},
      // Only a message: nothing after it but the line feed.
      {line(Level::Info, "t", {{"message", "only"}}, false), "2026-03-05 14:07:09.042 INFO t only\n"},
      // Webview targets collapse only when the eight characters "webview:" start them.
      {line(Level::Info, "webview:main", {{"message", "m"}}, false), "2026-03-05 14:07:09.042 INFO webview m\n"},
      {line(Level::Info, "webview:", {{"message", "m"}}, false), "2026-03-05 14:07:09.042 INFO webview m\n"},
      {line(Level::Info, "webviewer", {{"message", "m"}}, false), "2026-03-05 14:07:09.042 INFO webviewer m\n"},
      {line(Level::Info, "webview", {{"message", "m"}}, false), "2026-03-05 14:07:09.042 INFO webview m\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(LogLine, ErrorLinesAreRedWithOrWithoutColour) {
  for (bool colour : {true, false}) {
    std::string got = line(Level::Error, "t", {{"message", "boom"}, {"code", 5}}, colour);
    // Red opens before the timestamp and closes just before the line feed, so the colour does not
    // run into the next line. Without colour, only the italic and dim marks around field names go
    // away.
    std::string fields = colour ? "\x1b[3mcode\x1b[0m\x1b[2m=\x1b[0m5" : "code=5";
    EXPECT_EQ(got, "\x1b[31m2026-03-05 14:07:09.042 ERROR t boom " + fields + "\x1b[0m\n") << colour;
  }
  EXPECT_EQ(line(Level::Warn, "t", {{"message", "m"}, {"a", 1}}, false).find('\x1b'), std::string::npos);
}

TEST(LogLine, DebugFormOfValues) {
  struct Case {
    Value value;
    std::string want;
  } cases[] = {
      {Value("plain"), "\"plain\""},
      {Value("tab\there\r\\ \0x"), "\"tab\\there\\r\\\\ \""},
      {Value(std::string_view("nul\0", 4)), "\"nul\\0\""},
      {Value("\x1b[31m"), "\"\\u{1b}[31m\""},
      {Value("\xE4\xBD\xA0\xE5\xA5\xBD"), "\"\xE4\xBD\xA0\xE5\xA5\xBD\""},  // 你好 stays readable
      {Value("zero\xE2\x80\x8Bwidth"), "\"zero\\u{200b}width\""},
      {Value(1.0), "1.0"},
      {Value(0.1), "0.1"},
      {Value(-0.0), "-0.0"},
      {Value(123456.0), "123456.0"},
      {Value(1e-4), "0.0001"},
      {Value(1.5e-7), "1.5e-7"},
      {Value(1e16), "1e16"},
      {Value(1.25e300), "1.25e300"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Value(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(false), "false"},
  };
  // Each value appends to a fresh string. The literal with \0x ends at its NUL, so the x is not
  // part of the value, while the string_view with length 4 keeps its NUL and prints it as \0.
  // Numbers switch to exponent form at the extremes: 1e-4 prints as 0.0001, but 1.5e-7 and 1e16
  // keep the exponent. A whole double keeps its ".0", which tells it from an integer.
  for (const auto& c : cases) {
    std::string out;
    c.value.append_debug(out);
    EXPECT_EQ(out, c.want);
  }
}

TEST(LogTimestamp, FixedUtcPlusEight) {
  struct Case {
    tamrix::time::SystemTime when;
    std::string want;
  } cases[] = {
      {sample_time, "2026-03-05 14:07:09.042"},
      {utc(2026, 12, 31, 23, 59, 59, 999), "2027-01-01 07:59:59.999"},
      {utc(2026, 6, 30, 16, 0, 0, 0) + microseconds{999'900}, "2026-07-01 00:00:00.999"},  // truncated
      {tamrix::time::SystemTime{}, "1970-01-01 08:00:00.000"},
      {utc(1969, 12, 31, 23, 59, 59, 999), "1970-01-01 07:59:59.999"},
  };
  // Eight hours are added before the date is worked out, so 23:59:59.999 on 31 December prints as
  // 07:59:59.999 on 1 January 2027. Fractions are cut, not rounded: 999.9 ms shows as .999 and
  // does not carry into the next second.
  for (const auto& c : cases) EXPECT_EQ(log_timestamp_at(c.when), c.want);
  // Ten characters of date, one blank and twelve of time make 23.
  EXPECT_EQ(log_timestamp().size(), 23u);
}

TEST(LogFilter, DecidesByMostSpecificDirective) {
  struct Case {
    std::optional<std::string> variable;
    std::string target;
    Level level;
    bool pass;
  } cases[] = {
      {std::nullopt, "tamrix::db::workspace", Level::Info, true},
      {std::nullopt, "anything", Level::Debug, false},
      {std::nullopt, "sqlite::query", Level::Info, false},
      {std::nullopt, "sqlite::query", Level::Warn, true},
      {std::nullopt, "sqlite", Level::Info, false},
      // Unusable values behave as unset.
      {"not a level=at all", "tamrix", Level::Info, true},
      {"not a level=at all", "tamrix", Level::Debug, false},
      {"info,x=verbose", "tamrix", Level::Debug, false},
      {"", "tamrix", Level::Info, true},
      {"\xFF", "tamrix", Level::Info, true},
      // debug everywhere but the SQL layer, which stays at warn.
      {"debug", "tamrix::settings", Level::Debug, true},
      {"debug", "tamrix::settings", Level::Trace, false},
      {"debug", "sqlite::query", Level::Debug, false},
      {"debug", "sqlite", Level::Info, false},
      {"debug", "sqlite", Level::Error, true},
      {"sqlite=trace,sqlite::query=trace", "sqlite::query", Level::Info, false},
      // The most specific target prefix decides; without a matching directive nothing passes.
      {"warn,tamrix::db=debug", "tamrix::db::workspace", Level::Debug, true},
      {"warn,tamrix::db=debug", "tamrix::settings", Level::Info, false},
      {"tamrix::db=debug", "tamrix::settings", Level::Error, false},
      {"tamrix=off", "tamrix::ai", Level::Error, false},
      {"tamrix", "tamrix::ai", Level::Trace, true},
      {"TAMRIX=Warn", "TAMRIX::x", Level::Warn, true},
      {"3", "x", Level::Info, true},
      {"3", "x", Level::Debug, false},
      {"info, tamrix = debug ,", "tamrix::x", Level::Debug, true},
      // A later directive for the same target replaces the earlier one.
      {"debug,error", "x", Level::Warn, false},
      // Span-limited directives never apply: events here carry no spans.
      {"info,tamrix[request]=trace", "tamrix", Level::Debug, false},
  };
  for (const auto& c : cases) {
    // from_variable yields a usable filter even for malformed text, falling back to info with SQL
    // at warn, whereas Filter::parse reports the failure. Directives can tighten the SQL limit but
    // not loosen it: with sqlite::query=trace an info event there is still dropped. A target
    // without a level lets everything through, and level names ignore case.
    Filter filter = Filter::from_variable(c.variable);
    EXPECT_EQ(filter.enabled(c.target, c.level), c.pass)
        << (c.variable ? *c.variable : "(unset)") << " " << c.target << " " << level_name(c.level);
  }
}

TEST(LogFilter, RejectsMalformedDirectives) {
  // Covers an unknown level, a second equals sign and brackets that do not pair up.
  for (std::string_view bad : {"x=loud", "a=b=c", "x[span=info", "x]=info", "=[a]b"}) {
    EXPECT_FALSE(Filter::parse(bad).has_value()) << bad;
  }
  // Empty directives between commas are skipped, so ",," parses.
  for (std::string_view good : {"info", "x::y=trace,warn", "x[s]=info", ",,"}) {
    EXPECT_TRUE(Filter::parse(good).has_value()) << good;
  }
}

TEST(LogColour, FollowsNoColor) {
  struct Case {
    const char* value;
    bool colour;
  } cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"\xFF", true}};
  // Only a readable, non-empty value turns colour off; an empty one, or one that is not valid
  // Unicode, counts as unset.
  for (const auto& c : cases) {
    if (c.value) {
      setenv("NO_COLOR", c.value, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    EXPECT_EQ(colour_from_environment(), c.colour) << (c.value ? c.value : "(unset)");
  }
  // Removes the last value tried, so that it does not leak into later tests or the children they
  // start.
  unsetenv("NO_COLOR");
}

TEST(LogOutput, DefaultFilterOnStandardOutput) {
  auto lines = run_child("sample", {}, {std::string(filter_variable), "NO_COLOR"});
  const std::string t = "tamrix::settings::sample";
  std::regex stamp("^(\x1b\\[31m)?\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} .*");
  // The script makes eight calls. The default filter drops the two ordinary debug calls, the SQL
  // info and the SQL debug, which leaves four. Stopping on a wrong count keeps the indexing below
  // in range.
  ASSERT_EQ(lines.size(), 4u);
  // The line feed is cut off because a dot in the pattern does not match it. The optional prefix
  // in the pattern lets the red error line pass as well.
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l.substr(0, l.size() - 1), stamp)) << l;
  EXPECT_TRUE(lines[0].ends_with(" INFO " + t +
                                 " shown info \x1b[3mpath\x1b[0m\x1b[2m=\x1b[0m\"/tmp/a b\" "
                                 "\x1b[3mcount\x1b[0m\x1b[2m=\x1b[0m3\n"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" WARN sqlite::query query warn\n")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("\x1b[31m")) << lines[2];
  EXPECT_TRUE(
      lines[2].ends_with(" ERROR " + t + " it failed \x1b[3mreason\x1b[0m\x1b[2m=\x1b[0m\"disk full\"\x1b[0m\n"))
      << lines[2];
  EXPECT_TRUE(lines[3].ends_with(" WARN tamrix plain facade warning\n")) << lines[3];
}

TEST(LogOutput, DebugFilterAndNoColor) {
  auto lines = run_child("sample", {{std::string(filter_variable), "debug"}, {"NO_COLOR", "1"}}, {});
  // With debug on, the two ordinary debug lines join the other four; both SQL lines below warn are
  // still missing.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0].ends_with(" shown info path=\"/tmp/a b\" count=3\n")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" DEBUG tamrix::settings::sample debug line\n")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" WARN sqlite::query query warn\n")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("\x1b[31m") && lines[3].ends_with(" it failed reason=\"disk full\"\x1b[0m\n"))
      << lines[3];
  EXPECT_TRUE(lines[4].ends_with(" WARN tamrix plain facade warning\n")) << lines[4];
  EXPECT_TRUE(lines[5].ends_with(" DEBUG tamrix plain facade debug\n")) << lines[5];
  // Index 3 is left out: it is the error line, which stays red even with NO_COLOR set.
  for (std::size_t i : {0u, 1u, 2u, 4u, 5u}) EXPECT_EQ(lines[i].find('\x1b'), std::string::npos) << lines[i];
}

TEST(LogOutput, LinesOfThreadsNeverInterleave) {
  auto lines = run_child("threads", {{"NO_COLOR", "1"}}, {std::string(filter_variable)});
  ASSERT_EQ(lines.size(), 8u * 200u);
  std::vector<int> per_thread(8, 0);
  for (const auto& l : lines) {
    std::smatch m;
    // One captured letter and 299 repeats of it match the 300 characters of padding, so a single
    // foreign character fails the line. The pattern is static so that it is compiled once and not
    // for each of the 1600 lines.
    static const std::regex shape("^\\S+ \\S+ INFO tamrix::settings::threads ([a-h])\\1{299} thread=([0-7]) i=\\d+\n$");
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    // Ties the padding to the field after it: 'c' minus 'a' is 2, so the line must also say
    // thread=2. Halves of two lines joined together would disagree.
    EXPECT_EQ(m[1].str()[0] - 'a', std::stoi(m[2].str()));
    ++per_thread[static_cast<std::size_t>(std::stoi(m[2].str()))];
  }
  // A count for each thread shows that none lost lines while another's were duplicated, which the
  // total alone would not reveal.
  for (int count : per_thread) EXPECT_EQ(count, 200);
}
