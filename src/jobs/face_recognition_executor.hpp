// The executor of "face_recognition": finds, embeds and clusters the faces of one indexed video and
// stores them in the workspace's face store.
//
// The work is the high-resolution face pass over the keyframes that scene vectorisation stored for the
// video, with the task's progress reporter as its sink (pause and abort are honoured at each of its
// reports), then the replacement of the video's faces. It needs the video indexed with its keyframes.
// Nothing runs while the user's indexing settings turn face analysis off: the run fails and says so.
// Preparation failures end the run without an event; a failure of the work is logged and announced
// with "task-execution-failed".
//
// Re-running is safe: the replacement swaps whatever an earlier run stored for the video, and speakers
// assigned to the old clusters pass to the new clusters that match them.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::settings {
class AppPaths;
}

namespace tamrix::jobs {

inline constexpr std::string_view FACE_RECOGNITION_TASK_TYPE = "face_recognition";

Result<tasks::TaskOutcome> run_face_recognition_task(const tasks::TaskExecutionContext& context,
                                                     records::EventSink& sink, const settings::AppPaths& app);

void register_face_recognition_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
