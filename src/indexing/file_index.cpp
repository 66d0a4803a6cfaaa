/*
 * Runs one chosen file of a workspace through the indexing pipeline and turns the outcome into
 * events and a batch-shaped result. The lookups that can refuse the request (root, file, ffmpeg)
 * come first and send nothing. After the start event the database pools are opened and the
 * pipeline runs, and its outcome sets the counts before the closing events go out. The command at
 * the end gathers workspace and settings and takes this same path.
 */
#include "indexing/file_index.hpp"

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "indexing/index_paths.hpp"
#include "indexing/index_run.hpp"
#include "media/ffmpeg.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::indexing {

Result<media::BatchIndexResult> index_workspace_file(const FileIndexRequest& request) {
  auto root = canonical_workspace_root(request.workspace.local_path);
  if (!root) return failure(std::move(root.error()));
  auto file = resolve_indexed_file(*root, join_interface_path(*root, request.relative_path));
  if (!file) return failure(std::move(file.error()));
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));
  const std::int32_t weight = media::index_step_weight(file->media_type, request.settings.switches);
  const std::int32_t id = request.workspace.id;
  const std::string& sent = request.relative_path;

  media::IndexCounts counts{1, 0, 0, weight, 0};
  const RunProgress send{id, counts, request.send};
  if (auto st = send(media::PHASE_STARTED, sent, file->media_type, "rust.index.progress.preparing_media_file"); !st)
    return failure(std::move(st.error()));
  auto pools = open_index_pools(request.workspace, request.workspace_database);
  if (!pools) return failure(std::move(pools.error()));
  if (auto st = send(media::PHASE_FILE_STARTED, sent, file->media_type, "rust.index.progress.preparing_file_index");
      !st)
    return failure(std::move(st.error()));

  const IndexRunContext run{request.workspace, *root, *ffmpeg, *pools, request.settings};
  auto outcome = run_index_pipeline(run, file->canonical,
                                    media::single_file_progress_sink(id, weight, sent, file->media_type, request.send));

  media::BatchIndexResult result;
  result.workspace_id = id;
  result.discovered_count = 1;
  // Set for a failed file too, so the progress reaches its full weight either way.
  counts.completed_steps = weight;
  Status reported;
  if (!outcome) {
    result.failed_count = 1;
    result.failures.push_back({sent, outcome.error()});
    counts.failed = 1;
    reported = send(media::PHASE_FILE_FAILED, sent, file->media_type, "rust.index.progress.index_step_failed",
                    outcome.error());
  } else {
    // A re-indexed file gives indexed 1, updated 1, created 0; a new one gives indexed 1, updated
    // 0, created 1.
    result.indexed_count = 1;
    (outcome->updated ? result.updated_count : result.created_count) = 1;
    counts.indexed = 1;
    reported = send(media::PHASE_FILE_COMPLETED, outcome->file.relative_path, outcome->file.media_type,
                    "rust.index.progress.indexed_media_file");
    // Moved out only after the event above has read the path and media type from it.
    result.items.push_back(std::move(outcome->file));
  }
  // Checked once for both branches; a refused report ends the run with the sink's text, even when
  // the pipeline had failed with its own.
  if (!reported) return failure(std::move(reported.error()));
  pools->close();
  if (auto st = send(media::PHASE_COMPLETED, sent, std::nullopt, "rust.index.progress.index_complete"); !st)
    return failure(std::move(st.error()));
  // The pipeline's failure is returned only now, after the pools are closed and the closing event
  // is sent.
  if (result.failed_count > 0) {
    if (!result.failures.empty()) return failure(result.failures.front().message);
    return failure(i18n::lookup_message("rust.index.error.create_media_index_failed"));
  }
  return result;
}

Result<media::BatchIndexResult> create_workspace_file_index(records::EventSink& sink, const settings::AppPaths& app,
                                                            std::int32_t workspace_id,
                                                            const std::string& relative_path) {
  media::local_model_directory(app);
  auto loaded = load_index_workspace(workspace_id);
  if (!loaded) return failure(std::move(loaded.error()));
  // These names refer into loaded, and the request keeps a reference to the workspace, so loaded
  // must outlive the call below.
  auto& [workspace, main] = *loaded;
  return index_workspace_file(
      {workspace, main, media::read_indexing_run_settings(app), relative_path, media::emit_index_progress(sink)});
}

}  // namespace tamrix::indexing
