// The executors of the three export task types. "transcript_selection_export" and
// "clip_composition" share one, which runs the media export job of the stored ExportMediaRequest;
// "clip_multiple_export" runs the shot export job of the stored ExportShotsRequest.
//
// Progress goes out as task progress (percent / 100, announced and written to the row); once the
// execution's abort flag is raised the next report ends the job with the abort marker, and ffmpeg
// is stopped. A pause is looked at only before a media export starts: a running render is never
// paused, so both executors are registered as not pausable and the queue refuses a pause of a
// running export instead of accepting one it would not honour.
//
// Outcomes: result JSON with sorted keys ({format, mediaFilePath, outputFilePath, workspaceId} or
// {mediaFilePath, outputFilePath s, workspaceId}) and "task-execution-completed"; a failed media
// export also sends "task-execution-failed", a failed shot export sends nothing. Re-running an
// execution writes its outputs again from scratch (temporary file, then one rename).
//
// Each run happens on the task's own thread; the executors keep no state.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

Result<tasks::TaskOutcome> execute_media_export_task(const tasks::TaskExecutionContext& context,
                                                     records::EventSink& sink);
Result<tasks::TaskOutcome> execute_clip_multiple_export(const tasks::TaskExecutionContext& context,
                                                        records::EventSink& sink);

// Registers the three types; `sink` is kept for as long as the queue runs them.
void register_export_executors(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
