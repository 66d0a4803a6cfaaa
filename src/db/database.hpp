// Opening database files: the one road to every SQLite file of the program.
//
// initialize_database prepares a file once per process for each schema script: it creates the
// folder and the file when missing, runs the script, then the in-place schema migration, and
// remembers the (absolute path, script hash) pair. Later calls cost one lock, one file check and
// one set lookup. A file deleted while the program runs is prepared again at its next opening,
// and a failed preparation is not remembered, so the next opening retries all of it.
//
// connect_database is the short form for one operation: it prepares the file with the script of
// its kind and hands back a connection of the caller's own, taken up again from an earlier caller
// of the process when one was left on the file (Connection::open_reusing). Callers that need several
// connections prepare the file with initialize_database and open a Pool on it.
//
// Thread-safe: preparations of all files are serialised by one process-wide lock; connections
// are the caller's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/database_files.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "db/statement.hpp"
#include "support/result.hpp"

namespace tamrix::db {

enum class DatabaseKind {
  Application,  // db.sqlite in the storage directory
  Workspace,    // .tamrix/db.sqlite of a workspace
  Vector,       // .tamrix/vec.sqlite of a workspace
};

// WORKSPACE_SCHEMA_SQL for both db.sqlite kinds, SEARCH_SCHEMA_SQL for vec.sqlite.
std::string_view schema_script(DatabaseKind kind);

// Prepares the file with the script once per process; returns the file's sqlite_url text.
Result<std::string> initialize_database(const std::filesystem::path& path, std::string_view script);

// Prepares the file for its kind, then opens a connection on it (created when missing). A vector
// database first needs sqlite-vec registered and fails with that registration's text otherwise.
// Failure of the final open: "Failed to open workspace database: <e>" (application and workspace
// files) or "Failed to open vector database: <e>".
Result<Connection> connect_database(const std::filesystem::path& file, DatabaseKind kind = DatabaseKind::Workspace);
// The same with the caller's connection settings (database_open_options() with changes).
Result<Connection> connect_database(const std::filesystem::path& file, DatabaseKind kind, const OpenOptions& options);

// The connection settings of every opening done here (create when missing, 5 s busy timeout).
OpenOptions database_open_options();

}  // namespace tamrix::db
