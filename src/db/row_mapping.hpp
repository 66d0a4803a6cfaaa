// Row mapping: how a store turns SELECT rows into records and binds records for INSERT, derived
// from the record's own field table.
//
// A store declares, beside the record's field table (records/fields.hpp), only what differs from
// "the snake_case of each field key is a column of this table":
//
//   template <>
//   struct tamrix::db::Rows<tamrix::workspace::WorkspaceVideoHighlight> {
//     static constexpr std::string_view table = "highlights";  // the table the row is stored in
//     static constexpr bool qualified = true;                  // "highlights.id AS id", for joins
//     static constexpr std::array rules{
//         db::computed("startMs", "highlights.start_time * 1000.0"),  // selected as start_ms
//         db::renamed("kind", "highlight_type"),
//         db::stored_as_integer("createdAt"),  // a double member held in an INTEGER column
//         db::not_stored("files"),             // a member that is no column (filled by the store)
//     };
//   };
//
// `table` is always a real table's name: insert_sql and update_sql write into it. A failure names a
// column "<table>.<column>" unless the mapping states a `label` of its own, as a row read from a
// table-valued function or one row form that two tables share does (and then it has no `table`).
//
// A stored row is its record plus the store's own columns. A member whose type is itself a record
// (it has a field table) spreads that record's columns in its field order, under that record's own
// rules (a Rows<Record> holding only `rules`), so the row is declared as what it adds:
//
//   struct SoundEventRow { std::int32_t id; std::int64_t video_id; SoundEvent event; };
//   // columns: id, video_id, start_time, end_time, event_id, event_index, label, confidence
//
// From that come the SELECT list, the row reader and, for the columns that are neither computed
// nor left out, the INSERT column list, the UPDATE assignments and the binder:
//
//   conn.prepare("SELECT " + db::select_list<R>() + " FROM highlights WHERE video_id = ?");
//   auto row = db::read_row<R>(statement);                          // Result<R>
//   conn.prepare(db::insert_sql<R>({"video_id"}));                  // store-only columns first
//   db::bind_row(statement, record, 2);                             // after video_id at 1
//   conn.prepare(db::update_sql<R>("id = ?"));                      // record first, then the WHERE
//
// select_list gives "id, start_time, COALESCE(rp.metadata_value, '') AS relative_path"; a statement
// over a table that lacks a column passes a substitute expression for it
// (select_list<T>({{"removal_type", "NULL"}})). read_row reads the columns in the same order and
// refuses a value of the wrong storage class, which only a database edited by hand can hold, instead
// of coercing it. Its failure names the column as "<table>.<column>" (a computed column by its alias
// alone), the first one in field order: "vads.start_time is not a number",
// "project_spaces.id is out of i32 range: 2147483648".
//
// Member types: std::int64_t, std::int32_t (narrowed with that range check), double (an INTEGER or
// REAL value), std::string, bool (an integer, non-zero is true), std::optional of each (NULL is
// nothing), and std::vector<std::int32_t> from a comma-separated text such as GROUP_CONCAT gives
// (NULL or '' is none, pieces that are not integers are left out). A blob column is read as owned
// bytes (db::Bytes), as 32-bit floats in the machine's byte order (std::vector<float>, as the vector
// tables keep an embedding; a length that is no multiple of four is "<column> is not a list of 32-bit
// floats"), or, by read_values alone, as a view of the bytes where SQLite holds them
// (std::span<const std::byte>, valid until the statement steps or is reset: for scans that would
// otherwise copy every row). A NULL or a value of another class is "<column> is not a blob"; an
// empty blob is an empty value.
//
// Thread-safety: declarations and pure functions; the statement belongs to its caller's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/statement.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::db {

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
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::span<const std::byte>& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, Bytes& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::vector<float>& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<Bytes>& out);
Status read_column(const Statement& row, int index, const ColumnLabel& label, std::optional<std::vector<float>>& out);
// A double member held in an integer column.
Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, double& out);
Status read_integer_column(const Statement& row, int index, const ColumnLabel& label, std::optional<double>& out);

// ---- derived from a record's field table ----

template <class T>
struct Rows;  // specialised once per stored record, by its store

// How one field differs from "column snake_case(key) of the table".
struct ColumnRule {
  std::string_view key;
  std::string_view column;      // the column, or a computed column's alias; empty: snake_case(key)
  std::string_view expression;  // a computed column's SQL expression
  bool integer_stored = false;
  bool not_stored = false;
};
constexpr ColumnRule renamed(std::string_view key, std::string_view column) { return {key, column, {}, false, false}; }
constexpr ColumnRule computed(std::string_view key, std::string_view expression) {
  return {key, {}, expression, false, false};
}
constexpr ColumnRule stored_as_integer(std::string_view key) { return {key, {}, {}, true, false}; }
constexpr ColumnRule not_stored(std::string_view key) { return {key, {}, {}, false, true}; }

