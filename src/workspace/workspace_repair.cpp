/*
 * Repairs the workspace's row in project_spaces so that it carries the expected id, name and
 * folder. verify_workspace_record is the cheap entry and calls ensure_workspace_record only when
 * the id is missing. That function looks the folder up by path, chooses between a plain upsert,
 * renumbering the stale row and merging it into an existing one, and commits once at the end.
 * migrate_workspace_children moves the dependent rows and relies on the transaction opened by its
 * caller.
 */
#include "workspace/workspace_repair.hpp"

#include <string>

#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "support/time.hpp"

namespace tamrix::workspace {
namespace {

constexpr std::string_view SELECT_BY_PATH = "SELECT id\nFROM project_spaces\nWHERE local_path = ?\nLIMIT 1";
constexpr std::string_view SELECT_BY_ID = "SELECT 1 FROM project_spaces WHERE id = ? LIMIT 1";
// A conflict on the id keeps the row's created_at and replaces the name and folder; it also brings
// an archived row back.
constexpr std::string_view UPSERT_BY_ID =
    "INSERT INTO project_spaces (\nid,\nname,\nlocal_path,\nis_archived,\ncreated_at,\nupdated_at\n"
    ") VALUES (?, ?, ?, 0, ?, ?)\nON CONFLICT(id) DO UPDATE SET\nname = excluded.name,\n"
    "local_path = excluded.local_path,\nis_archived = 0,\nupdated_at = excluded.updated_at";
// Changes the id in place, so the stale row's created_at survives under the new id.
constexpr std::string_view TAKE_OVER_STALE =
    "UPDATE project_spaces\nSET id = ?, name = ?, local_path = ?, is_archived = 0, updated_at = ?\nWHERE id = ?";
constexpr std::string_view DELETE_STALE = "DELETE FROM project_spaces WHERE id = ?";
constexpr std::string_view REFRESH_CURRENT =
    "UPDATE project_spaces\nSET name = ?, local_path = ?, is_archived = 0, updated_at = ?\nWHERE id = ?";

Status with_prefix(std::string prefix, const std::string& error) { return failure(std::move(prefix) + error); }

}  // namespace

// Stops at the first table that fails, with earlier tables already changed, so the caller must not
// commit after a failure. The new id is bound first, because it belongs to SET.
Status migrate_workspace_children(db::Connection& conn, std::int64_t old_id, std::int64_t new_id) {
  for (std::string_view table : WORKSPACE_CHILD_TABLES) {
    // Table names come from the constant list above, never from outside.
    const std::string sql = "UPDATE " + std::string(table) + " SET project_space_id = ? WHERE project_space_id = ?";
    if (auto moved = conn.execute(sql, new_id, old_id); !moved) {
      return with_prefix("Failed to migrate " + std::string(table) + " rows from workspace " + std::to_string(old_id) +
                             " to " + std::to_string(new_id) + ": ",
                         moved.error());
    }
  }
  return {};
}

Status ensure_workspace_record(db::Connection& conn, std::int64_t workspace_id, std::string_view name,
                               std::string_view local_path) {
  const std::int64_t now = time::unix_seconds_now();
  auto tx = conn.transaction();
  if (!tx) return with_prefix("Failed to begin workspace repair transaction: ", tx.error());
  // SQLite switches this setting off again at each commit or rollback, so it must be set inside
  // the transaction. Without it, changing an id that children still point at could fail at once.
  if (auto st = conn.exec("PRAGMA defer_foreign_keys = ON"); !st) {
    return with_prefix("Failed to defer workspace foreign key checks: ", st.error());
  }
  auto path_row = conn.query_optional<std::int64_t>(SELECT_BY_PATH, local_path);
  if (!path_row) return with_prefix("Failed to load existing workspace record by path: ", path_row.error());
  const auto ensure_failed = [&](const std::string& e) {
    return failure(i18n::tr("rust.index.error.ensure_workspace_record_failed",
                            {{"workspace_id", std::to_string(workspace_id)}, {"error", e}}));
  };
  // Example: the folder is stored under id 3 and the registry says 12. Without a row 12, row 3 is
  // renumbered to 12 and its children follow. With a row 12, the children move first, row 3 is
  // deleted and row 12 takes the folder. If the folder is unknown or already under 12, the upsert
  // suffices.
  if (*path_row && **path_row != workspace_id) {
    const std::int64_t stale = **path_row;
    auto current = conn.query_optional<std::int64_t>(SELECT_BY_ID, workspace_id);
    if (!current) return with_prefix("Failed to detect current workspace record: ", current.error());
    if (!*current) {
      if (auto st = conn.execute(TAKE_OVER_STALE, workspace_id, name, local_path, now, stale); !st) {
        return ensure_failed(st.error());
      }
      if (auto st = migrate_workspace_children(conn, stale, workspace_id); !st) return st;
    } else {
      // Children first: deleting the stale row would take them with it. The stale row goes before
      // the refresh, since local_path is unique.
      if (auto st = migrate_workspace_children(conn, stale, workspace_id); !st) return st;
      if (auto st = conn.execute(DELETE_STALE, stale); !st) {
        return with_prefix("Failed to remove stale workspace record " + std::to_string(stale) + ": ", st.error());
      }
      if (auto st = conn.execute(REFRESH_CURRENT, name, local_path, now, workspace_id); !st) {
        return with_prefix("Failed to refresh current workspace record " + std::to_string(workspace_id) + ": ",
                           st.error());
      }
    }
  } else if (auto st = conn.execute(UPSERT_BY_ID, workspace_id, name, local_path, now, now); !st) {
    return ensure_failed(st.error());
  }
  // The deferred foreign key checks run now, so a child left without its parent row shows up as a
  // commit failure.
  if (auto st = tx->commit(); !st) return with_prefix("Failed to commit workspace repair transaction: ", st.error());
  return {};
}

Status verify_workspace_record(db::Connection& conn, std::int64_t workspace_id, std::string_view name,
                               std::string_view local_path) {
  // Only the id is looked up: a row with another name or folder, or an archived one, still counts
  // as present and is left as it is.
  auto row = conn.query_optional<std::int64_t>(SELECT_BY_ID, workspace_id);
  if (!row) {
    return with_prefix("Failed to verify workspace record " + std::to_string(workspace_id) + " before media upsert: ",
                       row.error());
  }
  if (*row) return {};
  return ensure_workspace_record(conn, workspace_id, name, local_path);
}

}  // namespace tamrix::workspace
