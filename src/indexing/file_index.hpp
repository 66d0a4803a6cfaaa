// Indexing one named file of a workspace through the full per-file pipeline, whether or not it was
// indexed before and whatever its media type (unlike the batch, an audio file is indexed too).
//
// The run reports "started", "file_started", the pipeline's "file_progress", then "file_completed"
// or "file_failed", and "completed", all counted against the file's own weight; the path the
// events carry is the relative path exactly as the caller sent it ("file_completed" carries the
// item's own). A file the pipeline could not index is reported and then ends the run with the
// pipeline's text: a one-file run either indexed its file or failed.
//
// The relative path may use "/" or "\" between components. It is joined to the canonical root and
// made canonical, and the result must lie inside the root, so ".." or a link leading out of the
// workspace is refused before any event is sent or any database opened.
//
// Thread-safety: one run per call on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "media/index_progress.hpp"
#include "media/index_records.hpp"
#include "media/indexing_settings.hpp"
#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::indexing {

struct FileIndexRequest {
  const workspace::WorkspaceRecord& workspace;
  std::filesystem::path workspace_database;
  media::IndexingRunSettings settings;
  std::string relative_path;  // as sent
  media::IndexProgressSend send;
};

// From the root's canonical form on; the workspace and the settings are the caller's.
Result<media::BatchIndexResult> index_workspace_file(const FileIndexRequest& request);

// The command: the model folder and the settings applied, the workspace by id, then the run with
// its payloads emitted to the interface.
Result<media::BatchIndexResult> create_workspace_file_index(records::EventSink& sink, const settings::AppPaths& app,
                                                            std::int32_t workspace_id,
                                                            const std::string& relative_path);

}  // namespace tamrix::indexing
