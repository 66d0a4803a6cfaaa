// The executor of "ai_highlight_detection": the newest transcript of one video, with the emotions
// of its voice-activity ranges and its sound events, goes to the highlight analysis
// (jobs/highlight_analysis.hpp) with the user's own highlight rules, and the highlights that come
// back replace the video's AI highlight rows (source "auto" or "llm") in one transaction. Rows of
// any other source are never touched; a failed run leaves the previous rows in place.
//
// The supplier comes from the user's action settings; the login token stands in for a missing API
// key only on the maker's relay, never for another supplier.
//
// The pause and abort flags are looked at only before the analysis starts: a running analysis is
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

Result<tasks::TaskOutcome> execute_ai_highlight_detection(const tasks::TaskExecutionContext& context,
                                                          records::EventSink& sink, const settings::AppPaths& app);

void register_ai_highlight_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
