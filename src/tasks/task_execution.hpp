// The task-row record: one execution of the persistent task queue as the task list shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/fields.hpp"

namespace tamrix::tasks {

// `id` is the execution's 64-bit row id written in decimal, so the interface never rounds it.
struct TaskExecutionListItem {
  std::string id;
  std::optional<std::int32_t> project_space_id;
  std::string task_type;
  std::string status;
  std::optional<std::string> engine_name;
  std::optional<std::string> parameters_json;
  std::optional<std::string> result_json;
  std::optional<std::string> error_message;
  std::optional<double> progress;
  std::optional<std::int32_t> queued_at;
  std::optional<std::int32_t> started_at;
  std::optional<std::int32_t> completed_at;
  std::int32_t created_at = 0;
  std::int32_t updated_at = 0;
  bool operator==(const TaskExecutionListItem&) const = default;
};

}  // namespace tamrix::tasks

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::tasks::TaskExecutionListItem> {
  static constexpr std::string_view name = "TaskExecutionListItem";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/tasks/task_execution.hpp");
  static constexpr auto list = std::tuple{
      field("id", &tasks::TaskExecutionListItem::id),
      field("projectSpaceId", &tasks::TaskExecutionListItem::project_space_id),
      field("taskType", &tasks::TaskExecutionListItem::task_type),
      field("status", &tasks::TaskExecutionListItem::status),
      field("engineName", &tasks::TaskExecutionListItem::engine_name),
      field("parametersJson", &tasks::TaskExecutionListItem::parameters_json),
      field("resultJson", &tasks::TaskExecutionListItem::result_json),
      field("errorMessage", &tasks::TaskExecutionListItem::error_message),
      field("progress", &tasks::TaskExecutionListItem::progress),
      field("queuedAt", &tasks::TaskExecutionListItem::queued_at),
      field("startedAt", &tasks::TaskExecutionListItem::started_at),
      field("completedAt", &tasks::TaskExecutionListItem::completed_at),
      field("createdAt", &tasks::TaskExecutionListItem::created_at),
      field("updatedAt", &tasks::TaskExecutionListItem::updated_at),
  };
};
