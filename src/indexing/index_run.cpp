/*
 * Prepares a full indexing run and drives the per-file pipeline for it. A driver first loads the
 * workspace, then opens the pools with the record and database path it got, and then calls
 * run_index_pipeline for each file with a context that borrows all of these. Failures come back as
 * results at the first step that fails, and progress payloads read the driver's live counts.
 */
#include "indexing/index_run.hpp"

#include <chrono>
#include <memory>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "indexing/file_pipeline_steps.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_repair.hpp"

namespace tamrix::indexing {

Result<IndexWorkspace> load_index_workspace(std::int32_t workspace_id) {
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  auto main = workspace::resolve_workspace_database_path(workspace->local_path);
  if (!main) return failure(std::move(main.error()));
  return IndexWorkspace{std::move(*workspace), std::move(*main)};
}

Result<IndexPools> open_index_pools(const workspace::WorkspaceRecord& workspace,
                                    const std::filesystem::path& workspace_database) {
  auto main = workspace::WorkspaceDatabases::open_pool(workspace, db::DatabaseKind::Workspace);
  if (!main) return failure(std::move(main.error()));
  auto vector = workspace::WorkspaceDatabases::open_pool(workspace, db::DatabaseKind::Vector);
  if (!vector) return failure(std::move(vector.error()));
  {
    auto lease = main->acquire();
    if (!lease) return failure(workspace::open_database_error(lease.error(), workspace_database));
    if (auto st = workspace::ensure_workspace_record(**lease, workspace.id, workspace.name, workspace.local_path); !st)
      return failure(std::move(st.error()));
  }
  return IndexPools{std::move(*main), std::move(*vector)};
}

// The counts are held by reference, so a payload shows their values at the time of this call, not
// those from when the object was made.
Status RunProgress::operator()(std::string_view phase, std::optional<std::string> path,
                               std::optional<std::string> media_type, std::string_view label_key,
                               std::optional<std::string> message) const {
  return send(media::make_index_progress(workspace_id, phase, counts, std::move(path), std::move(media_type),
                                         i18n::lookup_message(label_key), std::move(message)));
}

Result<MediaIndexOutcome> run_index_pipeline(const IndexRunContext& run, const std::filesystem::path& media_path,
                                             const media::FileProgressSink& progress) {
  MediaIndexRequest request;
  request.media_path = media_path;
  request.workspace_id = run.workspace.id;
  request.workspace_name = run.workspace.name;
  request.workspace_root = run.root;
  // The request points into the run's pools, so they must stay open and in place until the
  // pipeline returns.
  request.workspace_db = &run.pools.workspace;
  request.vector_db = &run.pools.vector;
  request.ffmpeg_path = run.ffmpeg;
  request.image_model_file = std::string(media::INDEXING_IMAGE_MODEL_FILE);
  request.scene_detection_sample_fps = run.settings.scene_detection_sample_fps;
  request.auto_video_understanding = run.settings.switches.video_understanding;
  request.auto_analyze_sound_events = run.settings.switches.sound_events;
  request.auto_recognize_speaker_emotions = run.settings.switches.speaker_emotions;

  auto timings = std::make_shared<IndexStepTimings>();
  // The total is taken from here and not summed from the steps, so it also covers time spent
  // between them.
  const auto started = std::chrono::steady_clock::now();
  // The lambda limits how long the list is installed: the thread's previous list is back before
  // the summary is logged. The shared pointer outside keeps the list alive for that summary.
  Result<MediaIndexOutcome> outcome = [&] {
    ScopedIndexStepTimings installed(timings);
    return index_media_file(request, progress);
  }();
  // Runs for failed files as well, with completed=false, so the steps reached before the failure
  // are still logged.
  log_index_duration_summary(media_path, started, timings.get(), outcome.has_value());
  return outcome;
}

}  // namespace tamrix::indexing
