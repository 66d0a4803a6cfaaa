/*
 * Turns single SQLite columns into typed C++ values and builds the SQL text that the header's
 * templates ask for. The readers layer on one another: int32, bool and integer-held doubles go
 * through the int64 reader, while owned bytes and float vectors go through the blob view, so the
 * storage class is tested in one place per kind. The SQL half first turns field rules into a
 * column plan, then prints that plan as a SELECT list or an INSERT. Plan order is what ties the
 * printed columns to the positions that read_row and bind_row count through.
 */
#include "db/row_mapping.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "db/row_values.hpp"

namespace tamrix::db {

std::string ColumnLabel::text() const {
  // read_row passes its planned label as `column` with `computed` set, so an already joined
  // "highlights.id" comes back unchanged instead of gaining a second prefix.
  if (computed || table.empty()) return std::string(column);
  std::string out(table);
  out += '.';
  out += column;
  return out;
}

namespace {

// A column of the expected class is read directly; the label text is only built for a failure.
bool is_type(const Statement& row, int index, ColumnType type) { return row.column_type(index) == type; }

std::unexpected<std::string> wrong_type(const ColumnLabel& label, std::string_view expected) {
  return failure(label.text() + " is not " + std::string(expected));
}

}  // namespace

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::int64_t& out) {
  if (is_type(row, index, ColumnType::Integer)) {
    out = row.column_int64(index);
    return {};
  }
  return wrong_type(label, "an integer");
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::int32_t& out) {
  std::int64_t wide = 0;
  if (auto st = read_column(row, index, label, wide); !st) return st;
  // The range is tested here so that label.text() allocates only for a failing row. checked_int32
  // supplies just the message, and its error() is read without a check, so both must refuse the
  // same values.
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    return failure(std::move(checked_int32(wide, label.text()).error()));
  }
  out = static_cast<std::int32_t>(wide);
  return {};
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, double& out) {
  // An INTEGER is accepted too, so a stored 3 reads as 3.0.
  if (is_type(row, index, ColumnType::Real) || is_type(row, index, ColumnType::Integer)) {
    out = row.column_double(index);
    return {};
  }
  return wrong_type(label, "a number");
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, bool& out) {
  std::int64_t v = 0;
  if (auto st = read_column(row, index, label, v); !st) return st;
  out = v != 0;
  return {};
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::string& out) {
  if (is_type(row, index, ColumnType::Text)) {
    out = row.column_text(index);
    return {};
  }
  return wrong_type(label, "a text");
}

namespace {
// NULL has to be tested before the plain reader runs, because that reader would refuse it as a
// wrong type. A failure leaves `out` with its previous value.
template <class V>
Status read_optional(const Statement& row, int index, const ColumnLabel& label, std::optional<V>& out) {
  if (row.is_null(index)) {
    out.reset();
    return {};
  }
  V v{};
  if (auto st = read_column(row, index, label, v); !st) return st;
  out = std::move(v);
  return {};
}
}  // namespace

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::int64_t>& out) {
  return read_optional(row, index, label, out);
}
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::int32_t>& out) {
  return read_optional(row, index, label, out);
}
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<double>& out) {
  return read_optional(row, index, label, out);
}
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::string>& out) {
  return read_optional(row, index, label, out);
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::span<const std::byte>& out) {
  if (is_type(row, index, ColumnType::Blob)) {
    out = row.column_blob_view(index);
    return {};
  }
  return wrong_type(label, "a blob");
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, Bytes& out) {
  std::span<const std::byte> view;
  if (auto st = read_column(row, index, label, view); !st) return st;
  out.assign(view.begin(), view.end());
  return {};
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::vector<float>& out) {
  std::span<const std::byte> view;
  if (auto st = read_column(row, index, label, view); !st) return st;
  // A 12-byte blob gives three floats; a 10-byte one leaves a remainder of 2 and fails before
  // `out` is touched.
  if (view.size() % sizeof(float) != 0) return failure(label.text() + " is not a list of 32-bit floats");
  out.resize(view.size() / sizeof(float));
  // Copying bytes avoids assuming that the blob is aligned for float. The empty case is skipped
  // because its data pointer may be null, which memcpy does not allow even for zero bytes.
  if (!view.empty()) std::memcpy(out.data(), view.data(), view.size());
  return {};
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<Bytes>& out) {
  return read_optional(row, index, label, out);
}
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::vector<float>>& out) {
  return read_optional(row, index, label, out);
}

