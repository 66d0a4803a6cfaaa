#include "workspace/transcript_access.hpp"

#include "workspace/transcripts.hpp"

namespace tamrix::workspace {

Result<WorkspaceDatabases> open_workspace_media(std::int32_t workspace_id, const std::string& media_file_path) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  if (auto st = check_media_in_workspace(databases->root(), media_file_path); !st) {
    return failure(std::move(st.error()));
  }
  return databases;
}

Result<WorkspaceTranscript> open_workspace_transcript(std::int32_t workspace_id, const std::string& media_file_path,
                                                      const std::string& missing) {
  auto databases = open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  auto transcript_id = find_latest_transcript_id(databases->main(), media_file_path);
  if (!transcript_id) return failure(std::move(transcript_id.error()));
  if (!*transcript_id) return failure(missing);
  return WorkspaceTranscript{std::move(*databases), **transcript_id};
}

}  // namespace tamrix::workspace
