// Statement: one prepared SQLite statement, finalized when the object goes away.
//
// Every store module talks to SQLite through this class, so values from outside always travel as
// bound parameters and never as SQL text. Binding chains (`st.bind(1, id).bind(":name", name)`):
// a bind that SQLite refuses is remembered and reported by the next step(), so a chain never
// needs a check per value. Columns are read from the current row with 0-based indexes, as SQLite
// numbers them; parameters use SQLite's 1-based indexes or their names (":id", "@id", "$id").
//
// Failures carry SQLite's own error message, unadorned; callers wrap it into their
// "Failed to <action>: <error>" texts (see failing_to in connection.hpp).
//
// Thread-safety: a statement belongs to the thread that uses its connection; not shareable.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "support/type_traits.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tamrix::db {

using Bytes = std::vector<std::byte>;

// A blob parameter; the bytes are copied by SQLite when bound.
struct Blob {
  std::span<const std::byte> bytes;
};

enum class ColumnType { Integer, Real, Text, Blob, Null };

// The types a parameter may have: integers (bool as 0/1), floating point, text (a null char
// pointer binds NULL), blobs, null and std::optional of any of those (empty = NULL). Text and blobs
// are copied when bound, so the value need not outlive the call.
template <class T>
concept Bindable = std::same_as<T, std::nullptr_t> || std::same_as<T, std::nullopt_t> || std::same_as<T, bool> ||
    std::integral<T> || std::floating_point<T> || std::convertible_to<const T&, std::string_view> ||
    std::same_as<T, Blob> || std::same_as<T, Bytes> || is_optional_v<T>;

// The types a column may be read as; std::optional<X> reads NULL as nothing.
template <class T>
concept Readable = std::same_as<T, std::int64_t> || std::same_as<T, double> || std::same_as<T, bool> ||
    std::same_as<T, std::string> || std::same_as<T, Bytes> || is_optional_v<T>;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  template <Bindable T>
  Statement& bind(int index, const T& value) {
    if (bind_error_.empty()) bind_value(index, value);
    return *this;
  }
  template <Bindable T>
  Statement& bind(std::string_view name, const T& value) {
    const int index = parameter_index(name);
    if (index == 0) {
      note_bind_error("no parameter named " + std::string(name));
      return *this;
    }
    return bind(index, value);
  }
  // Binds the values to parameters 1, 2, ... in order.
  template <Bindable... T>
  Statement& bind_all(const T&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Advances to the next row: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps until the statement is done, ignoring any rows.
  Status run();
  // Makes the statement ready to run again; bindings stay until replaced or cleared.
  void reset();
  void clear_bindings();

  // Rows: `f(const Statement&)` is called for each row; it may return void or Status (a failure
  // stops the walk and is returned).
  template <class F>
  Status for_each_row(F&& f) {
    for (;;) {
      auto more = step();
      if (!more) return failure(std::move(more.error()));
      if (!*more) return {};
      if constexpr (std::is_void_v<std::invoke_result_t<F&, const Statement&>>) {
        f(static_cast<const Statement&>(*this));
      } else {
        if (auto st = f(static_cast<const Statement&>(*this)); !st) {
          reset();
          return st;
        }
      }
    }
  }
  // Every row turned into a value by `f(const Statement&)`.
  template <class F>
  auto collect(F&& f) -> Result<std::vector<std::invoke_result_t<F&, const Statement&>>> {
    std::vector<std::invoke_result_t<F&, const Statement&>> out;
    auto st = for_each_row([&](const Statement& row) { out.push_back(f(row)); });
    if (!st) return failure(std::move(st.error()));
    return out;
  }
  // Column 0 of the first row, or nothing when there is no row.
  template <Readable T>
  Result<std::optional<T>> fetch_optional() {
    auto more = step();
    if (!more) return failure(std::move(more.error()));
    if (!*more) return std::optional<T>{};
    std::optional<T> value = column<T>(0);
    reset();
    return value;
  }
  // Column 0 of the first row; no row is a failure.
  template <Readable T>
  Result<T> fetch_one() {
    auto value = fetch_optional<T>();
    if (!value) return failure(std::move(value.error()));
    if (!*value) return failure("query returned no rows");
    return std::move(**value);
  }

  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;
  bool is_null(int index) const { return column_type(index) == ColumnType::Null; }
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  Bytes column_blob(int index) const;
  // The column's bytes where SQLite holds them, valid only until the next step, reset or read of
  // this column as another type; for readers that would otherwise copy every row.
  std::span<const std::byte> column_blob_view(int index) const;
  template <Readable T>
  T column(int index) const {
    if constexpr (is_optional_v<T>) {
      if (is_null(index)) return std::nullopt;
      return column<typename T::value_type>(index);
    } else if constexpr (std::same_as<T, std::int64_t>) {
      return column_int64(index);
    } else if constexpr (std::same_as<T, double>) {
      return column_double(index);
    } else if constexpr (std::same_as<T, bool>) {
      return column_int64(index) != 0;
    } else if constexpr (std::same_as<T, std::string>) {
      return column_text(index);
    } else {
      return column_blob(index);
    }
  }

  // The SQL text as prepared, for messages.
  std::string sql() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  int parameter_index(std::string_view name) const;
  void note_bind_error(std::string text);
  void check_bind(int rc, int index);
  void bind_null(int index);
  void bind_int64(int index, std::int64_t value);
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view value);
  void bind_blob(int index, std::span<const std::byte> value);

  template <class T>
  void bind_value(int index, const T& value) {
    if constexpr (std::same_as<T, std::nullptr_t> || std::same_as<T, std::nullopt_t>) {
      bind_null(index);
    } else if constexpr (is_optional_v<T>) {
      if (value) {
        bind_value(index, *value);
      } else {
        bind_null(index);
      }
    } else if constexpr (std::same_as<T, bool>) {
      bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::integral<T>) {
      if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
          note_bind_error("parameter " + std::to_string(index) + ": integer " + std::to_string(value) +
                          " does not fit a 64-bit signed column");
          return;
        }
      }
      bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::floating_point<T>) {
      bind_double(index, static_cast<double>(value));
    } else if constexpr (std::same_as<T, Blob>) {
      bind_blob(index, value.bytes);
    } else if constexpr (std::same_as<T, Bytes>) {
      bind_blob(index, std::span<const std::byte>(value));
    } else if constexpr (std::is_pointer_v<T>) {
      if (value == nullptr) {
        bind_null(index);
      } else {
        bind_text(index, std::string_view(value));
      }
    } else {
      bind_text(index, std::string_view(value));
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string bind_error_;
};

}  // namespace tamrix::db