// "startMs" -> "start_ms"; a key already in snake_case stays as it is.
std::string snake_case(std::string_view key);

// A record with a row mapping: rows are read from `table` or, for a row that no one table holds,
// named by `label`.
template <class T>
concept MappedRecord = records::Record<T> &&(
    requires { Rows<T>::table; } || requires { Rows<T>::label; });
// A record stored in one table, written by insert_sql and update_sql.
template <class T>
concept StoredRecord = MappedRecord<T> && requires {
  Rows<T>::table;
};

namespace detail {

template <class T>
constexpr ColumnRule rule_of(std::string_view key) {
  if constexpr (requires { Rows<T>::rules; }) {
    for (const auto& r : Rows<T>::rules) {
      if (r.key == key) return r;
    }
  }
  return {key, {}, {}, false, false};
}

template <class T>
constexpr bool is_qualified() {
  if constexpr (requires { Rows<T>::qualified; }) {
    return Rows<T>::qualified;
  } else {
    return false;
  }
}

template <class T>
constexpr std::string_view table_of() {
  if constexpr (requires { Rows<T>::table; }) {
    return Rows<T>::table;
  } else {
    return {};
  }
}

template <class T>
constexpr std::string_view label_of() {
  if constexpr (requires { Rows<T>::label; }) {
    return Rows<T>::label;
  } else {
    return Rows<T>::table;
  }
}

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(records::Fields<T>::list)>>;

template <class T, std::size_t I>
constexpr ColumnRule field_rule = rule_of<T>(std::get<I>(records::Fields<T>::list).key);

// The rule of field I of T, as a type, so that a visitor can test it with `if constexpr`.
template <class T, std::size_t I>
struct RuleOf {
  static constexpr ColumnRule value = field_rule<T, I>;
};

// Calls visit(member, RuleOf<…>{}) for every stored column of the record, in field order, spreading
// a member that is itself a record into its own columns.
template <class R, class F>
void for_each_column(R& record, F&& visit) {
  using T = std::remove_const_t<R>;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if constexpr (!field_rule<T, I>.not_stored) {
            auto& member = record.*(std::get<I>(records::Fields<T>::list).member);
            if constexpr (records::Record<std::remove_cvref_t<decltype(member)>>) {
              for_each_column(member, visit);
            } else {
              visit(member, RuleOf<T, I>{});
            }
          }
        }(),
        ...);
  }
  (std::make_index_sequence<field_count<T>>{});
}

// One selected column, in field order.
struct PlannedColumn {
  std::string name;        // the column, or the alias of a computed one
  std::string expression;  // empty for a plain column
  std::string label;       // how a failure names it
  bool written = false;    // bound by bind_row
};

std::vector<PlannedColumn> plan_columns(std::string_view table, std::string_view label, bool qualified,
                                        std::span<const ColumnRule> rules);

template <class T>
const std::vector<PlannedColumn>& planned_columns() {
  static const std::vector<PlannedColumn> plan = [] {
    std::vector<ColumnRule> rules;
    const T sample{};
    for_each_column(sample, [&]<class Rule>(const auto&, Rule) { rules.push_back(Rule::value); });
    return plan_columns(table_of<T>(), label_of<T>(), is_qualified<T>(), rules);
  }();
  return plan;
}

// A value that points into the statement's current row.
template <class V>
constexpr bool is_row_view = std::is_same_v<V, std::span<const std::byte>>;

// A double member of an integer column is bound as the integer the column holds.
inline std::int64_t as_stored_integer(double value) { return static_cast<std::int64_t>(value); }
inline std::optional<std::int64_t> as_stored_integer(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return as_stored_integer(*value);
}

std::string join_planned(const std::vector<PlannedColumn>& columns,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> substitutes);

std::string insert_statement(std::string_view table, std::initializer_list<std::string_view> store_columns,
                             const std::vector<PlannedColumn>& columns);

}  // namespace detail

Status read_column(const Statement& row, int index, const ColumnLabel& label, std::vector<std::int32_t>& out);

// How many columns select_list<T> gives.
template <MappedRecord T>
int column_count() {
  return static_cast<int>(detail::planned_columns<T>().size());
}

