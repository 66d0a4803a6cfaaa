#include "db/row_mapping.hpp"

#include <limits>

#include "db/row_values.hpp"

namespace tamrix::db {

std::string ColumnLabel::text() const {
  if (computed || table.empty()) return std::string(column);
  std::string out(table);
  out += '.';
  out += column;
  return out;
}

namespace {

// A column of the expected class is read directly; otherwise the row_values reader words the failure,
// so the label text is only built for a failure.
bool is_type(const Statement& row, int index, ColumnType type) { return row.column_type(index) == type; }

}  // namespace

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::int64_t& out) {
  if (is_type(row, index, ColumnType::Integer)) {
    out = row.column_int64(index);
    return {};
  }
  return failure(std::move(integer_column(row, index, label.text()).error()));
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::int32_t& out) {
  std::int64_t wide = 0;
  if (auto st = read_column(row, index, label, wide); !st) return st;
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
    return failure(std::move(checked_int32(wide, label.text()).error()));
  }
  out = static_cast<std::int32_t>(wide);
  return {};
}

Status read_column(const Statement& row, int index, const ColumnLabel& label, double& out) {
  if (is_type(row, index, ColumnType::Real) || is_type(row, index, ColumnType::Integer)) {
    out = row.column_double(index);
    return {};
  }
  return failure(std::move(real_column(row, index, label.text()).error()));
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
  return failure(std::move(text_column(row, index, label.text()).error()));
}

namespace {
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

Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, double& out) {
  std::int64_t v = 0;
  if (auto st = read_column(row, index, label, v); !st) return st;
  out = static_cast<double>(v);
  return {};
}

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

std::string join_select_list(std::initializer_list<std::pair<std::string_view, std::string_view>> columns,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> substitutes) {
  std::string out;
  for (const auto& [name, expression] : columns) {
    std::string_view expr = expression;
    for (const auto& [substituted, replacement] : substitutes) {
      if (substituted == name) expr = replacement;
    }
    if (!out.empty()) out += ", ";
    if (expr.empty()) {
      out += name;
    } else {
      out += expr;
      out += " AS ";
      out += name;
    }
  }
  return out;
}

}  // namespace tamrix::db
