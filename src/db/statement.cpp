/*
 * Owns one prepared statement and turns SQLite's return codes into results. Binding keeps the
 * first error in bind_error_, and step() reports it instead of running the statement; run() is a
 * loop over step(). The column readers look at the current row, so they belong after a step() that
 * returned true.
 */
#include "db/statement.hpp"

#include <sqlite3.h>

#include "db/lock_watch.hpp"

namespace tamrix::db {

// The source is left with null handles, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must be finalized before its handle is overwritten, or it would
    // leak. The self check keeps a self-move from finalizing it.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

int Statement::parameter_index(std::string_view name) const {
  // SQLite expects a null-terminated name, which a string_view does not promise, hence the copy.
  // Index 0 means that there is no such parameter.
  return sqlite3_bind_parameter_index(stmt_, std::string(name).c_str());
}

void Statement::note_bind_error(std::string text) {
  // The first error wins, so the message names the bind that started the trouble.
  if (bind_error_.empty()) bind_error_ = std::move(text);
}

void Statement::check_bind(int rc, int index) {
  if (rc == SQLITE_OK) return;
  note_bind_error("parameter " + std::to_string(index) + ": " + sqlite3_errstr(rc));
}

void Statement::bind_null(int index) { check_bind(sqlite3_bind_null(stmt_, index), index); }

void Statement::bind_int64(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value), index);
}

void Statement::bind_double(int index, double value) { check_bind(sqlite3_bind_double(stmt_, index, value), index); }

void Statement::bind_text(int index, std::string_view value) {
  check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
}

void Statement::bind_blob(int index, std::span<const std::byte> value) {
  // A null data pointer would bind NULL; an empty blob must stay an empty blob.
  static const std::byte empty{};
  const void* data = value.empty() ? &empty : value.data();
  check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT), index);
}

Result<bool> Statement::step() {
  // The error is handed out once and cleared, so the object can be bound and stepped again.
  if (!bind_error_.empty()) {
    std::string text = std::move(bind_error_);
    bind_error_.clear();
    return failure(std::move(text));
  }
  // A named object, so that it lives until the function returns and spans the sqlite3_step call.
  const RunningStatement running(sqlite3_sql(stmt_));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, since further SQLite calls may replace the
  // connection's error text.
  std::string text = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  return failure(std::move(text));
}

Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return failure(std::move(more.error()));
    if (!*more) return {};
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

void Statement::clear_bindings() {
  sqlite3_clear_bindings(stmt_);
  // An error noted for the old values must not fail the step that follows new ones.
  bind_error_.clear();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
  // The text is fetched before its size: sqlite3_column_text may convert the value to UTF-8, and
  // sqlite3_column_bytes then counts the converted bytes. Using the size keeps embedded zero
  // bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

Bytes Statement::column_blob(int index) const {
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL. Both read as empty
  // here; is_null tells them apart.
  return data ? Bytes(data, data + size) : Bytes();
}

std::span<const std::byte> Statement::column_blob_view(int index) const {
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return data ? std::span<const std::byte>(data, static_cast<std::size_t>(size)) : std::span<const std::byte>();
}

std::string Statement::sql() const {
  const char* text = sqlite3_sql(stmt_);
  return text ? text : "";
}

}  // namespace tamrix::db
