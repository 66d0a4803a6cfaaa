/*
 * Filters log events, renders each as one line and writes it to a file descriptor. log() checks
 * the filter, renders the message and fields into a per-thread string and hands that to the sink
 * as a spdlog payload; the sink filters again, adds time, level and target through LineFormatter,
 * and writes. Plain spdlog calls enter at the sink, which is why the check exists in both places.
 * The logger, built once on first use, holds the colour choice and the sink with its constant
 * filter; only the output descriptor can change later.
 */
#include "settings/logging.hpp"
#include <atomic>

#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "platform/crash/client.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::log {

namespace {

constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view italic = "\x1b[3m";
constexpr std::string_view dimmed = "\x1b[2m";
// This is the Unix epoch as seen at log_offset, so the fallback has the same shape and zone as a
// real timestamp.
constexpr std::string_view fallback_timestamp = "1970-01-01 08:00:00.000";
constexpr std::chrono::minutes log_offset{8 * 60};

// Characters a reader could not see or that would break the line: controls, format characters,
// separators, private use, surrogates and unassigned code points.
bool needs_escape(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED: return true;
    default: return false;
  }
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t c = text::decode_scalar(s, pos);
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (needs_escape(c)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          text::append_scalar(out, c);
        }
    }
  }
  out += '"';
}

// Shortest text that reads back as the same double, always recognisable as a float: "1.0",
// "0.25", "1e16", "1.5e-7". fmt's shortest form already switches to an exponent outside
// 1e-4 <= |d| < 1e16; only its exponent spelling ("e+16", "e-07") differs.
void append_float(std::string& out, double d) {
  // NaN is handled first because fmt would spell it in lower case.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  std::string s = fmt::format("{}", d);
  std::size_t e = s.find('e');
  if (e == std::string::npos) {
    out += s;
    // Whole numbers come out of fmt without a point, so 1.0 is formatted as "1" and completed to
    // "1.0". Infinity has no point either, and the isfinite test keeps it from becoming "inf.0".
    if (std::isfinite(d) && s.find('.') == std::string::npos) out += ".0";
    return;
  }
  // Copies the mantissa with its 'e', then rewrites the exponent without a plus sign or leading
  // zeros: "1e+16" becomes "1e16" and "1.5e-07" becomes "1.5e-7".
  out.append(s, 0, e + 1);
  std::string_view exponent = std::string_view(s).substr(e + 1);
  if (exponent.front() == '-') out += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

// Ranks run opposite to the enum's order: the more severe the level, the lower the number. An
// event passes when its rank is at most the directive's maximum, and because ranks start at 1, a
// maximum of 0 blocks every level.
int level_rank(Level level) {
  switch (level) {
    case Level::Error: return 1;
    case Level::Warn: return 2;
    case Level::Info: return 3;
    case Level::Debug: return 4;
    case Level::Trace: return 5;
  }
  return 5;
}

// Accepts a digit from 0 to 5 or a level name in any ASCII case. An empty text means error, so the
// directive "tamrix::db=" lets only errors through. Nothing is returned for other words, which
// Filter::parse uses to tell a bare level from a target.
std::optional<int> parse_level_rank(std::string_view s) {
  if (s.size() == 1 && s[0] >= '0' && s[0] <= '5') return s[0] - '0';
  std::string lower = text::ascii_lower(s);
  if (lower == "off") return 0;
  if (lower == "error" || lower.empty()) return 1;
  if (lower == "warn") return 2;
  if (lower == "info") return 3;
  if (lower == "debug") return 4;
  if (lower == "trace") return 5;
  return std::nullopt;
}

std::string_view trim_ascii(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Whatever is not one of the four lower levels, spdlog's critical included, is treated as Error.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    default: return Level::Error;
  }
}

// Shortens the target for the printed line only. The filter and the breadcrumb still see the full
// text after "webview:", so directives can tell such targets apart.
std::string_view printed_target(std::string_view target) {
  if (target.starts_with("webview:")) return "webview";
  return target;
}

