// The executor of "shot_visual_understanding": describes every shot of one indexed video with the
// vision-language model and stores each result as it arrives (analysis/shot_understanding_run.hpp).
//
// The pause flag is looked at once, before the run starts, so a running execution is registered as
// not pausable; the abort flag stops the run's worker before the model loads and around every shot,
// and the execution then ends with the abort marker. Re-running is safe: each shot's results are upserted.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

Result<tasks::TaskOutcome> run_shot_visual_understanding_task(const tasks::TaskExecutionContext& context,
                                                              records::EventSink& sink);

void register_shot_visual_understanding_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
