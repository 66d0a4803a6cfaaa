// The workspace's own row in its workspace database, kept in step with the registry.
//
// Every media, transcript, tag and speaker row of a workspace database points by project_space_id
// at the project_spaces row of that same database, and that row must carry the id the workspace
// has in the application's registry. A database copied from elsewhere, or made before the registry
// row was recreated, can hold the workspace's folder under another id: a stale row. The repair
// gives the folder's row the registry id and moves everything that points at the stale id with it,
// in one transaction whose foreign-key checks wait for the commit, so the database either ends
// fully repaired or exactly as it was.
//
// Failures are plain texts for the driver ("Failed to ...: <SQLite's message>"), except the
// translated rust.index.error.ensure_workspace_record_failed {workspace_id, error} of the insert.
//
// Thread-safety: none of its own; the caller's connection serialises the statements.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// The child tables whose project_space_id moves with the workspace's row, in the order they move.
inline constexpr std::array<std::string_view, 7> WORKSPACE_CHILD_TABLES = {
    "media_files", "transcripts", "tags", "speakers", "operation_logs", "task_executions", "data_statistics"};

// Creates or refreshes the row with `workspace_id`, first taking over a stale row of the same
// `local_path` (the folder as text) under another id.
Status ensure_workspace_record(db::Connection& conn, std::int64_t workspace_id, std::string_view name,
                               std::string_view local_path);
// Nothing when the row exists (no write, no transaction), else ensure_workspace_record.
Status verify_workspace_record(db::Connection& conn, std::int64_t workspace_id, std::string_view name,
                               std::string_view local_path);
// Inside the caller's transaction: every child row of `old_id` now points at `new_id`.
Status migrate_workspace_children(db::Connection& conn, std::int64_t old_id, std::int64_t new_id);

}  // namespace tamrix::workspace