std::atomic<int>& log_fd() {
  static std::atomic<int> fd{STDOUT_FILENO};
  return fd;
}

// Writes every byte unless standard output is gone, in which case the line is dropped.
void write_to_stdout(const char* data, std::size_t size) {
  // Read once per line, so a concurrent switch to standard error cannot split a line between two
  // descriptors.
  const int fd = log_fd().load(std::memory_order_relaxed);
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again. After a partial write the loop continues with the remainder.
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// spdlog's payload already holds the rendered fields (the message alone for plain spdlog calls);
// the logger name is the target.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // Reused between calls on the same thread, so its capacity is kept and most lines need no new
    // allocation.
    thread_local std::string line;
    line.clear();
    append_log_line(line, from_spdlog(msg.level), std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                    std::string_view(msg.payload.data(), msg.payload.size()), msg.time);
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// No lock: each call formats into its own thread's buffer and ends in one write.
// The message and fields as the line shows them, without the terminal's colour sequences.
std::string without_colour(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // Skips from the escape character through the closing 'm'. The sequences that append_fields
      // adds all end that way; a sequence that never closes drops the rest of the text.
      const auto end = text.find('m', i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// The null mutex means spdlog does not serialise calls, so sink_it_ may run on several threads at
// once. That works because the filter is constant, the formatter has no members and the buffers
// are per thread; mutable state added here would need its own synchronisation.
class StdoutSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit StdoutSink(Filter filter) : filter_(std::move(filter)) { set_formatter_(std::make_unique<LineFormatter>()); }
  const Filter& filter() const { return filter_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    if (!filter_.enabled(target, from_spdlog(msg.level))) return;
    thread_local spdlog::memory_buf_t buffer;
    buffer.clear();
    try {
      formatter_->format(msg, buffer);
    } catch (...) {
      return;  // a line that cannot be formatted is dropped; logging goes on
    }
    write_to_stdout(buffer.data(), buffer.size());
    // Warnings and errors are also left as breadcrumbs for the crash client. This comes after the
    // filter, so an event that is filtered out leaves no breadcrumb either.
    if (msg.level == spdlog::level::warn || msg.level == spdlog::level::err) {
      crash::add_breadcrumb(msg.level == spdlog::level::warn ? "warning" : "error", target,
                            without_colour({msg.payload.data(), msg.payload.size()}));
    }
  }
  void flush_() override {}

 private:
  const Filter filter_;
};

struct Logger {
  bool colour;
  std::shared_ptr<StdoutSink> sink;
};

// Never destroyed, so that code running during exit (static destructors, other threads) can still log.
Logger& logger() {
  // The initialiser runs once even if several threads log first at the same moment. Nothing inside
  // it may log through this module, because that would re-enter the initialisation of the same
  // static.
  static Logger& instance = *[] {
    const char* variable = std::getenv(std::string(filter_variable).c_str());
    std::optional<std::string_view> value;
    if (variable != nullptr) value = variable;
    auto sink = std::make_shared<StdoutSink>(Filter::from_variable(value));
    auto plain = std::make_shared<spdlog::logger>("tamrix", sink);
    // spdlog loggers start at info and would drop debug and trace calls before they reach the
    // sink. Opening the logger fully leaves the decision to the filter.
    plain->set_level(spdlog::level::trace);
    spdlog::set_default_logger(plain);
    return new Logger{colour_from_environment(), std::move(sink)};
  }();
  return instance;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

void Value::append_debug(std::string& out) const {
  switch (kind_) {
    case Kind::Text: append_quoted(out, text_); break;
    // Booleans have no union member of their own; the constructor stores them as 1 or 0 in
    // unsigned_.
    case Kind::Bool: out += unsigned_ != 0 ? "true" : "false"; break;
    case Kind::Signed: fmt::format_to(std::back_inserter(out), "{}", signed_); break;
    case Kind::Unsigned: fmt::format_to(std::back_inserter(out), "{}", unsigned_); break;
    case Kind::Float: append_float(out, float_); break;
  }
}

void Value::append_plain(std::string& out) const {
  if (kind_ == Kind::Text) {
    // One event is one line: a newline or another control character in a logged text (a file
    // name, a page's message) must not forge a line of its own or drive the terminal.
    for (unsigned char c : text_) {
      // The loop variable is unsigned so that the bytes of multi-byte UTF-8 characters, all 0x80
      // or above, pass this test and are copied unchanged.
      if (c >= 0x20 && c != 0x7F) {
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += '\t';
      } else {
        // Covers the remaining control bytes; an escape character, for instance, is written as
        // \x1b.
        out += fmt::format("\\x{:02x}", c);
      }
    }
  } else {
    append_debug(out);
  }
}

void append_fields(std::string& out, std::span<const Field> fields, bool colour) {
  bool first = true;
  for (const Field& field : fields) {
    std::string_view name = field.name;
    // Skipped before the separator is written, so an omitted field leaves no double space.
    if (name.starts_with("log.")) continue;
    if (name.starts_with("r#")) name.remove_prefix(2);
    if (!first) out += ' ';
    first = false;
    if (name == "message") {
      field.value.append_plain(out);
      continue;
    }
    if (colour) {
      out.append(italic).append(name).append(reset).append(dimmed).append("=").append(reset);
    } else {
      out.append(name).append("=");
    }
    field.value.append_debug(out);
  }
}

// Shared by the sink and format_log_line, so both give the same layout. rendered_fields is
// inserted verbatim; escaping must already have happened in append_fields.
void append_log_line(std::string& out, Level level, std::string_view target, std::string_view rendered_fields,
                     time::SystemTime when) {
  // ERROR lines are red even under NO_COLOR, so that they stand out in any captured output.
  const bool is_error = level == Level::Error;
  if (is_error) out += red;
  out += log_timestamp_at(when);
  out += ' ';
  out += level_name(level);
  out += ' ';
  out += printed_target(target);
  out += ' ';
  out += rendered_fields;
  if (is_error) out += reset;
  out += '\n';
}

std::string format_log_line(const Event& event, bool colour, time::SystemTime when) {
  std::string fields;
  append_fields(fields, event.fields, colour);
  std::string line;
  append_log_line(line, event.level, event.target, fields, when);
  return line;
}

std::string log_timestamp_at(time::SystemTime when) {
  std::string text = time::format_fixed_offset(when, log_offset);
  if (text.empty()) return std::string(fallback_timestamp);
  return text;
}

std::string log_timestamp() { return log_timestamp_at(time::now()); }

// Takes "tamrix::db=debug,warn" as two items: the first is not a level, so it is split at '=' into
// target "tamrix::db" with rank 4; the second is a bare level and becomes rank 2 with an empty
// target, which matches everything. Empty items are skipped, so an empty text gives a filter
// without directives that passes nothing.
std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  while (true) {
    std::size_t comma = directives.find(',');
    std::string_view item = trim_ascii(directives.substr(0, comma));
    if (!item.empty()) {
      if (auto rank = parse_level_rank(item)) {
        filter.add({"", *rank, false});
      } else {
        // target[span]=level, with the target and the "=level" each optional.
        std::string_view spec = item;
        std::optional<std::string_view> level_text;
        std::size_t close = spec.rfind(']');
        // The search starts at the last ']' so that an '=' inside the span brackets is not
        // mistaken for the one before the level.
        std::size_t eq = spec.find('=', close == std::string_view::npos ? 0 : close);
        if (eq != std::string_view::npos) {
          level_text = trim_ascii(spec.substr(eq + 1));
          spec = trim_ascii(spec.substr(0, eq));
        }
        bool in_span = false;
        if (std::size_t open = spec.find('['); open != std::string_view::npos) {
          if (!spec.ends_with(']')) return std::nullopt;
          in_span = true;
          spec = spec.substr(0, open);
        } else if (close != std::string_view::npos) {
          return std::nullopt;
        }
        if (spec.find_first_of("=[]") != std::string_view::npos) return std::nullopt;
        // A target without a level passes everything up to trace.
        int max_rank = 5;
        if (level_text) {
          auto parsed = parse_level_rank(*level_text);
          if (!parsed) return std::nullopt;
          max_rank = *parsed;
        }
        filter.add({std::string(spec), max_rank, in_span});
      }
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  return filter;
}

Filter Filter::from_variable(std::optional<std::string_view> value) {
  std::optional<Filter> base;
  if (value && text::is_valid_utf8(*value) && !trim_ascii(*value).empty()) base = parse(*value);
  // The default is tried when the variable is unset, blank, not UTF-8 or unparsable. It is a plain
  // level name and therefore parses, so base holds a filter from here on.
  if (!base) base = parse(default_filter);
  // Added after the variable's directives because add() replaces an entry with the same target:
  // "sqlite=trace" ends up as warn.
  base->add({std::string(sql_target), level_rank(Level::Warn), false});
  base->add({std::string(sql_query_target), level_rank(Level::Warn), false});
  return std::move(*base);
}

// Keeps at most one directive for each pair of target and span flag, the last one winning:
// "info,debug" leaves only debug. The list stays sorted by falling target length, which enabled()
// depends on.
void Filter::add(Directive directive) {
  auto same = std::find_if(directives_.begin(), directives_.end(), [&](const Directive& d) {
    return d.target == directive.target && d.in_span == directive.in_span;
  });
  if (same != directives_.end()) {
    *same = std::move(directive);
    return;
  }
  directives_.push_back(std::move(directive));
  std::stable_sort(directives_.begin(), directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

// The first matching directive decides, even when it rejects the event. With
// "tamrix::db=warn,debug", a debug event from "tamrix::db::workspace" meets the longer target
// first and is dropped, although the general directive would pass it. Matching is by plain text
// prefix and does not stop at "::" boundaries.
bool Filter::enabled(std::string_view target, Level level) const {
  for (const Directive& d : directives_) {
    if (d.in_span || !target.starts_with(d.target)) continue;
    return level_rank(level) <= d.max_rank;
  }
  return false;
}

bool colour_from_environment() {
  const char* value = std::getenv("NO_COLOR");
  if (value == nullptr || *value == '\0') return true;
  // A value that is not valid UTF-8 is treated as if the variable were unset, so colour stays on.
  return !text::is_valid_utf8(value);
}

void init_logging() { logger(); }

void route_log_to_standard_error() { log_fd().store(STDERR_FILENO); }

bool enabled(std::string_view target, Level level) { return logger().sink->filter().enabled(target, level); }

// The filter is checked before any rendering, so a suppressed event costs little more than
// building its arguments. Exceptions raised while rendering drop the event and do not reach the
// caller.
void log(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  Logger& state = logger();
  if (!state.sink->filter().enabled(target, level)) return;
  thread_local std::string rendered;
  rendered.clear();
  try {
    Field message_field{"message", Value(message)};
    append_fields(rendered, std::span<const Field>(&message_field, 1), state.colour);
    if (fields.size() != 0) {
      // The second append_fields call starts afresh and writes no leading space, so the separator
      // is added here and taken back if every field had a skipped name.
      rendered += ' ';
      std::size_t before = rendered.size();
      append_fields(rendered, std::span<const Field>(fields.begin(), fields.size()), state.colour);
      if (rendered.size() == before) rendered.pop_back();  // every field was skipped
    }
  } catch (...) {
    return;
  }
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(rendered.data(), rendered.size()));
  // Goes straight to the sink, bypassing the default spdlog logger, whose fixed name would
  // otherwise be used as the target.
  state.sink->log(msg);
}

}  // namespace tamrix::log
