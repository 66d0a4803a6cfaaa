// Row mapping: how a store turns SELECT rows into its structs, declared once per struct.
//
// A store declares, beside its row struct, which column fills which member, in SELECT order:
//
//   template <>
//   struct tamrix::db::Columns<tamrix::workspace::VadRow> {
//     using T = tamrix::workspace::VadRow;
//     static constexpr std::string_view table = "vads";   // names the columns in failure texts
//     static constexpr auto list = std::tuple{
//         column("id", &T::id),
//         column("start_time", &T::start_time),
//         computed("relative_path", &T::relative_path, "COALESCE(rp.metadata_value, '')"),
//     };
//   };
//
// From that one table come the SELECT list and the row reader:
//
//   conn.prepare("SELECT " + db::select_list<VadRow>() + " FROM vads WHERE video_id = ?");
//   auto row = db::read_row<VadRow>(statement);     // Result<VadRow>
//
// select_list gives "id, start_time, COALESCE(rp.metadata_value, '') AS relative_path"; a statement
// over a table that lacks a column passes a substitute expression for it
// (select_list<T>({{"removal_type", "NULL"}})). read_row reads the columns in the same order and
// refuses a value of the wrong storage class, which only a database edited by hand can hold, instead
// of coercing it. Its failure names the column as "<table>.<column>" (a computed column by its alias
// alone), the first one in table order: "vads.start_time is not a number",
// "project_spaces.id is out of i32 range: 2147483648".
//
// Member types: std::int64_t, std::int32_t (narrowed with that range check), double (an INTEGER or
// REAL value), std::string, bool (an integer, non-zero is true), and std::optional of each (NULL is
// nothing). A double member that the table stores as an integer says so with `integer_stored`, so a
// REAL value there is refused like in any other integer column.
//
// Thread-safety: declarations and pure functions; the statement belongs to its caller's thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "db/statement.hpp"
#include "support/result.hpp"

namespace tamrix::db {

template <class T>
struct Columns;  // specialised once per row struct, by its store

struct IntegerStored {};
inline constexpr IntegerStored integer_stored{};

template <class C, class M>
struct Column {
  using Member = M;
  std::string_view name;
  M C::*member;
  std::string_view expression;  // empty for a plain column of the table
  bool integer_stored = false;
};

template <class C, class M>
constexpr Column<C, M> column(std::string_view name, M C::*member) {
  return {name, member, {}, false};
}
template <class C, class M>
constexpr Column<C, M> column(std::string_view name, M C::*member, IntegerStored) {
  return {name, member, {}, true};
}
// A column computed by an SQL expression, selected under `name`.
template <class C, class M>
constexpr Column<C, M> computed(std::string_view name, M C::*member, std::string_view expression) {
  return {name, member, expression, false};
}

// How a failure names a column: "<table>.<column>", or the alias alone for a computed column.
struct ColumnLabel {
  std::string_view table;
  std::string_view column;
  bool computed = false;
  std::string text() const;
};

// One column into one member; defined for every member type a row may have.
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::int64_t& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::int32_t& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, double& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, bool& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::string& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::int64_t>& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::int32_t>& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<double>& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::string>& out);
// A double member held in an integer column.
Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, double& out);
Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, std::optional<double>& out);

// "name" or "expression AS name" for each column, joined by ", ".
std::string join_select_list(std::initializer_list<std::pair<std::string_view, std::string_view>> columns,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> substitutes);

template <class T>
std::string select_list(std::initializer_list<std::pair<std::string_view, std::string_view>> substitutes = {}) {
  return std::apply(
      [&](const auto&... c) {
        return join_select_list({std::pair<std::string_view, std::string_view>{c.name, c.expression}...}, substitutes);
      },
      Columns<T>::list);
}

// The row's columns from `first` on, in table order; the first failing column is the failure.
template <class T>
Result<T> read_row(const Statement& row, int first = 0) {
  T out{};
  Status status;
  int index = first;
  std::apply(
      [&](const auto&... c) {
        (
            [&] {
              const int at = index++;
              if (!status) return;
              const ColumnLabel label{Columns<T>::table, c.name, !c.expression.empty()};
              if constexpr (requires { read_integer_column(row, at, label, out.*(c.member)); }) {
                if (c.integer_stored) {
                  status = read_integer_column(row, at, label, out.*(c.member));
                  return;
                }
              }
              status = read_column(row, at, label, out.*(c.member));
            }(),
            ...);
      },
      Columns<T>::list);
  if (!status) return failure(std::move(status.error()));
  return out;
}

// Every remaining row of the statement read with read_row.
template <class T>
Result<std::vector<T>> read_rows(Statement& statement) {
  std::vector<T> out;
  auto walked = statement.for_each_row([&](const Statement& row) -> Status {
    auto r = read_row<T>(row);
    if (!r) return failure(std::move(r.error()));
    out.push_back(std::move(*r));
    return {};
  });
  if (!walked) return failure(std::move(walked.error()));
  return out;
}

}  // namespace tamrix::db
