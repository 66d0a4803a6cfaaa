// How every transcript command reaches its data: the workspace by id from the registry, the media
// file checked to lie inside the workspace folder (after links are resolved), then the workspace
// database opened, and the media file's current transcript found. The media path stays the one the
// caller gave; each reader turns it into the media file key itself.
//
// Thread-safety: one object belongs to one call on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::workspace {

// The workspace's databases after the media path passed the containment check; a refused path
// opens (and creates) nothing.
Result<WorkspaceDatabases> open_workspace_media(std::int32_t workspace_id, const std::string& media_file_path);

struct WorkspaceTranscript {
  WorkspaceDatabases databases;
  std::int64_t transcript_id = 0;
  db::Connection& conn() { return databases.main(); }
};

// The media file's current transcript; `missing` is the failure for a file without one.
Result<WorkspaceTranscript> open_workspace_transcript(std::int32_t workspace_id, const std::string& media_file_path,
                                                      const std::string& missing);

inline constexpr std::string_view TRANSCRIPT_NOT_FOUND = "Transcript was not found for this media file";

}  // namespace tamrix::workspace
