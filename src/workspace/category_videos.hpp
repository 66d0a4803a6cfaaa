// The category view: a workspace's analysed videos with their content type, categories, scenes and
// the thumbnail of their first shot that has one.
//
// A video is listed when its media type is "video" and its "index_status" is "completed" or was never
// recorded; newest update first, the higher id first among equal times.
//
// Thread-safety: no state; each call opens its own connections.
#pragma once

#include <cstdint>
#include <vector>

#include "support/result.hpp"
#include "workspace/media_views.hpp"

namespace tamrix::workspace {

// Failures: the workspace lookup's text, "Failed to load workspace category videos: {error}", the shot
// listing's persist text, "Invalid category media file ID: {id}".
Result<std::vector<WorkspaceCategoryVideo>> list_workspace_category_videos(std::int32_t workspace_id);

}  // namespace tamrix::workspace
