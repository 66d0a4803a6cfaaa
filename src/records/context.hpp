// What the task queue hands to the handler of a running execution, and the blank-text helper that
// handlers apply to optional setting texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tamrix::records {

// Gives the text back unchanged when it holds anything but white space (Unicode White_Space);
// nothing when it is absent, empty or blank, so that a blank entry behaves as no entry.
std::optional<std::string> non_blank_text(std::optional<std::string> text);

// Every column of a task_executions row as loaded when the execution started.
struct TaskExecutionRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> project_space_id;
  std::optional<std::int64_t> media_file_id;
  std::string task_type;
  std::string status;
  std::optional<std::string> engine_name;
  std::optional<std::string> parameters_json;
  std::optional<std::string> result_json;
  std::optional<std::string> error_message;
  std::optional<double> progress;
  std::optional<std::int64_t> queued_at;     // Unix seconds
  std::optional<std::int64_t> started_at;    // Unix seconds
  std::optional<std::int64_t> completed_at;  // Unix seconds
  std::int64_t created_at = 0;               // Unix seconds
  std::int64_t updated_at = 0;               // Unix seconds
  bool operator==(const TaskExecutionRow&) const = default;
};

// A running execution's view of the queue. Copying deep-copies the row and shares the pool and both
// flags, so a pause or abort raised through one copy is seen through every other; progress reports
// each take a copy. `Pool` is the application database's connection pool type of the task queue.
template <class Pool>
struct TaskExecutionContext {
  TaskExecutionRow execution;
  std::shared_ptr<Pool> pool;
  std::shared_ptr<std::atomic<bool>> pause_requested = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> abort_requested = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tamrix::records
