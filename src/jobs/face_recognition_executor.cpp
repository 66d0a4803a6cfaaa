#include "jobs/face_recognition_executor.hpp"

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "indexing/face_pass.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "media/ffmpeg.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "settings/logging.hpp"
#include "settings/settings_records.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_progress.hpp"
#include "workspace/face_store.hpp"
#include "workspace/media_files.hpp"
#include "workspace/video_shots.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::jobs {
namespace {

constexpr std::string_view FACE_TASK_LOG_TARGET = "face_recognition";

std::string not_indexed() { return i18n::lookup_message("rust.shot_comprehend_to_vec.error.media_not_indexed"); }

struct Prepared {
  workspace::WorkspaceRecord workspace;
  std::int64_t media_file_id = 0;
  std::filesystem::path video;
  std::optional<db::Pool> vector_pool;
  std::filesystem::path ffmpeg;
};

Result<Prepared> prepare(const FaceRecognitionTaskParameters& params, const settings::AppPaths& app) {
  auto indexing = settings::load_indexing_settings(app);
  if (indexing && !indexing->face_analysis)
    return failure(i18n::lookup_message("rust.face_vec.error.face_analysis_disabled"));
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), params.workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  Prepared p;
  {
    auto databases = workspace::WorkspaceDatabases::open(std::move(*workspace), db::database_open_options());
    if (!databases) return failure(std::move(databases.error()));
    p.workspace = databases->workspace();
    auto asset = workspace::load_indexed_media_asset(databases->main(), params.workspace_id, params.relative_path);
    if (!asset) return failure(std::move(asset.error()));
    if (!*asset) return failure(not_indexed());
    p.media_file_id = (*asset)->media_file_id;
  }
  // The relative path comes from outside: it must name a file inside the workspace.
  auto relative = workspace::validate_workspace_relative_path(params.relative_path);
  if (!relative) return failure(not_indexed());
  p.video = std::filesystem::path(p.workspace.local_path) / std::string(*relative);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p.video, ec)) return failure(not_indexed());
  auto pool = workspace::WorkspaceDatabases::open_pool(p.workspace, db::DatabaseKind::Vector);
  if (!pool) return failure(std::move(pool.error()));
  p.vector_pool.emplace(std::move(*pool));
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));
  p.ffmpeg = *ffmpeg;
  return p;
}

Result<indexing::VideoFacesResult> work(const tasks::TaskExecutionContext& context, records::EventSink& sink,
                                        Prepared& p) {
  if (p.media_file_id <= 0)
    return failure(workspace::persist_video_embeddings_error("video_id must be greater than zero"));
  auto lease = p.vector_pool->acquire();
  if (!lease) return failure(workspace::persist_video_embeddings_error(lease.error()));
  auto keyframes = workspace::list_video_face_keyframes(**lease, p.media_file_id);
  if (!keyframes) return failure(workspace::persist_video_embeddings_error(keyframes.error()));
  const auto folder = std::filesystem::path(p.workspace.local_path) / ".tamrix" / "face";
  auto faces = indexing::index_video_faces_hires(
      *keyframes, p.ffmpeg, p.video, folder, std::to_string(p.media_file_id),
      [&](std::uint64_t done, std::uint64_t total) { return tasks::report_task_progress(context, sink, done, total); });
  if (!faces) return failure(std::move(faces.error()));
  auto stored = workspace::replace_video_faces(**lease, p.media_file_id, faces->faces);
  if (!stored) return failure(std::move(stored.error()));
  return faces;
}

}  // namespace

Result<tasks::TaskOutcome> run_face_recognition_task(const tasks::TaskExecutionContext& context,
                                                     records::EventSink& sink, const settings::AppPaths& app) {
  const auto& execution = context.execution;
  auto params = begin_task<FaceRecognitionTaskParameters, CataloguedParameterTexts>(context);
  if (!params) return failure(std::move(params.error()));
  auto prepared = prepare(*params, app);
  if (!prepared) return failure(std::move(prepared.error()));

  auto faces = work(context, sink, *prepared);
  prepared->vector_pool->close();
  const std::string task_id = std::to_string(execution.id);
  if (!faces) {
    log::error(FACE_TASK_LOG_TARGET, "Face recognition task failed",
               {{"task_id", task_id},
                {"workspace_id", std::to_string(params->workspace_id)},
                {"media_file_id", std::to_string(prepared->media_file_id)},
                {"relative_path", params->relative_path},
                {"error", faces.error()}});
    (void)sink.emit_json_text(events::task_execution_failed.name,
                              records::write_text(events::TaskExecutionFailedEvent{task_id, faces.error()}));
    return failure(std::move(faces.error()));
  }
  (void)sink.emit_json_text(events::task_execution_completed.name,
                            records::write_text(events::TaskExecutionCompletedEvent{
                                task_id, std::string(FACE_RECOGNITION_TASK_TYPE), params->workspace_id, std::nullopt,
                                params->relative_path, std::nullopt}));
  const nlohmann::json result{{"clusterCount", faces->cluster_count},
                              {"faceCount", faces->faces.size()},
                              {"relativePath", params->relative_path},
                              {"workspaceId", params->workspace_id}};
  return tasks::TaskOutcome{1.0, json::dump(result)};
}

void register_face_recognition_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  queue.register_task_handler(
      std::string(FACE_RECOGNITION_TASK_TYPE), [sink](const tasks::TaskExecutionContext& context) {
        return run_face_recognition_task(context, *sink, settings::AppPaths::from_environment());
      });
}

}  // namespace tamrix::jobs
