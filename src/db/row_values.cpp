#include "db/row_values.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace tamrix::db {

Result<std::int32_t> checked_int32(std::int64_t value, std::string_view name) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return failure(std::string(name) + " is out of i32 range: " + std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

namespace {
std::unexpected<std::string> wrong_type(std::string_view name, std::string_view expected) {
  return failure(std::string(name) + " is not " + std::string(expected));
}
}  // namespace

Result<std::int64_t> integer_column(const Statement& row, int index, std::string_view name) {
  if (row.column_type(index) != ColumnType::Integer) return wrong_type(name, "an integer");
  return row.column_int64(index);
}

Result<std::optional<std::int64_t>> optional_integer_column(const Statement& row, int index, std::string_view name) {
  if (row.is_null(index)) return std::optional<std::int64_t>{};
  auto v = integer_column(row, index, name);
  if (!v) return failure(std::move(v.error()));
  return std::optional<std::int64_t>{*v};
}

Result<double> real_column(const Statement& row, int index, std::string_view name) {
  const ColumnType type = row.column_type(index);
  if (type != ColumnType::Real && type != ColumnType::Integer) return wrong_type(name, "a number");
  return row.column_double(index);
}

Result<std::optional<double>> optional_real_column(const Statement& row, int index, std::string_view name) {
  if (row.is_null(index)) return std::optional<double>{};
  auto v = real_column(row, index, name);
  if (!v) return failure(std::move(v.error()));
  return std::optional<double>{*v};
}

Result<std::string> text_column(const Statement& row, int index, std::string_view name) {
  if (row.column_type(index) != ColumnType::Text) return wrong_type(name, "a text");
  return row.column_text(index);
}

Result<std::optional<std::string>> optional_text_column(const Statement& row, int index, std::string_view name) {
  if (row.is_null(index)) return std::optional<std::string>{};
  auto v = text_column(row, index, name);
  if (!v) return failure(std::move(v.error()));
  return std::optional<std::string>{std::move(*v)};
}

Result<std::span<const std::byte>> blob_column(const Statement& row, int index, std::string_view name) {
  if (row.column_type(index) != ColumnType::Blob) return wrong_type(name, "a blob");
  return row.column_blob_view(index);
}

Result<std::int32_t> int32_column(const Statement& row, int index, std::string_view name) {
  auto v = integer_column(row, index, name);
  if (!v) return failure(std::move(v.error()));
  return checked_int32(*v, name);
}

Result<std::optional<std::int32_t>> optional_int32_column(const Statement& row, int index, std::string_view name) {
  auto v = optional_integer_column(row, index, name);
  if (!v) return failure(std::move(v.error()));
  if (!*v) return std::optional<std::int32_t>{};
  auto narrowed = checked_int32(**v, name);
  if (!narrowed) return failure(std::move(narrowed.error()));
  return std::optional<std::int32_t>{*narrowed};
}

}  // namespace tamrix::db
