// One row of task_executions and the vocabulary of its life: its status (tasks/task_status.hpp),
// the words a run ends with when it was stopped, and the lane a task type runs in.
//
// Every long job of the program is such a row in the application database. The row is the only
// truth about a job: the queue's in-memory lists are rebuilt from it at every start, so a job
// that was waiting or running when the process ended is found again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tasks/task_status.hpp"

namespace tamrix::tasks {

// The failure texts a handler (or a progress reporter inside it) ends a stopped run with. They are
// words only: the queue writes "paused" or "aborted" from the flag it raised, so a stop that comes
// back inside a longer text, or as a step's own error, still ends the run as asked.
inline constexpr std::string_view TASK_PAUSED_MARKER = "__task_execution_paused__";
inline constexpr std::string_view TASK_ABORTED_MARKER = "__task_execution_aborted__";

// Every column of a task_executions row, in table order. Times are whole Unix seconds.
struct TaskExecution {
  std::int64_t id = 0;
  std::optional<std::int64_t> project_space_id;
  std::optional<std::int64_t> media_file_id;
  std::string task_type;
  TaskStatus status = TaskStatus::Pending;
  std::optional<std::string> engine_name;
  std::optional<std::string> parameters_json;
  std::optional<std::string> result_json;
  std::optional<std::string> error_message;
  std::optional<double> progress;  // 0..1
  std::optional<std::int64_t> queued_at;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const TaskExecution&) const = default;
};

// What an enqueue command supplies; the queue adds the status and the times.
struct NewTaskExecution {
  std::optional<std::int64_t> project_space_id;
  std::optional<std::int64_t> media_file_id;
  std::string task_type;
  std::optional<std::string> engine_name;
  std::optional<std::string> parameters_json;
};

// The two lanes: local-model jobs (indexing, local transcription, speaker recognition, shot
// understanding) load large models and run one at a time; every other type shares the general lane.
enum class TaskLane { LocalModel, General };
TaskLane task_lane(std::string_view task_type);

}  // namespace tamrix::tasks
