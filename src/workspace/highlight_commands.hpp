// The interface's highlight commands: the highlights of one video, every highlight of a workspace
// grouped by media file, and the deletion of chosen highlights of one video. They show and delete
// only AI rows (workspace/highlights.hpp), and only selected rows are shown.
//
// A video is named by its workspace-relative path and must be indexed; one that is not fails with
// "rust.video_shots.error.media_not_indexed" before the highlights are touched.
//
// Thread-safety: every call opens its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "workspace/highlights.hpp"

namespace tamrix::workspace {

// By start time, end time, then id.
Result<std::vector<WorkspaceVideoHighlight>> list_workspace_video_highlights(std::int32_t workspace_id,
                                                                             const std::string& relative_path);
// By relative path without regard to case, then media file id; within a file by start time and id.
Result<std::vector<WorkspaceHighlightFile>> list_workspace_highlight_files(std::int32_t workspace_id);
// The number of rows deleted; ids of other videos or sources are left alone.
Result<std::int32_t> delete_workspace_video_highlights(std::int32_t workspace_id, const std::string& relative_path,
                                                       const std::vector<std::int32_t>& highlight_ids);

}  // namespace tamrix::workspace
