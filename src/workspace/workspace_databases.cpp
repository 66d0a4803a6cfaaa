#include "workspace/workspace_databases.hpp"

#include "workspace/workspace_paths.hpp"

#include "db/database.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::workspace {

Result<WorkspaceDatabases> WorkspaceDatabases::open(std::int64_t workspace_id) {
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  auto database_path = resolve_workspace_database_path(workspace->local_path);
  if (!database_path) return failure(std::move(database_path.error()));
  auto main = db::connect_database(*database_path, db::DatabaseKind::Workspace);
  if (!main) return failure(std::move(main.error()));
  return WorkspaceDatabases(std::move(*workspace), std::move(*main));
}

Result<db::Connection*> WorkspaceDatabases::vector() {
  if (!vector_) {
    auto conn = db::connect_database(db::vector_database_path(root()), db::DatabaseKind::Vector);
    if (!conn) return failure(std::move(conn.error()));
    vector_.emplace(std::move(*conn));
  }
  return &*vector_;
}

}  // namespace tamrix::workspace
