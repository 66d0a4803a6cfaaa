#include "db/connection.hpp"

#include <sqlite3.h>

#include "db/sqlite_vec.hpp"

namespace tamrix::db {
namespace {

// The name SQLite is handed. URI interpretation is off for our opens, but a relative name that
// SQLite reads specially (":memory:", or "file:..." should URIs ever be enabled process-wide)
// is anchored to the current folder so that it always means a file of that name.
std::string file_name_for_sqlite(const std::filesystem::path& file) {
  std::string name = file.string();
  if (file.is_relative() && (name == ":memory:" || name.starts_with("file:"))) name = "./" + name;
  return name;
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& file, const OpenOptions& options) {
  if (file.empty()) return failure("unable to open database file: the path is empty");
  // Registration only has to happen before the first connection that needs vec0; its outcome is
  // reported by the openers of vector databases, so other files open whatever it was.
  (void)ensure_sqlite_vec_registered();

  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  if (options.single_thread) flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file_name_for_sqlite(file).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return failure(std::move(text));
  }
  Connection conn(db, file);
  sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  if (auto st = conn.exec("PRAGMA foreign_keys = ON"); !st) return failure(std::move(st.error()));
  return conn;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 defers the close until stray statements are finalized instead of leaking the handle.
  if (db_) sqlite3_close_v2(db_);
}

std::string Connection::error_message() const { return sqlite3_errmsg(db_); }

Status Connection::map_for_reading(std::int64_t bytes) { return exec("PRAGMA mmap_size = " + std::to_string(bytes)); }

Status Connection::exec(std::string_view sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return failure(std::move(text));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return failure(error_message());
  if (stmt == nullptr) return failure("the SQL text holds no statement");
  Statement st(db_, stmt);
  // A second statement in the text would be silently ignored; refuse it instead. What is left
  // may only be white space, semicolons and comments, which prepare to no statement.
  const char* end = sql.data() + sql.size();
  while (tail && tail < end) {
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &extra, &next) != SQLITE_OK) {
      return failure(error_message());
    }
    if (extra) {
      sqlite3_finalize(extra);
      return failure("the SQL text holds more than one statement");
    }
    if (next == tail) break;
    tail = next;
  }
  return st;
}

namespace {
constexpr std::string_view NESTED_SAVEPOINT = "SAVEPOINT tamrix_nested";
constexpr std::string_view NESTED_RELEASE = "RELEASE tamrix_nested";
constexpr std::string_view NESTED_ROLLBACK = "ROLLBACK TO tamrix_nested; RELEASE tamrix_nested";
}  // namespace

Result<Transaction> Connection::transaction(TransactionMode mode) {
  if (in_transaction()) {
    if (auto st = exec(NESTED_SAVEPOINT); !st) return failure(std::move(st.error()));
    return Transaction(*this, true);
  }
  if (auto st = exec(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !st) {
    return failure(std::move(st.error()));
  }
  return Transaction(*this, false);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Result<BlobReader> BlobReader::open(Connection& conn, std::string_view table, std::string_view column,
                                    std::int64_t rowid) {
  sqlite3_blob* blob = nullptr;
  const int rc = sqlite3_blob_open(conn.handle(), "main", std::string(table).c_str(), std::string(column).c_str(),
                                   rowid, 0, &blob);
  if (rc != SQLITE_OK) {
    std::string text = sqlite3_errmsg(conn.handle());
    sqlite3_blob_close(blob);
    return failure(std::move(text));
  }
  return BlobReader(conn.handle(), blob);
}

BlobReader::BlobReader(BlobReader&& other) noexcept : db_(other.db_), blob_(std::exchange(other.blob_, nullptr)) {}

BlobReader& BlobReader::operator=(BlobReader&& other) noexcept {
  if (this != &other) {
    sqlite3_blob_close(blob_);
    db_ = other.db_;
    blob_ = std::exchange(other.blob_, nullptr);
  }
  return *this;
}

BlobReader::~BlobReader() { sqlite3_blob_close(blob_); }

Status BlobReader::reopen(std::int64_t rowid) {
  if (sqlite3_blob_reopen(blob_, rowid) != SQLITE_OK) return failure(sqlite3_errmsg(db_));
  return {};
}

std::size_t BlobReader::size() const { return static_cast<std::size_t>(sqlite3_blob_bytes(blob_)); }

Status BlobReader::read(std::size_t offset, std::span<std::byte> out) const {
  if (offset > size() || out.size() > size() - offset) return failure("blob read beyond the end of the value");
  if (sqlite3_blob_read(blob_, out.data(), static_cast<int>(out.size()), static_cast<int>(offset)) != SQLITE_OK)
    return failure(sqlite3_errmsg(db_));
  return {};
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), nested_(other.nested_) {}

Transaction::~Transaction() {
  if (!conn_ || !conn_->in_transaction()) return;
  (void)conn_->exec(nested_ ? NESTED_ROLLBACK : std::string_view("ROLLBACK"));
}

Status Transaction::commit() {
  if (!conn_) return failure("the transaction has already ended");
  Connection* conn = std::exchange(conn_, nullptr);
  if (nested_) {
    auto st = conn->exec(NESTED_RELEASE);
    if (!st && conn->in_transaction()) (void)conn->exec(NESTED_ROLLBACK);
    return st;
  }
  auto st = conn->exec("COMMIT");
  // A failed COMMIT (for example a deferred foreign-key violation) leaves the transaction open.
  if (!st && conn->in_transaction()) (void)conn->exec("ROLLBACK");
  return st;
}

Status Transaction::rollback() {
  if (!conn_) return failure("the transaction has already ended");
  Connection* conn = std::exchange(conn_, nullptr);
  if (!conn->in_transaction()) return {};
  return conn->exec(nested_ ? NESTED_ROLLBACK : std::string_view("ROLLBACK"));
}

}  // namespace tamrix::db
