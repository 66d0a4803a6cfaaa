/*
 * Runs one workspace index task: it reads the row, loads the workspace, picks a batch, single-file
 * or lightweight run, then announces and returns the result. A batch run completes even when some
 * files failed and notes them in its outcome, whereas a lightweight run turns its file's failure
 * into the task's. Progress flows from the indexing code through the `send` callback and is closed
 * before the final event.
 */
#include "jobs/workspace_index_executor.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "indexing/batch_index.hpp"
#include "indexing/file_index.hpp"
#include "indexing/index_paths.hpp"
#include "indexing/index_run.hpp"
#include "indexing/lightweight_index.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/task_start.hpp"
#include "media/indexing_settings.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_progress.hpp"
#include "workspace/workspace_paths.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::jobs {
namespace {

// Borrows the parameters and the workspace, and `send` refers to the caller's progress object, so
// a Run must not outlive the task function that builds it.
struct Run {
  const WorkspaceIndexTaskParameters& params;
  const workspace::WorkspaceRecord& workspace;
  std::filesystem::path workspace_database;
  media::IndexingRunSettings settings;
  media::IndexProgressSend send;
};

// `folder` only tells whether to narrow the scan; the path itself is built again from the
// canonical root and `relative_path`, which must therefore be set whenever `folder` is.
Result<media::BatchIndexResult> run_batch(const Run& run, const std::optional<std::filesystem::path>& folder) {
  auto root = indexing::canonical_workspace_root(run.workspace.local_path);
  if (!root) return failure(std::move(root.error()));
  std::filesystem::path scan = *root;
  if (folder) {
    const auto joined = indexing::join_interface_path(*root, *run.params.relative_path);
    std::error_code ec;
    // Resolves links before the containment check. A link "clips" in /work that points to /archive
    // becomes /archive and is refused, though its written path lies inside the workspace.
    scan = std::filesystem::canonical(joined, ec);
    if (ec) {
      return failure(i18n::tr("rust.index.error.resolve_media_file_failed",
                              {{"path", indexing::display_path(joined)}, {"error", ec.message()}}));
    }
    if (!workspace::is_inside_root(*root, scan))
      return failure(
          i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", indexing::display_path(scan)}}));
    // Looked at again because the folder may have changed since run_mode saw it. A lookup error
    // also reads as false and gets the same text.
    if (!std::filesystem::is_directory(scan, ec))
      return failure(
          i18n::tr("rust.index.error.workspace_path_not_directory", {{"path", indexing::display_path(scan)}}));
  }
  return indexing::index_workspace_media_batch(
      {run.workspace, *root, scan, run.workspace_database, run.settings, run.send});
}

// Whether anything is at the path; a path that cannot be looked at counts as there, so the index
// says why.
bool still_there(const std::filesystem::path& path) {
  std::error_code ec;
  // Doesn't follow links, so a link whose target is gone still counts as there.
  const auto status = std::filesystem::symlink_status(path, ec);
  return ec ? ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory
            : std::filesystem::exists(status);
}

// A one-file lightweight run either prepared its file or failed with the file's text. The watcher
// queues one for every video renamed in the folder: a file that kept its full index through the
// rename is left as it is, an empty run. So is a file that was removed or renamed away before the
// run reached it, or while it ran: nothing of the user's failed, the file is simply gone.
Result<media::BatchIndexResult> run_lightweight(const Run& run) {
  auto root = indexing::canonical_workspace_root(run.workspace.local_path);
  if (!root) return failure(std::move(root.error()));
  const auto file = indexing::join_interface_path(run.workspace.local_path, *run.params.relative_path);
  // The result for "nothing to do": a success that carries only the workspace id.
  media::BatchIndexResult untouched;
  untouched.workspace_id = run.workspace.id;
  if (!still_there(file)) return untouched;
  auto current =
      indexing::has_current_full_index(run.workspace, *root, run.workspace_database, *run.params.relative_path);
  // The file may vanish between the first look and the index check, so a failure counts only while
  // the file is still there.
  if (!current && !still_there(file)) return untouched;
  if (!current) return failure(std::move(current.error()));
  if (*current) return untouched;
  auto result = indexing::build_workspace_index(run.workspace, {file}, run.send);
  // Only one file was given, so the first failure is that file's. The batch result reports it
  // inside a success, and it's turned into a failure here.
  if (result && !result->failures.empty()) {
    if (!still_there(file)) return untouched;
    return failure(std::move(result->failures.front().message));
  }
  return result;
}

// Lightweight is decided first, before the target is inspected, so a file that has vanished ends
// as an empty run and not as an inspection failure.
Result<media::BatchIndexResult> run_mode(const Run& run) {
  const auto& relative = run.params.relative_path;
  if (run.params.lightweight) return run_lightweight(run);
  if (!relative) return run_batch(run, std::nullopt);
  const auto target = indexing::join_interface_path(run.workspace.local_path, *relative);
  std::error_code ec;
  const auto status = std::filesystem::status(target, ec);
  if (ec) {
    return failure("Failed to inspect workspace index target " + indexing::display_path(target) + ": " + ec.message());
  }
  // A path to a folder becomes a batch limited to it; whatever else the target is goes to the
  // single-file index.
  if (std::filesystem::is_directory(status)) return run_batch(run, target);
  return indexing::index_workspace_file({run.workspace, run.workspace_database, run.settings, *relative, run.send});
}

}  // namespace

// Failures before the run starts are returned without an event from here; only a failure of the
// run itself sends the failed event. Results of sending are dropped, so a lost announcement
// doesn't change the outcome.
Result<tasks::TaskOutcome> run_workspace_index_task(const tasks::TaskExecutionContext& context,
                                                    records::EventSink& sink, const settings::AppPaths& app) {
  const auto& execution = context.execution;
  auto params = begin_task<WorkspaceIndexTaskParameters, CataloguedParameterTexts>(context);
  if (!params) return failure(std::move(params.error()));
  auto loaded = indexing::load_index_workspace(params->workspace_id);
  if (!loaded) return failure(std::move(loaded.error()));
  // These names refer into `loaded`, which has to stay alive as long as `run`.
  auto& [workspace, main] = *loaded;
  media::local_model_directory(app);
  const auto settings = media::read_indexing_run_settings(app);
  // run_lightweight reads the path without checking it and relies on this refusal.
  if (params->lightweight && !params->relative_path)
    return failure(i18n::lookup_message("rust.index.error.lightweight_file_path_required"));

  tasks::IndexTaskProgress progress(context, sink);
  const Run run{*params, workspace, main, settings,
                [&progress](const events::WorkspaceIndexProgressEvent& e) { return progress.forward(e); }};
  auto result = run_mode(run);
  // Closed on success and failure alike, ahead of the event that ends the task.
  progress.close();

  const std::string task_id = std::to_string(execution.id);
  if (!result) {
    (void)sink.emit_json_text(events::task_execution_failed.name,
                              records::write_text(events::TaskExecutionFailedEvent{task_id, result.error()}));
    return failure(std::move(result.error()));
  }
  (void)sink.emit_json_text(events::task_execution_completed.name,
                            records::write_text(events::TaskExecutionCompletedEvent{
                                task_id, std::string(WORKSPACE_INDEX_TASK_TYPE), params->workspace_id, std::nullopt,
                                params->relative_path, std::nullopt}));
  nlohmann::json out{
      {"failedCount", result->failed_count},
      {"indexedCount", result->indexed_count},
      {"relativePath", params->relative_path ? nlohmann::json(*params->relative_path) : nlohmann::json()},
      {"workspaceId", params->workspace_id}};
  // The run completes with the files it could index; its row says what it could not.
  if (!result->failures.empty()) {
    // Names only the first failed file beside the total: three failures give a count of 3 with the
    // first one's path and text.
    const auto& first = result->failures.front();
    out["note"] = i18n::tr(
        "rust.index.note.files_failed",
        {{"count", std::to_string(result->failures.size())}, {"path", first.file_path}, {"error", first.message}});
  }
  return tasks::TaskOutcome{1.0, json::dump(out)};
}

// The handler keeps its own share of the sink, so the sink lives as long as the handler. The paths
// are read from the environment at each run.
void register_workspace_index_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink) {
  // Only an abort reaches a running index: its pause flag is looked at before the start alone.
  queue.register_task_handler(
      std::string(WORKSPACE_INDEX_TASK_TYPE),
      [sink](const tasks::TaskExecutionContext& context) {
        return run_workspace_index_task(context, *sink, settings::AppPaths::from_environment());
      },
      tasks::Pausable::No);
}

}  // namespace tamrix::jobs