// The columns bind_row binds, in its order, joined by ", ".
template <MappedRecord T>
std::string column_list() {
  std::string out;
  for (const auto& c : detail::planned_columns<T>()) {
    if (!c.written) continue;
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

// "<column> = ?" for each column bind_row binds, joined by ", ", for an UPDATE's SET.
template <MappedRecord T>
std::string assignments() {
  std::string out;
  for (const auto& c : detail::planned_columns<T>()) {
    if (!c.written) continue;
    if (!out.empty()) out += ", ";
    out += c.name + " = ?";
  }
  return out;
}

// "INSERT INTO <table> (<store_columns>, <column_list>) VALUES (?, …)": the store binds its own
// columns first, then the record with bind_row.
template <StoredRecord T>
std::string insert_sql(std::initializer_list<std::string_view> store_columns = {}) {
  return detail::insert_statement(Rows<T>::table, store_columns, detail::planned_columns<T>());
}
// The same into a table named by the store, for one row form that several tables share.
template <MappedRecord T>
std::string insert_sql_into(std::string_view table, std::initializer_list<std::string_view> store_columns = {}) {
  return detail::insert_statement(table, store_columns, detail::planned_columns<T>());
}

// "UPDATE <table> SET <assignments> WHERE <where>": bind_row from 1, then the WHERE's parameters.
template <StoredRecord T>
std::string update_sql(std::string_view where) {
  return "UPDATE " + std::string(Rows<T>::table) + " SET " + assignments<T>() + " WHERE " + std::string(where);
}

// Binds the record's written columns from parameter `first` on; returns the next parameter.
template <MappedRecord T>
int bind_row(Statement& statement, const T& record, int first = 1) {
  int index = first;
  detail::for_each_column(record, [&]<class Rule>(const auto& value, Rule) {
    constexpr ColumnRule rule = Rule::value;
    if constexpr (rule.expression.empty()) {
      if constexpr (rule.integer_stored) {
        statement.bind(index++, detail::as_stored_integer(value));
      } else {
        statement.bind(index++, value);
      }
    }
  });
  return index;
}

template <MappedRecord T>
std::string select_list(std::initializer_list<std::pair<std::string_view, std::string_view>> substitutes = {}) {
  return detail::join_planned(detail::planned_columns<T>(), substitutes);
}

// The row's columns from `first` on, in table order; the first failing column is the failure.
template <MappedRecord T>
Result<T> read_row(const Statement& row, int first = 0) {
  T out{};
  Status status;
  int index = first;
  const auto& plan = detail::planned_columns<T>();
  std::size_t planned = 0;
  detail::for_each_column(out, [&]<class Rule>(auto& member, Rule) {
    constexpr ColumnRule rule = Rule::value;
    const int at = index++;
    const auto& column = plan[planned++];
    if (!status) return;
    const ColumnLabel label{{}, column.label, true};
    static_assert(!detail::is_row_view<std::remove_cvref_t<decltype(member)>>,
                  "a record outlives its row: its blob members are Bytes or float vectors");
    if constexpr (rule.integer_stored) {
      status = read_integer_column(row, at, label, member);
    } else {
      status = read_column(row, at, label, member);
    }
  });
  if (!status) return failure(std::move(status.error()));
  return out;
}

// The row's first columns as plain values, for a query that selects no record (a key and a value,
// a list of ids); `labels` name them in failures like a record's columns.
template <class... V>
Result<std::tuple<V...>> read_values(const Statement& row, const std::array<std::string_view, sizeof...(V)>& labels) {
  std::tuple<V...> out;
  Status status;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((status =
          status ? read_column(row, static_cast<int>(I), ColumnLabel{{}, labels[I], true}, std::get<I>(out)) : status),
     ...);
  }
  (std::index_sequence_for<V...>{});
  if (!status) return failure(std::move(status.error()));
  return out;
}

// Every remaining row's first columns read with read_values: ids, keys and values.
template <class... V>
Result<std::vector<std::tuple<V...>>> read_value_rows(Statement& statement,
                                                      const std::array<std::string_view, sizeof...(V)>& labels) {
  static_assert((!detail::is_row_view<V> && ...), "a blob view does not outlive its row: read Bytes");
  std::vector<std::tuple<V...>> out;
  auto walked = statement.for_each_row([&](const Statement& row) -> Status {
    auto values = read_values<V...>(row, labels);
    if (!values) return failure(std::move(values.error()));
    out.push_back(std::move(*values));
    return {};
  });
  if (!walked) return failure(std::move(walked.error()));
  return out;
}

// Every remaining row's one column.
template <class V>
Result<std::vector<V>> read_value_list(Statement& statement, std::string_view label) {
  static_assert(!detail::is_row_view<V>, "a blob view does not outlive its row: read Bytes");
  std::vector<V> out;
  auto walked = statement.for_each_row([&](const Statement& row) -> Status {
    auto value = read_values<V>(row, {label});
    if (!value) return failure(std::move(value.error()));
    out.push_back(std::move(std::get<0>(*value)));
    return {};
  });
  if (!walked) return failure(std::move(walked.error()));
  return out;
}

// Every remaining row of the statement read with read_row.
template <MappedRecord T>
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
