// Workspace batch indexing: every video of a workspace, or of one folder in it, that has no
// completed index yet goes through the per-file pipeline, one file after the other.
//
// Discovery walks the folder without following directory links (a link is a file candidate by its
// own name), skips every entry whose name starts with "." (the workspace's ".tamrix" folder among
// them) and keeps the files with a media extension, sorted component by component, byte for byte.
// Audio files are discovered but left to single-file and lightweight indexing: the batch takes the
// videos whose relative path has no completed index ("index_status" "completed", or none at all).
// A file whose earlier indexing did not complete — in progress, failed, or only lightweight — is
// indexed anew, and so is one whose size or modification time differ from those its index read
// (another file copied over it under the same name).
//
// Progress: "started"; per file "file_started", the pipeline's "file_progress", "file_completed" or
// "file_failed"; "completed". completedSteps grows by each file's weight as the file ends and equals
// totalSteps at "completed". A file that fails, and an entry that discovery could not read, is
// recorded and the batch goes on; the batch itself fails only on ffmpeg, a folder to scan that cannot
// be listed, the databases or a failed send (an aborted task's marker among them), and then returns
// no partial result; rows of the files finished stay.
//
// Thread-safety: one run per call on the caller's thread; concurrent runs are not coordinated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "media/index_progress.hpp"
#include "media/index_records.hpp"
#include "media/indexing_settings.hpp"
#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::indexing {

// What discovery found: the media files, sorted, and the entries left out because they could not be
// read, each with its path and its text: rust.index.error.read_workspace_directory_failed {path,
// error} for a folder inside that cannot be listed (a path past the system's limit, a folder that
// vanished), rust.index.error.read_workspace_entry_failed {path, error} for an entry that cannot be
// read. The batch reports them among its failures and indexes the rest.
struct WorkspaceDiscovery {
  std::vector<std::filesystem::path> files;
  std::vector<media::IndexingFailure> unreadable;
};

// Fails only when `folder` itself cannot be listed (read_workspace_directory_failed). A link is
// judged by its own name, never by its target, so a dangling or looping link is a candidate that
// fails alone when it is indexed.
Result<WorkspaceDiscovery> discover_workspace_media_files(const std::filesystem::path& folder);

struct WorkspaceBatchIndexRequest {
  const workspace::WorkspaceRecord& workspace;
  std::filesystem::path root;            // canonical
  std::filesystem::path folder_to_scan;  // canonical, the root or a folder inside it
  std::filesystem::path workspace_database;
  media::IndexingRunSettings settings;
  media::IndexProgressSend send;
};

Result<media::BatchIndexResult> index_workspace_media_batch(const WorkspaceBatchIndexRequest& request);

// Whether the file at `relative_path` (below the canonical `root`) has a full index that still
// describes it: a completed index whose stored size and modification time are the file's own, as
// after a rename in the tree, which carries the file's rows to its new name. A lightweight pass over
// such a file would only lower it. Failure: "Failed to load indexed media paths for workspace <id>:
// <error>".
Result<bool> has_current_full_index(const workspace::WorkspaceRecord& workspace, const std::filesystem::path& root,
                                    const std::filesystem::path& workspace_database, std::string_view relative_path);

// The command: the model folder and the settings applied, the workspace by id, then the whole
// workspace with its payloads emitted to the interface.
Result<media::BatchIndexResult> create_workspace_indexes(records::EventSink& sink, const settings::AppPaths& app,
                                                         std::int32_t workspace_id);

}  // namespace tamrix::indexing
