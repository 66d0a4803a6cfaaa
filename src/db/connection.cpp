#include "db/connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

#include "db/buffered_files.hpp"
#include "db/lock_watch.hpp"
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

// Connections given back by callers of open_reusing, oldest first. A few are enough: a command opens
// the registry and one workspace's files, and the editor works on one workspace at a time. One idle
// for a minute is closed, so a file the user is done with is not held open for long.
constexpr std::size_t MAX_IDLE_CONNECTIONS = 8;
constexpr std::chrono::seconds MAX_IDLE_TIME{60};
// Pages are only held once read, so a connection on a small file keeps little of it.
constexpr const char* KEPT_CACHE_PRAGMA = "PRAGMA cache_size = -8192";

struct IdleConnection {
  std::string key;
  sqlite3* db = nullptr;
  std::chrono::steady_clock::time_point since;
};

// Set once the list below is gone at the program's end, so a connection closed later is closed, not
// given back.
std::atomic<bool> g_idle_list_gone{false};

struct IdleConnections {
  std::mutex mutex;
  std::vector<IdleConnection> list;
  ~IdleConnections() {
    g_idle_list_gone = true;
    for (const auto& idle : list) sqlite3_close_v2(idle.db);
  }
};

IdleConnections& idle_connections() {
  static IdleConnections idle;
  return idle;
}

// Closes the connections idle for too long; the caller holds the list's lock.
void close_stale(std::vector<IdleConnection>& list, std::chrono::steady_clock::time_point now) {
  std::erase_if(list, [&](const IdleConnection& idle) {
    if (now - idle.since < MAX_IDLE_TIME) return false;
    sqlite3_close_v2(idle.db);
    return true;
  });
}

sqlite3* take_idle(const std::string& key) {
  auto& idle = idle_connections();
  sqlite3* db = nullptr;
  {
    std::lock_guard lock(idle.mutex);
    close_stale(idle.list, std::chrono::steady_clock::now());
    const auto newest = std::find_if(idle.list.rbegin(), idle.list.rend(),
                                     [&](const IdleConnection& entry) { return entry.key == key; });
    if (newest == idle.list.rend()) return nullptr;
    db = newest->db;
    idle.list.erase(std::next(newest).base());
  }
  // The file the connection has open must still be the one the path names: a workspace folder moved
  // away, or a database file deleted or replaced, leaves the path to another file or to none.
  int moved = 1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

// Keeps the connection for the next caller with the same key; false when it cannot be kept.
bool give_back(const std::string& key, sqlite3* db, bool mapped) {
  if (g_idle_list_gone || sqlite3_get_autocommit(db) == 0 || sqlite3_next_stmt(db, nullptr) != nullptr) return false;
  if (mapped && sqlite3_exec(db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  auto& idle = idle_connections();
  std::lock_guard lock(idle.mutex);
  const auto now = std::chrono::steady_clock::now();
  close_stale(idle.list, now);
  if (idle.list.size() >= MAX_IDLE_CONNECTIONS) {
    sqlite3_close_v2(idle.list.front().db);
    idle.list.erase(idle.list.begin());
  }
  idle.list.push_back({key, db, now});
  return true;
}

bool contains_word(std::string_view text, std::string_view upper_word) {
  const auto at = std::search(text.begin(), text.end(), upper_word.begin(), upper_word.end(),
                              [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
  return at != text.end();
}

// Statements after which a connection is no longer as open_reusing hands them out.
bool changes_connection_state(std::string_view sql) {
  return contains_word(sql, "PRAGMA") || contains_word(sql, "ATTACH") || contains_word(sql, "DETACH") ||
         contains_word(sql, "CREATE TEMP");
}

}  // namespace

Result<Connection> Connection::open_reusing(const std::filesystem::path& file, const OpenOptions& options) {
  std::string key = file.string();
  key += '\n';
  key += options.create_if_missing ? 'c' : '-';
  key += options.single_thread ? 's' : '-';
  key += std::to_string(options.busy_timeout.count());
  if (sqlite3* db = take_idle(key)) {
    Connection conn(db, file);
    conn.reuse_key_ = std::move(key);
    return conn;
  }
  auto conn = open(file, options);
  if (!conn) return conn;
  // SQLite's own 2 MB of cache hold less than a long transcript's pages, so an edit that touches
  // them all would read every page again even on a connection kept for it.
  if (sqlite3_exec(conn->db_, KEPT_CACHE_PRAGMA, nullptr, nullptr, nullptr) != SQLITE_OK)
    return failure(conn->error_message());
  conn->reuse_key_ = std::move(key);
  return conn;
}

void Connection::note_statement(std::string_view sql) {
  if (reuse_key_ && changes_connection_state(sql)) reuse_key_.reset();
}

void Connection::close() {
  if (!db_) return;
  // close_v2 defers the close until stray statements are finalized instead of leaking the handle.
  if (!reuse_key_ || !give_back(*reuse_key_, db_, mapped_)) sqlite3_close_v2(db_);
  db_ = nullptr;
  reuse_key_.reset();
  mapped_ = false;
}

Result<Connection> Connection::open(const std::filesystem::path& file, const OpenOptions& options) {
  if (file.empty()) return failure("unable to open database file: the path is empty");
  // Registration only has to happen before the first connection that needs vec0; its outcome is
  // reported by the openers of vector databases, so other files open whatever it was.
  (void)ensure_sqlite_vec_registered();
  // Without the buffers, files are written call by call as SQLite does on its own.
  (void)ensure_buffered_files_registered();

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
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      reuse_key_(std::exchange(other.reuse_key_, std::nullopt)),
      mapped_(std::exchange(other.mapped_, false)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    reuse_key_ = std::exchange(other.reuse_key_, std::nullopt);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

Connection::~Connection() { close(); }

std::string Connection::error_message() const { return sqlite3_errmsg(db_); }

Status Connection::map_for_reading(std::int64_t bytes) {
  const std::string sql = "PRAGMA mmap_size = " + std::to_string(bytes);
  mapped_ = true;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return failure(error_message());
  return {};
}

Status Connection::exec(std::string_view sql) {
  note_statement(sql);
  char* message = nullptr;
  const std::string statements(sql);
  const RunningStatement running(statements.c_str());
  const int rc = sqlite3_exec(db_, statements.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return failure(std::move(text));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  note_statement(sql);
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
