// The executor of "ai_duplicate_detection": the text of a media file's newest transcript that is
// not yet marked deleted goes to the AI duplicate detection (ai/duplicate_detection.hpp) in refine
// mode, and the repeated passages that come back are marked deleted in the transcript.
//
// Each segment is cut into the runs of text outside its deleted ranges; every run is one input
// segment of the detection, so the ranges that come back (UTF-16 code units of a run) are shifted
// by the run's start to become marks of its segment. Running the task again asks only about text
// not yet deleted, and marking a range twice changes nothing, so a re-run after a crash is safe.
// The supplier comes from the user's action settings; the login token is used only for the relay.
//
// The pause and abort flags are looked at only before the detection starts: a running detection is
// never paused, so the executor is registered as not pausable and the queue refuses a pause of a
// running one instead of accepting one it would not honour; an abort makes the row "aborted" when
// the run returns.
//
// Runs on the task's own thread; keeps no state.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

Result<tasks::TaskOutcome> execute_ai_duplicate_detection(const tasks::TaskExecutionContext& context,
                                                          records::EventSink& sink, const settings::AppPaths& app);

void register_ai_duplicate_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
