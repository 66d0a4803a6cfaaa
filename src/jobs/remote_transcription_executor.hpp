// The executor of "remote_transcription": runs the remote transcription task (remote service, then
// speaker recognition when asked, then subtitle vectors) for one media file of a workspace.
//
// The login token is never in the row: an empty "authToken" is read from the sensitive store when
// the run starts (a row written by an older version may still carry one, which is used as it is).
// Progress is the task's highest percent so far, capped at 95 until completion writes 100. A watcher
// looks at the execution's pause and abort flags every 100 ms; once either is raised the run's stop
// flag drops whatever the flow is doing (ffmpeg is killed, the exchange in flight cancelled) and the
// run ends with the abort marker when abort was asked, else the pause marker. Whatever the flow
// stored before stays stored; a resumed run starts the flow again.
//
// Thread-safety: each run happens on the task's own thread (the watcher and the progress forwarder
// on one more each); the executor keeps no state.
#pragma once

#include <memory>

#include "records/event_sink.hpp"
#include "remote/remote_service.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::settings {
class AppPaths;
}

namespace tamrix::jobs {

inline constexpr std::uint32_t REMOTE_PROGRESS_CAP = 95;

Result<tasks::TaskOutcome> run_remote_transcription_handler(const tasks::TaskExecutionContext& context,
                                                            records::EventSink& sink, const settings::AppPaths& app,
                                                            const remote::RemoteServiceLimits& limits = {});

void register_remote_transcription_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink);

}  // namespace tamrix::jobs
