// The executor of "ai_correction": the newest transcript of a media file goes to the chosen LLM
// supplier in batches (ai/correction_batches.hpp), the accepted fixes become a review, and the
// review waits in its pending file (ai/correction_store.hpp) until the user applies or dismisses
// it. Nothing in the transcript changes here.
//
// The supplier is the one the task names: the maker's relay (its address from the public API
// base, the login token as its key, the run accounted with the service), or a supplier the user
// configured (its address and models from the settings, its key from the sensitive store; it never
// sees the login token). The token waits in the sensitive store under the execution's own entry,
// which is removed when the execution ends.
//
// An abort, while the batches run or after them, ends the execution as aborted. A re-run after a
// crash asks again and replaces the pending file of the same id, so it is safe.
//
// Runs on the task's own thread; keeps no state.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

Result<tasks::TaskOutcome> execute_ai_correction(const tasks::TaskExecutionContext& context, records::EventSink& sink,
                                                 const settings::AppPaths& app);

void register_ai_correction_handler(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
