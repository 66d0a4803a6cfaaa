// Connection: one open SQLite database file, closed when the object goes away.
//
// Files are opened by their plain path with sqlite3_open_v2 and URI interpretation off, so a
// folder named with "?", "#" or "%" cannot change which file is opened or how. Every connection
// gets the same settings: foreign keys enforced, a busy timeout for locks held by other
// connections, extended result codes, and the vec0 module once sqlite-vec has been registered
// in the process (the registration is attempted at the first open).
//
// Failures carry SQLite's own message; wrap them with with_action("<action>", ...) into the
// "Failed to <action>: <error>" texts of the callers:
//   return with_action("create vads table", conn.exec(sql));
//
// Thread-safety: a connection is used by one thread at a time (hand it over, don't share it).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/statement.hpp"
#include "support/result.hpp"

struct sqlite3_blob;

namespace tamrix::db {

struct OpenOptions {
  // Create the file when it is missing (the folder must exist).
  bool create_if_missing = false;
  // How long a statement waits for another connection's lock before it fails.
  std::chrono::milliseconds busy_timeout{5000};
  // Without SQLite's own lock around every call on the connection (SQLITE_OPEN_NOMUTEX), which costs
  // a lock and an unlock per column read. Only for a connection that no two threads ever use at
  // once, such as one a call opens, reads and closes on its own thread.
  bool single_thread = false;
};

enum class TransactionMode { Deferred, Immediate };

class Transaction;

class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& file, const OpenOptions& options = {});
  // The same, but a connection that an earlier caller of this process left on the same file with the
  // same options is taken up again, with its cache of pages and parsed schema: each command opens
  // its databases afresh, and on a fresh connection every page it touches costs a read call and the
  // schema is parsed again, which is most of a small edit's time. The connection goes back for the
  // next caller when this object goes away, unless it was left changed: inside a transaction, with a
  // statement still open, or after a PRAGMA, ATTACH, DETACH or CREATE TEMP (the map of
  // map_for_reading is undone instead). One whose file was renamed or deleted since it was opened is
  // never taken up: what the path names now is opened instead.
  static Result<Connection> open_reusing(const std::filesystem::path& file, const OpenOptions& options = {});

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements that take no parameters (schema scripts, pragmas).
  Status exec(std::string_view sql);
  // From the next read on, pages are read through a map of the file instead of one read call each:
  // for a connection about to read most of a large table, where the calls cost more than the pages'
  // own work, or where the pages are better read in place. At most `bytes` of the file are mapped.
  // Writes and the file are unchanged.
  Status map_for_reading(std::int64_t bytes = std::int64_t{256} << 20);
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds the values to parameters 1..n, runs to the end; returns the changed row count.
  template <Bindable... T>
  Result<std::int64_t> execute(std::string_view sql, const T&... values) {
    auto st = prepare(sql);
    if (!st) return failure(std::move(st.error()));
    st->bind_all(values...);
    if (auto ran = st->run(); !ran) return failure(std::move(ran.error()));
    return changes();
  }
  // Column 0 of the first row of a query with parameters 1..n, or nothing when it has no row.
  template <Readable R, Bindable... T>
  Result<std::optional<R>> query_optional(std::string_view sql, const T&... values) {
    auto st = prepare(sql);
    if (!st) return failure(std::move(st.error()));
    return st->bind_all(values...).template fetch_optional<R>();
  }
  template <Readable R, Bindable... T>
  Result<R> query_one(std::string_view sql, const T&... values) {
    auto st = prepare(sql);
    if (!st) return failure(std::move(st.error()));
    return st->bind_all(values...).template fetch_one<R>();
  }

  // Begins a transaction that rolls back unless committed. Immediate takes the write lock at
  // once (waiting up to the busy timeout), so a writer never fails half-way on a lock upgrade.
  // Inside a transaction already open on this connection it begins a savepoint instead: a store's
  // own all-or-nothing write then becomes one step of its caller's larger one, and rolling the
  // inner one back leaves the outer one open.
  Result<Transaction> transaction(TransactionMode mode = TransactionMode::Immediate);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool in_transaction() const;
  const std::filesystem::path& path() const { return path_; }
  sqlite3* handle() const { return db_; }

 private:
  Connection(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  std::string error_message() const;
  // Gives the connection back for open_reusing's next caller when it may be, closes it otherwise.
  void close();
  // What a statement text about to run does to the connection's state, for open_reusing.
  void note_statement(std::string_view sql);

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  // Set by open_reusing: the key the connection goes back under, cleared when it was left changed.
  std::optional<std::string> reuse_key_;
  bool mapped_ = false;
};

// One blob value read piece by piece (SQLite's incremental blob reading): the bytes go straight from
// the database's pages into the caller's buffer. Reading a large value as a column instead makes
// SQLite first assemble all of it in memory allocated for the purpose. The reader sees the row as it
// was when opened; a change to the row by this or another connection makes later reads fail.
class BlobReader {
 public:
  // The value in `column` of the row `rowid` of `table` (a plain table of the main database).
  static Result<BlobReader> open(Connection& conn, std::string_view table, std::string_view column, std::int64_t rowid);
  BlobReader(BlobReader&& other) noexcept;
  BlobReader& operator=(BlobReader&& other) noexcept;
  BlobReader(const BlobReader&) = delete;
  BlobReader& operator=(const BlobReader&) = delete;
  ~BlobReader();

  // The same column of another row of the table.
  Status reopen(std::int64_t rowid);
  std::size_t size() const;
  // `out.size()` bytes from `offset`; reading past the end fails.
  Status read(std::size_t offset, std::span<std::byte> out) const;

 private:
  BlobReader(sqlite3* db, sqlite3_blob* blob) : db_(db), blob_(blob) {}
  sqlite3* db_ = nullptr;
  sqlite3_blob* blob_ = nullptr;
};

// Rolls back on destruction unless commit() or rollback() ran. The connection must outlive it and
// stay where it is (not moved from) while the transaction is active.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  Status commit();
  Status rollback();
  bool active() const { return conn_ != nullptr; }

 private:
  friend class Connection;
  Transaction(Connection& conn, bool nested) : conn_(&conn), nested_(nested) {}
  Connection* conn_ = nullptr;
  bool nested_ = false;
};

// The result unchanged, or its failure e turned into "Failed to <action>: <e>".
template <class T>
std::expected<T, std::string> with_action(std::string_view action, std::expected<T, std::string> result) {
  if (!result) return failure(failed_to(action, result.error()));
  return result;
}

}  // namespace tamrix::db
