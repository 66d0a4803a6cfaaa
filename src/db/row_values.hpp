// Row values: the clocks of stored rows and the narrowing of stored integers to the widths that
// interface records carry.
//
// Rows of the workspace databases are stamped with whole Unix seconds; the workspace registry
// (project_spaces) alone is stamped with Unix milliseconds. Both are 64-bit everywhere, so no
// stored time wraps in 2038. Identifiers are 64-bit in SQLite but 32-bit in the interface's
// records: checked_int32 is the one place where a value that does not fit becomes a failure
// instead of a silently wrong number.
//
// Thread-safety: pure functions (apart from the clock), callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/statement.hpp"
#include "support/result.hpp"

namespace tamrix::db {

// The value as a 32-bit integer, or "<name> is out of i32 range: <value>".
Result<std::int32_t> checked_int32(std::int64_t value, std::string_view name);

// Column readers that refuse a value of the wrong storage class (possible only in a database edited
// by hand) with "<name> is not <an integer|a number|a text|a blob>" instead of coercing it.
Result<std::int64_t> integer_column(const Statement& row, int index, std::string_view name);
Result<std::optional<std::int64_t>> optional_integer_column(const Statement& row, int index, std::string_view name);
Result<double> real_column(const Statement& row, int index, std::string_view name);
Result<std::optional<double>> optional_real_column(const Statement& row, int index, std::string_view name);
Result<std::string> text_column(const Statement& row, int index, std::string_view name);
Result<std::optional<std::string>> optional_text_column(const Statement& row, int index, std::string_view name);
// The bytes where SQLite holds them, valid until the statement steps or is reset (an empty blob is
// an empty view).
Result<std::span<const std::byte>> blob_column(const Statement& row, int index, std::string_view name);
// An integer column narrowed with checked_int32 under the same name.
Result<std::int32_t> int32_column(const Statement& row, int index, std::string_view name);
Result<std::optional<std::int32_t>> optional_int32_column(const Statement& row, int index, std::string_view name);

// Gathers several column reads into one record, keeping the first failure:
//   ColumnReads reads;
//   reads.take(text_column(row, 0, "t.name"), record.name);
//   if (reads.failed()) return failure(std::move(reads.error()));
class ColumnReads {
 public:
  template <class R, class T>
  void take(R&& read, T& target) {
    if (error_) return;
    if (read) {
      target = std::move(*read);
    } else {
      error_ = std::move(read.error());
    }
  }
  bool failed() const { return error_.has_value(); }
  std::string& error() { return *error_; }

 private:
  std::optional<std::string> error_;
};

}  // namespace tamrix::db
