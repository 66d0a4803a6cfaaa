// The task-queue step of application set-up: the queue on the application database, the handler
// of every task type that this build can run, recovery of the executions the previous process
// left waiting or running, and the queue published as AppTaskQueueState.
#pragma once

#include <memory>

#include "platform/shell/app.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

// Each executor registers here as it is built; a task type without one fails its executions with
// the catalogue's "no task handler" text instead of waiting for ever. The executors' events go to
// `events`, which outlives them (the start-up's handle over the shell application).
void register_task_handlers(tasks::TaskQueue& queue, const std::shared_ptr<records::EventSink>& events);

// Failures are logged and returned unchanged; start-up then ends.
Status init_app_task_queue(shell::App& app, const std::shared_ptr<records::EventSink>& events,
                           tasks::TaskQueueConfig config = {});

}  // namespace tamrix::jobs
