/*
 * Keeps the registry of workspaces as rows of `project_spaces` and prepares the agent exchange
 * folder on disk. Commands that take a path resolve it and refuse overly broad folders before they
 * write; those that take an id update only unarchived rows and read a count of zero changed rows
 * as "not found". Where a command also grants file access, that is its last step and uses the path
 * from the stored record. Deleting only sets is_archived, so a row outlives its deletion and can
 * be revived by its path.
 */
#include "workspace/workspace_commands.hpp"

#include <cmath>
#include <cstdlib>
#include <system_error>

#include "db/database.hpp"
#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "settings/app_paths.hpp"
#include "settings/application_windows.hpp"
#include "support/fs.hpp"
#include "support/time.hpp"

namespace tamrix::workspace {
namespace {

// Made canonical because the caller compares it for equality with a canonical folder, and a home
// reached through a link would otherwise not match. Without a known or resolvable home the result
// is empty, and only the root test then applies.
std::optional<std::filesystem::path> home_folder() {
  auto home = settings::AppPaths::from_environment().home_dir();
  if (!home) return std::nullopt;
  std::error_code ec;
  auto canonical = std::filesystem::canonical(*home, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// Opening the whole disk or the whole home folder would hand all of it to the interface's file
// access, and index everything below it.
Status refuse_too_broad_folder(const std::filesystem::path& canonical) {
  // A root such as "/" has nothing after its root part, while "/data" still has "data".
  const bool is_root = !canonical.has_relative_path();
  const auto home = home_folder();
  // Only the home folder itself matches: with the home at /home/u, /home/u is refused and
  // /home/u/films is accepted.
  if (is_root || (home && *home == canonical)) {
    return failure(i18n::tr("rust.workspace.error.folder_too_broad", {{"path", canonical.string()}}));
  }
  return {};
}

std::string workspace_not_found(std::int32_t id) { return "Workspace " + std::to_string(id) + " was not found"; }

// The schema is applied before connecting, so the commands' statements find their tables even in a
// new database. The value initialize_database returns serves only as a success check.
Result<db::Connection> open_registry(const std::filesystem::path& database_path) {
  if (auto url = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !url) {
    return failure(std::move(url.error()));
  }
  return db::connect_database(database_path, db::DatabaseKind::Application);
}

}  // namespace

std::string agent_bridge_error(std::string_view error) {
  return i18n::tr("rust.agent_bridge.error", {{"error", std::string(error)}});
}

Result<std::vector<WorkspaceRecord>> list_workspaces() { return list_workspace_records(db::app_database_path()); }

Result<CreateWorkspaceResult> create_workspace(shell::App& app, const std::string& name,
                                               const std::string& parent_path) {
  const std::filesystem::path database_path = db::app_database_path();
  auto folder = workspace::resolve_directory_path(parent_path, workspace::WORKSPACE_PATH_LABEL);
  if (!folder) return failure(std::move(folder.error()));
  if (auto st = refuse_too_broad_folder(*folder); !st) return failure(std::move(st.error()));

  CreateWorkspaceResult result;
  std::error_code ec;
  // This test comes before the name is validated, so an unusable name cannot stop an existing
  // workspace from being opened. With the error_code overload a failed lookup does not throw but
  // counts as "no such folder" and leads to the creating branch.
  if (std::filesystem::is_directory(*folder / workspace::WORKSPACE_DATA_DIR_NAME, ec)) {
    auto record = workspace::register_workspace(database_path, parent_path);
    if (!record) return failure(std::move(record.error()));
    result.workspace = std::move(*record);
    result.opened_existing = true;
  } else {
    auto checked_name = workspace::validate_workspace_name(name);
    if (!checked_name) return failure(std::move(checked_name.error()));
    // Resolved and checked afresh because this value, not the one from the top of the function,
    // decides where the data folder is created and which path is stored.
    folder = workspace::resolve_directory_path(parent_path, workspace::WORKSPACE_PATH_LABEL);
    if (!folder) return failure(std::move(folder.error()));
    if (auto st = refuse_too_broad_folder(*folder); !st) return failure(std::move(st.error()));
    auto created = workspace::ensure_workspace_data_dir(*folder);
    if (!created) return failure(std::move(created.error()));

    // The lambda gathers every registry failure into one result, so the cleanup below has a single
    // place to run.
    auto saved = [&]() -> Result<workspace::WorkspaceRecord> {
      auto conn = open_registry(database_path);
      if (!conn) return failure(std::move(conn.error()));
      const std::int64_t now = time::unix_millis_now();
      const std::string local_path = workspace::local_path_text(*folder);
      // A known path keeps its id and created_at. For example, if archived row 7 is named "A",
      // creating "B" on the same folder leaves row 7 in place, renamed to "B" and visible again.
      auto upserted = conn->execute(
          "INSERT INTO project_spaces (name, local_path, is_archived, created_at, updated_at) VALUES (?, ?, 0, ?, ?) "
          "ON CONFLICT(local_path) DO UPDATE SET name = excluded.name, is_archived = 0, "
          "updated_at = excluded.updated_at",
          *checked_name, local_path, now, now);
      if (!upserted) return failure("Failed to save workspace: " + upserted.error());
      // Looked up by path because the conflict branch inserts no row, so a last-insert id would
      // not identify the workspace.
      return workspace::fetch_workspace_by_path(*conn, local_path);
    }();
    if (!saved) {
      // Undo only what this call made: a data folder that was already there stays. The removal is
      // not recursive, so it takes away an empty folder only, and its own error is dropped so that
      // the registry error reaches the caller.
      if (*created) {
        std::error_code ignored;
        std::filesystem::remove(*folder / workspace::WORKSPACE_DATA_DIR_NAME, ignored);
      }
      return failure(std::move(saved.error()));
    }
    result.workspace = std::move(*saved);
  }
  if (auto st = settings::allow_workspace_scope(app, result.workspace.local_path); !st)
    return failure(std::move(st.error()));
  return result;
}

// Follows the same steps as create_workspace does for a folder that already has its data folder,
// but does not look for that folder itself and leaves the matter to register_workspace.
Result<workspace::WorkspaceRecord> open_workspace(shell::App& app, const std::string& local_path) {
  auto folder = workspace::resolve_directory_path(local_path, workspace::WORKSPACE_PATH_LABEL);
  if (!folder) return failure(std::move(folder.error()));
  if (auto st = refuse_too_broad_folder(*folder); !st) return failure(std::move(st.error()));
  auto record = workspace::register_workspace(db::app_database_path(), local_path);
  if (!record) return failure(std::move(record.error()));
  if (auto st = settings::allow_workspace_scope(app, record->local_path); !st) return failure(std::move(st.error()));
  return record;
}

Result<workspace::WorkspaceRecord> activate_workspace(shell::App& app, std::int32_t workspace_id) {
  auto conn = open_registry(db::app_database_path());
  if (!conn) return failure(std::move(conn.error()));
  auto current = workspace::fetch_workspace_by_id(*conn, workspace_id);
  if (!current) return failure(std::move(current.error()));
  // Strictly later than the stored time even when the clock has not moved or went back, so the
  // activated workspace always heads the list.
  const std::int64_t next = static_cast<std::int64_t>(std::trunc(current->updated_at)) + 1;
  // With a stored time of 1000.7 and a clock at 990, next is 1001 and wins; with the clock at
  // 5000, the clock wins.
  const std::int64_t updated_at = std::max(next, time::unix_millis_now());
  auto changed = conn->execute("UPDATE project_spaces SET updated_at = ? WHERE id = ? AND is_archived = 0", updated_at,
                               workspace_id);
  if (!changed) return failure("Failed to activate workspace: " + changed.error());
  // Also reached when the workspace is archived between the read above and this update.
  if (*changed == 0) return failure(workspace_not_found(workspace_id));
  // Read again so that the returned record carries the new update time.
  auto record = workspace::fetch_workspace_by_id(*conn, workspace_id);
  if (!record) return failure(std::move(record.error()));
  if (auto st = settings::allow_workspace_scope(app, record->local_path); !st) return failure(std::move(st.error()));
  return record;
}

Result<workspace::WorkspaceRecord> rename_workspace(std::int32_t workspace_id, const std::string& next_name) {
  const std::filesystem::path database_path = db::app_database_path();
  // The steps of open_registry are written out here so that the name is validated between them,
  // and a bad name fails before a connection is opened.
  if (auto url = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !url) {
    return failure(std::move(url.error()));
  }
  auto name = workspace::validate_workspace_name(next_name);
  if (!name) return failure(std::move(name.error()));
  auto conn = db::connect_database(database_path, db::DatabaseKind::Application);
  if (!conn) return failure(std::move(conn.error()));
  // The update time is the plain clock value here, without the strict increase that
  // activate_workspace ensures.
  auto changed = conn->execute("UPDATE project_spaces SET name = ?, updated_at = ? WHERE id = ? AND is_archived = 0",
                               *name, time::unix_millis_now(), workspace_id);
  if (!changed) return failure("Failed to rename workspace " + std::to_string(workspace_id) + ": " + changed.error());
  if (*changed == 0) return failure(workspace_not_found(workspace_id));
  return workspace::fetch_workspace_by_id(*conn, workspace_id);
}

Status delete_workspace(std::int32_t workspace_id) {
  auto conn = open_registry(db::app_database_path());
  if (!conn) return failure(std::move(conn.error()));
  // A second delete of the same id matches no row and reports "not found". The kept row still
  // holds its local_path, which is what create_workspace's ON CONFLICT clause meets later.
  auto changed =
      conn->execute("UPDATE project_spaces SET is_archived = 1, updated_at = ? WHERE id = ? AND is_archived = 0",
                    time::unix_millis_now(), workspace_id);
  if (!changed) return failure("Failed to delete workspace " + std::to_string(workspace_id) + ": " + changed.error());
  if (*changed == 0) return failure(workspace_not_found(workspace_id));
  return {};
}

Result<std::filesystem::path> ensure_agent_bridge_dir(const std::filesystem::path& workspace_root) {
  std::error_code ec;
  const std::filesystem::path data = workspace_root / workspace::WORKSPACE_DATA_DIR_NAME;
  ec = fs::create_directories_in_workspace(data);
  if (ec) return failure(agent_bridge_error(ec.message()));
  // canonical needs an existing path, so it has to follow the creation.
  auto canonical_data = std::filesystem::canonical(data, ec);
  if (ec) return failure(agent_bridge_error(ec.message()));
  // Checked before the bridge folder is made. If root is /w and /w/.tamrix links to /x, the
  // canonical path is /x and the call ends here, before anything is created in /x.
  if (!fs::is_within(workspace_root, canonical_data)) return failure(agent_bridge_error("workspace"));
  const std::filesystem::path bridge = canonical_data / AGENT_BRIDGE_DIR_NAME;
  ec = fs::create_directories_in_workspace(bridge);
  if (ec) return failure(agent_bridge_error(ec.message()));
  auto canonical_bridge = std::filesystem::canonical(bridge, ec);
  if (ec) return failure(agent_bridge_error(ec.message()));
  // The second check covers the case where the bridge folder is itself a link, which the check on
  // its parent cannot see.
  if (!fs::is_within(workspace_root, canonical_bridge)) return failure(agent_bridge_error("workspace"));
  return canonical_bridge;
}

}  // namespace tamrix::workspace
