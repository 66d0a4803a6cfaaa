// What the indexer has produced, as the interface asks for it: the relative paths of a workspace's
// indexed files and the stored index of one of them.
//
// A file counts as indexed when its "index_status" is "completed" or "lightweight_completed", or
// when it has none; a file still being indexed (or whose indexing failed) is invisible here. The
// relative path is compared exactly, byte for byte. Both commands only read.
//
// Thread-safety: no state; each call opens its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "workspace/media_files.hpp"

namespace tamrix::indexing {

// Ascending byte order, each path once. Failure of the query: "Failed to load indexed media
// relative paths: " + SQLite's message.
Result<std::vector<std::string>> list_indexed_workspace_media_paths(std::int32_t workspace_id);

// Nothing when no indexed file has exactly that relative path.
Result<std::optional<workspace::IndexedMediaAsset>> get_workspace_media_index_asset(std::int32_t workspace_id,
                                                                                    const std::string& relative_path);

}  // namespace tamrix::indexing
