/*
 * Turns statuses and moves into text and status texts back into values, with one list serving both
 * directions, and checks a move against the transition table before naming its target.
 */
#include "tasks/task_status.hpp"

#include <cstdlib>

namespace tamrix::tasks {
namespace {

std::string_view participle(TaskMove move) {
  switch (move) {
    case TaskMove::Start: return "started";
    case TaskMove::Complete: return "completed";
    case TaskMove::Fail: return "failed";
    case TaskMove::Pause: return "paused";
    case TaskMove::Abort: return "aborted";
    case TaskMove::Resume: return "resumed";
    case TaskMove::Recover: return "recovered";
  }
  // Reached only by a value outside the enum, since the switch returns for each enumerator.
  std::abort();
}

}  // namespace

std::string_view task_status_name(TaskStatus status) {
  for (const auto& [value, name] : records::EnumNames<TaskStatus>::values)
    if (value == status) return name;
  std::abort();
}

std::optional<TaskStatus> task_status_named(std::string_view name) {
  for (const auto& [value, text] : records::EnumNames<TaskStatus>::values)
    if (text == name) return value;
  return std::nullopt;
}

Result<TaskStatus> move_task_status(std::int64_t id, TaskStatus from, TaskMove move) {
  // Example: id 7, Completed and Pause give "Task execution 7 cannot be paused from completed".
  if (auto to = status_after(from, move)) return *to;
  return failure("Task execution " + std::to_string(id) + " cannot be " + std::string(participle(move)) + " from " +
                 std::string(task_status_name(from)));
}

}  // namespace tamrix::tasks
