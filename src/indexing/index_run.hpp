// What the full-indexing drivers (the workspace batch, the single-file command and the workspace
// index task) share around the per-file pipeline: the two database pools of a run, the request of
// one file, and one timed pipeline run followed by its duration summary.
//
// Thread-safety: a run's pools and requests belong to the thread that drives the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/pool.hpp"
#include "indexing/file_pipeline.hpp"
#include "media/index_progress.hpp"
#include "media/indexing_settings.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::indexing {

// A workspace as every indexing driver starts from it: its record and the path of its database, which
// failures name.
struct IndexWorkspace {
  workspace::WorkspaceRecord workspace;
  std::filesystem::path workspace_database;
};

// Loads the workspace by id and resolves its database's path; each failure is the failing step's text.
Result<IndexWorkspace> load_index_workspace(std::int32_t workspace_id);

// The workspace and vector databases of one run, one connection each.
struct IndexPools {
  db::Pool workspace;
  db::Pool vector;
  // The workspace pool first, then the vector pool.
  void close() {
    workspace.close();
    vector.close();
  }
};

// The workspace's opener's pool on each file (workspace database first), and the workspace's own row
// made sure of in its database (`workspace_database` names the file in that failure). Each failure
// is the failing operation's text.
Result<IndexPools> open_index_pools(const workspace::WorkspaceRecord& workspace,
                                    const std::filesystem::path& workspace_database);

// Where a run's files live and what it runs: shared by every file of the run.
struct IndexRunContext {
  const workspace::WorkspaceRecord& workspace;
  const std::filesystem::path& root;  // canonical
  const std::filesystem::path& ffmpeg;
  IndexPools& pools;
  const media::IndexingRunSettings& settings;
};

// Sends one payload of a run with the counts as they stand, its label looked up from `label_key`.
struct RunProgress {
  std::int32_t workspace_id = 0;
  const media::IndexCounts& counts;
  const media::IndexProgressSend& send;

  Status operator()(std::string_view phase, std::optional<std::string> path, std::optional<std::string> media_type,
                    std::string_view label_key, std::optional<std::string> message = std::nullopt) const;
};

// The pipeline over one file, with a fresh list of step timings installed for the run and the
// duration summary logged after it, whatever the outcome.
Result<MediaIndexOutcome> run_index_pipeline(const IndexRunContext& run, const std::filesystem::path& media_path,
                                             const media::FileProgressSink& progress);

}  // namespace tamrix::indexing
