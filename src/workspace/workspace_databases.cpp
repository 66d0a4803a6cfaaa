#include "workspace/workspace_databases.hpp"

#include <system_error>

#include "db/database.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::workspace {

Result<WorkspaceDatabases> WorkspaceDatabases::open(std::int64_t workspace_id) {
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  return open(std::move(*workspace), db::database_open_options());
}

Result<WorkspaceDatabases> WorkspaceDatabases::open(WorkspaceRecord workspace, const db::OpenOptions& options) {
  auto database_path = resolve_workspace_database_path(workspace.local_path);
  if (!database_path) return failure(std::move(database_path.error()));
  auto main = db::connect_database(*database_path, db::DatabaseKind::Workspace, options);
  if (!main) return failure(std::move(main.error()));
  return WorkspaceDatabases(std::move(workspace), std::move(*database_path), std::move(*main));
}

Result<db::Connection*> WorkspaceDatabases::vector() {
  if (!vector_) {
    auto conn = db::connect_database(db::vector_database_path(root()), db::DatabaseKind::Vector);
    if (!conn) return failure(std::move(conn.error()));
    vector_.emplace(std::move(*conn));
  }
  return &*vector_;
}

Result<db::Connection*> WorkspaceDatabases::existing_vector() {
  if (!vector_) {
    const auto file = db::vector_database_path(root());
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      return failure("Failed to read vector database metadata " + file.string() + ": " + ec.message());
    if (!std::filesystem::exists(status)) return nullptr;
  }
  return vector();
}

}  // namespace tamrix::workspace
