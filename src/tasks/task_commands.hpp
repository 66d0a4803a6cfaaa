// The bodies of the task control commands, and the managed state through which every task
// command reaches the queue.
//
// Each command reads the task id (decimal text, trimmed, optional sign), calls one queue
// operation and returns its failure text unchanged. None emits an event: the running execution
// tells the interface when it actually stops.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tasks/task_list_item.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::tasks {

// Registered by start-up once recovery has run; until then no command can reach the queue.
struct AppTaskQueueState {
  std::shared_ptr<TaskQueue> queue;
};

Result<std::vector<TaskExecutionListItem>> list_task_executions(AppTaskQueueState& state);
Status pause_task_execution(AppTaskQueueState& state, const std::string& task_id);
Status resume_task_execution(AppTaskQueueState& state, const std::string& task_id);
Status abort_task_execution(AppTaskQueueState& state, const std::string& task_id);
Status delete_task_execution(AppTaskQueueState& state, const std::string& task_id);

}  // namespace tamrix::tasks
