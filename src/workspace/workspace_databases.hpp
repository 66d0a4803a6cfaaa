// Workspace databases: from a workspace id to its registry row and its opened database files.
//
// Every command body that works inside one workspace starts here, so one call opens each file once
// and every store of the call shares the connection. Opening reads the live registry row, requires
// the workspace folder to still be a directory (a vanished folder is never recreated by opening its
// database), then prepares and opens .tamrix/db.sqlite. The vector database .tamrix/vec.sqlite is
// opened on first use, since most calls never touch it.
//
// A run whose threads share the files (indexing) takes a pool on each file instead: the file is
// prepared with its schema first, and the pool holds at most one connection, so every statement of
// the run is serialised on it (acquire time-out 30 s, idle 600 s, lifetime 1800 s); the pool itself
// never creates a missing file.
//
// Thread-safety: one object belongs to one call on one thread; separate calls open their own. A
// pool may be shared; each leased connection is used by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/database.hpp"
#include "db/pool.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::workspace {

db::PoolOptions index_pool_options();
// A pool on a file prepared already; fails with rust.index.error.open_sqlite_database_failed
// {path, error}.
Result<db::Pool> open_index_pool(const std::filesystem::path& file);
// The same failure text for callers that hold an error of their own; the path is filled whenever the
// caller knows it, so the text never shows an unfilled placeholder.
std::string open_database_error(std::string_view error, std::optional<std::filesystem::path> database_path);

class WorkspaceDatabases {
 public:
  // The workspace with that id in the application's registry.
  static Result<WorkspaceDatabases> open(std::int64_t workspace_id);
  // The same for a registry row the caller has read already, with the caller's settings for the
  // connection on .tamrix/db.sqlite (db::database_open_options() with changes).
  static Result<WorkspaceDatabases> open(WorkspaceRecord workspace, const db::OpenOptions& options);
  // The same with db::database_open_options(), a failure to prepare or open .tamrix/db.sqlite worded
  // as the highlight stores word theirs (highlights_database_error: the file's path and the error);
  // a folder that is gone keeps its own text.
  static Result<WorkspaceDatabases> open_naming_file(WorkspaceRecord workspace);
  // The same with db::database_open_options() for a workspace that has a database already: nothing
  // while it has none (a workspace never indexed, whose file is not created here).
  static Result<std::optional<WorkspaceDatabases>> open_existing(WorkspaceRecord workspace);
  // A pool on the workspace's file of that kind (Workspace: .tamrix/db.sqlite, Vector:
  // .tamrix/vec.sqlite, the vector extension registered first), prepared with its schema, then
  // opened as open_index_pool does.
  static Result<db::Pool> open_pool(const WorkspaceRecord& workspace, db::DatabaseKind kind);

  const WorkspaceRecord& workspace() const { return workspace_; }
  // The workspace folder as the registry holds it.
  std::filesystem::path root() const { return workspace_.local_path; }
  // The file of the connection main().
  const std::filesystem::path& main_path() const { return main_path_; }
  // The connection on .tamrix/db.sqlite.
  db::Connection& main() { return main_; }
  // The connection on .tamrix/vec.sqlite, opened (and prepared) by the first call.
  Result<db::Connection*> vector();
  // The same for readers, which never create the file: nullptr while the workspace has no vector
  // database. Fails with "Failed to read vector database metadata {path}: {error}" when the file's
  // presence cannot be told.
  Result<db::Connection*> existing_vector();

 private:
  WorkspaceDatabases(WorkspaceRecord workspace, std::filesystem::path main_path, db::Connection main)
      : workspace_(std::move(workspace)), main_path_(std::move(main_path)), main_(std::move(main)) {}

  WorkspaceRecord workspace_;
  std::filesystem::path main_path_;
  db::Connection main_;
  std::optional<db::Connection> vector_;
};

}  // namespace tamrix::workspace
