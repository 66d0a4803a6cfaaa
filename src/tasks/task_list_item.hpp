// TaskExecutionListItem: the interface's view of one task_executions row, as the task list shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/fields.hpp"
#include "tasks/task_execution.hpp"

namespace tamrix::tasks {

// `id` is the 64-bit row id in decimal, so the interface never rounds it. Times are 64-bit Unix
// seconds like the row's, so nothing wraps in 2038. The media file id is not shown, and a
// credential that an older version left in the parameters text is blanked. `pausable` is not in the
// row: it says whether the queue would take a pause of a running execution of the type, as the
// type was registered (TaskQueue::can_pause_running), so the task panel offers Pause only where the
// queue honours it.
struct TaskExecutionListItem {
  std::string id;
  std::optional<std::int32_t> project_space_id;
  std::string task_type;
  std::string status;
  std::optional<std::string> engine_name;
  std::optional<std::string> parameters_json;
  std::optional<std::string> result_json;
  std::optional<std::string> error_message;
  std::optional<double> progress;  // null when not finite
  std::optional<std::int64_t> queued_at;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool pausable = true;
  bool operator==(const TaskExecutionListItem&) const = default;
};

TaskExecutionListItem from_task_execution(const TaskExecution& row);

// The parameters text with every non-empty "authToken" member replaced by the empty text; any
// other text unchanged.
std::string without_auth_token(const std::string& parameters_json);

}  // namespace tamrix::tasks

template <>
struct tamrix::records::Fields<tamrix::tasks::TaskExecutionListItem> {
  using T = tamrix::tasks::TaskExecutionListItem;
  static constexpr std::string_view name = "TaskExecutionListItem";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/tasks/task_list_item.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("projectSpaceId", &T::project_space_id),
      field("taskType", &T::task_type),
      field("status", &T::status),
      field("engineName", &T::engine_name),
      field("parametersJson", &T::parameters_json),
      field("resultJson", &T::result_json),
      field("errorMessage", &T::error_message),
      field("progress", &T::progress),
      field("queuedAt", &T::queued_at),
      field("startedAt", &T::started_at),
      field("completedAt", &T::completed_at),
      field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at),
      field("pausable", &T::pausable),
  };
};
