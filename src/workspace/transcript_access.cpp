/*
 * Turns a workspace id and a media path into open databases and the id of the file's newest
 * transcript, stopping at the first step that fails. open_workspace_transcript builds on
 * open_workspace_media and moves the databases into its result, so the caller keeps the connection
 * open by holding that object.
 */
#include "workspace/transcript_access.hpp"

#include "db/database_files.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::workspace {

// The path is checked against the registry row before any database is opened, so a refused call
// leaves no database file behind.
Result<WorkspaceDatabases> open_workspace_media(std::int32_t workspace_id, const std::string& media_file_path) {
  auto workspace = load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  if (auto st = check_media_in_workspace(workspace->local_path, media_file_path); !st) {
    return failure(std::move(st.error()));
  }
  return WorkspaceDatabases::open(std::move(*workspace), db::database_open_options());
}

Result<WorkspaceTranscript> open_workspace_transcript(std::int32_t workspace_id, const std::string& media_file_path,
                                                      const std::string& missing) {
  auto databases = open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  auto transcript_id = find_latest_transcript_id(databases->main(), media_file_path);
  if (!transcript_id) return failure(std::move(transcript_id.error()));
  // The lookup itself worked and found no transcript, so the caller's own text is returned instead
  // of a database error.
  if (!*transcript_id) return failure(missing);
  return WorkspaceTranscript{std::move(*databases), **transcript_id};
}

}  // namespace tamrix::workspace
