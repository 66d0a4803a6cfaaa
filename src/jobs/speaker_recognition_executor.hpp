// The executor of "speaker_recognition": runs speaker recognition again over the stored transcript of
// one media file, without transcribing it anew, and stores the labelled transcript.
//
// Speaker recognition's own percent is the task's progress (0..100 becomes 0..1), announced and
// written to the row; nothing is reported once the abort flag is raised. A watcher looks at the
// execution's pause and abort flags every 100 ms and raises the run's stop flag, which recognition
// honours at its next checkpoint with "Task paused"; a failure becomes the abort marker when the
// abort flag is raised, else the pause marker when the pause flag is. A run that completes is completed even when an
// abort arrived after recognition finished.
//
// Re-running is safe: a run replaces the transcript's segments as a whole. Each run happens on the
// task's own thread (the watcher on one more); the executor keeps no state.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::settings {
class AppPaths;
}

namespace tamrix::jobs {

Result<tasks::TaskOutcome> run_speaker_recognition_task(const tasks::TaskExecutionContext& context,
                                                        records::EventSink& sink, const settings::AppPaths& app);

void register_speaker_recognition_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
