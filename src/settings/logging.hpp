// Logging: one process-wide structured logger writing one line per event to standard output.
//
// An event has a level, a target (module path such as "tamrix::db::workspace") and named fields,
// the message first. Its line is
//
//   [ESC[31m]YYYY-MM-DD HH:MM:SS.mmm LEVEL target message name=value ...[ESC[0m]\n
//
// with the time at the fixed offset UTC+08:00 whatever the machine's zone, the message as plain text
// and every other field as name=value with the value in its debug form (text in double quotes).
// ERROR lines are always wrapped in red; the italic field names and dimmed "=" are dropped when
// NO_COLOR is set to a non-empty value.
//
// Which events pass is decided by the directive list in TAMRIX_LOG ("info", "tamrix::db=debug,warn",
// ...): the most specific directive whose target is a prefix of the event's target decides; no
// matching directive means the event is dropped. When the variable is absent, empty, not UTF-8 or
// holds a directive that does not parse, the filter is "info". The SQL layer's targets ("sqlite",
// "sqlite::query") are capped at warn whatever the variable says.
//
// spdlog carries the events: the sink filters, formats the whole line into a per-thread buffer and
// writes it with a single write(2), so lines of different threads never interleave. Plain spdlog
// calls (level, logger name as target, message) pass the same filter and get the same format.
// Everything here is safe on any thread; the logger is set up once, on first use or by
// `init_logging`, and its filter never changes afterwards.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/time.hpp"

namespace tamrix::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

inline constexpr std::string_view filter_variable = "TAMRIX_LOG";
inline constexpr std::string_view default_filter = "info";
// Targets the SQL layer logs under; both are capped at warn.
inline constexpr std::string_view sql_target = "sqlite";
inline constexpr std::string_view sql_query_target = "sqlite::query";

// A field value. Holds a view of text values: build fields in the logging call itself.
class Value {
 public:
  Value(std::string_view text) : kind_(Kind::Text), text_(text), unsigned_(0) {}
  Value(const char* text) : kind_(Kind::Text), text_(text), unsigned_(0) {}
  Value(const std::string& text) : kind_(Kind::Text), text_(text), unsigned_(0) {}
  Value(const std::filesystem::path& path) : kind_(Kind::Text), text_(path.native()), unsigned_(0) {}
  Value(bool b) : kind_(Kind::Bool), unsigned_(b ? 1 : 0) {}
  Value(double d) : kind_(Kind::Float), float_(d) {}
  Value(float f) : kind_(Kind::Float), float_(f) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, char>)
  Value(T i) : kind_(Kind::Signed), signed_(i) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T u) : kind_(Kind::Unsigned), unsigned_(u) {}

  // Debug form: text quoted and escaped, floats always with a fraction or exponent ("1.0", "1e-7").
  void append_debug(std::string& out) const;
  // Plain form: text as it is, everything else as in its debug form.
  void append_plain(std::string& out) const;

 private:
  enum class Kind { Text, Bool, Signed, Unsigned, Float };
  Kind kind_;
  std::string_view text_;
  union {
    std::int64_t signed_;
    std::uint64_t unsigned_;
    double float_;
  };
};

struct Field {
  std::string_view name;
  Value value;
};

// One event as the formatter sees it; `fields` in the order the event carries them.
struct Event {
  Level level;
  std::string_view target;
  std::span<const Field> fields;
};

// The fields part of a line: "message" plain, others name=value, single spaces between; names
// beginning "log." skipped, a leading "r#" dropped. `colour` adds the italic names and dimmed "=".
void append_fields(std::string& out, std::span<const Field> fields, bool colour);

// The complete line for `event` logged at `when`, line feed included.
std::string format_log_line(const Event& event, bool colour, time::SystemTime when);
// The same from already rendered fields.
void append_log_line(std::string& out, Level level, std::string_view target, std::string_view rendered_fields,
                     time::SystemTime when);

// "YYYY-MM-DD HH:MM:SS.mmm" at UTC+08:00, milliseconds truncated; "1970-01-01 08:00:00.000" when the
// time cannot be written.
std::string log_timestamp();
std::string log_timestamp_at(time::SystemTime when);

// The directive set that decides which events pass.
class Filter {
 public:
  // Nothing when any directive fails to parse.
  static std::optional<Filter> parse(std::string_view directives);
  // The filter the logger installs for a value of TAMRIX_LOG (nothing = unset): the value, else
  // "info"; then the SQL targets at warn.
  static Filter from_variable(std::optional<std::string_view> value);

  bool enabled(std::string_view target, Level level) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int max_rank;        // 0 off, 1 error ... 5 trace
    bool in_span;        // limited to a span; events outside every span never match it
  };
  void add(Directive directive);
  std::vector<Directive> directives_;  // most specific first
};

// Off when NO_COLOR holds a non-empty UTF-8 value.
bool colour_from_environment();

// Installs the logger as the process-wide default (spdlog's default logger too). Idempotent.
void init_logging();
// Worker processes keep standard output for their protocol: from this call on, log lines go to
// standard error.
void route_log_to_standard_error();

bool enabled(std::string_view target, Level level);
void log(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(Level::Error, target, message, fields);
}

}  // namespace tamrix::log
