// The executor of "workspace_index": indexes the media of one workspace in one of four modes chosen
// by the task's parameters — the whole workspace, one folder of it, one file through the full
// pipeline, or one file lightweight (what the directory watcher queues for a new video).
//
//   lightweight  relativePath                  mode
//   true         present                       that file, lightweight
//   true         absent                        failure: a file path is required
//   false        absent                        the whole workspace, as a batch
//   false        names a folder (links followed)  that folder, as a batch
//   false        names anything else            that file, through the full pipeline
//
// Every index progress payload is announced as the task's progress and passed on as
// "workspace-index-progress"; an abort is honoured at the next payload, a pause only before the run
// starts. A batch in which some files failed still completes (the counts say so, and the result's
// "note" names the first failed file with its text, for the task's row); a one-file run whose file
// failed — the watcher's lightweight file included — fails with that file's text; a
// lightweight file that is gone (removed or renamed away before or while it ran) is an empty run.
// Failures before the work starts emit no event; afterwards the run ends with exactly one of
// "task-execution-completed" and "task-execution-failed", once every progress write is done.
//
// Re-running is safe: batches skip what is already indexed, and every write replaces.
#pragma once

#include <memory>
#include <string_view>

#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::settings {
class AppPaths;
}

namespace tamrix::jobs {

inline constexpr std::string_view WORKSPACE_INDEX_TASK_TYPE = "workspace_index";

Result<tasks::TaskOutcome> run_workspace_index_task(const tasks::TaskExecutionContext& context,
                                                    records::EventSink& sink, const settings::AppPaths& app);

void register_workspace_index_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
