/*
 * Serves the task commands by passing them to the queue. The control commands differ only in the
 * queue member function they give to one shared helper, while the list command converts the
 * queue's rows for the interface. The queue pointer in the state must be set before any of them
 * runs.
 */
#include "tasks/task_commands.hpp"

#include "workspace/workspace_store.hpp"

namespace tamrix::tasks {
namespace {

// Operation is a pointer to a TaskQueue member function taking the numeric id. An id that does not
// parse returns its error before the queue is touched.
template <class Operation>
Status with_task_id(AppTaskQueueState& state, const std::string& task_id, Operation operation) {
  auto id = workspace::parse_task_id(task_id);
  if (!id) return failure(id.error());
  return ((*state.queue).*operation)(*id);
}

}  // namespace

Result<std::vector<TaskExecutionListItem>> list_task_executions(AppTaskQueueState& state) {
  auto rows = state.queue->list_executions();
  if (!rows) return failure(rows.error());
  std::vector<TaskExecutionListItem> items;
  items.reserve(rows->size());
  for (const auto& row : *rows) {
    items.push_back(from_task_execution(row));
    // from_task_execution leaves pausable at its default of true, so the queue's answer replaces
    // it.
    items.back().pausable = state.queue->can_pause_running(row.task_type);
  }
  return items;
}

Status pause_task_execution(AppTaskQueueState& state, const std::string& task_id) {
  return with_task_id(state, task_id, &TaskQueue::pause_execution);
}
Status resume_task_execution(AppTaskQueueState& state, const std::string& task_id) {
  return with_task_id(state, task_id, &TaskQueue::resume_execution);
}
Status abort_task_execution(AppTaskQueueState& state, const std::string& task_id) {
  return with_task_id(state, task_id, &TaskQueue::abort_execution);
}
Status delete_task_execution(AppTaskQueueState& state, const std::string& task_id) {
  return with_task_id(state, task_id, &TaskQueue::delete_execution);
}

}  // namespace tamrix::tasks