// Going through the int64 reader means a REAL value is refused here, unlike in the plain double
// reader. Integers beyond 2^53 in magnitude may be rounded.
Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, double& out) {
  std::int64_t v = 0;
  if (auto st = read_column(row, index, label, v); !st) return st;
  out = static_cast<double>(v);
  return {};
}

// Repeats the NULL test rather than using read_optional, which would pick the plain double reader
// and let REAL values through.
Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, std::optional<double>& out) {
  if (row.is_null(index)) {
    out.reset();
    return {};
  }
  double v = 0;
  if (auto st = read_integer_column(row, index, label, v); !st) return st;
  out = v;
  return {};
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::vector<std::int32_t>& out) {
  out.clear();
  if (row.is_null(index)) return {};
  std::string text;
  if (auto st = read_column(row, index, label, text); !st) return st;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // The whole piece must be consumed: "12a" parses as 12 but stops early and is dropped, as are
    // " 4" with its leading space and numbers outside int32. So "3,x,,7" gives 3 and 7.
    if (ec == std::errc() && end == piece.data() + piece.size() && !piece.empty()) out.push_back(v);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return {};
}

// Each ASCII capital starts a new word, so "videoID" becomes "video_i_d"; a key with such a run
// needs a renamed rule if its column is spelled otherwise. A leading capital gets no underscore.
std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      if (!out.empty()) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

namespace detail {

// Expects one rule per selected column, in field order, and keeps that order. For table and label
// "highlights", a plain "startMs" becomes start_ms, labelled "highlights.start_ms", with the
// expression "highlights.start_ms" only when qualified.
std::vector<PlannedColumn> plan_columns(std::string_view table, std::string_view label, bool qualified,
                                        std::span<const ColumnRule> rules) {
  std::vector<PlannedColumn> out;
  out.reserve(rules.size());
  for (const auto& rule : rules) {
    PlannedColumn c;
    c.name = rule.column.empty() ? snake_case(rule.key) : std::string(rule.column);
    // Must match the test in bind_row, which also skips rules that have an expression; otherwise
    // the placeholders and the bound values would no longer line up.
    c.written = rule.expression.empty();
    if (!rule.expression.empty()) {
      c.expression = rule.expression;
      c.label = c.name;
    } else {
      c.label = std::string(label) + "." + c.name;
      if (qualified) c.expression = std::string(table) + "." + c.name;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string join_planned(const std::vector<PlannedColumn>& columns,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> substitutes) {
  std::string out;
  for (const auto& c : columns) {
    std::string_view expr = c.expression;
    for (const auto& [substituted, replacement] : substitutes) {
      // Matching is by column name or alias, not by record key. The last match wins, a name not in
      // the plan is ignored, and an empty replacement selects the bare column.
      if (substituted == c.name) expr = replacement;
    }
    if (!out.empty()) out += ", ";
    if (!expr.empty()) {
      out += expr;
      out += " AS ";
    }
    out += c.name;
  }
  return out;
}

// `count` runs across both loops, so separators and placeholders stay in step with the names.
// Store column "video_id" with written columns id and start_ms gives "(video_id, id, start_ms)
// VALUES (?, ?, ?)", and the record is then bound from parameter 2.
std::string insert_statement(std::string_view table, std::initializer_list<std::string_view> store_columns,
                             const std::vector<PlannedColumn>& columns) {
  std::string names;
  std::size_t count = 0;
  for (auto c : store_columns) {
    names += count++ == 0 ? "" : ", ";
    names += c;
  }
  for (const auto& c : columns) {
    if (!c.written) continue;
    names += count++ == 0 ? "" : ", ";
    names += c.name;
  }
  std::string out = "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (";
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
  return out + ")";
}

}  // namespace detail

}  // namespace tamrix::db
