// The store of task_executions: every statement the program runs on that table.
//
// Each write is one statement with bound values and an explicit `updated_at`. The writes that
// move a row between statuses are conditional on the status they start from, so two parties that
// race for one row (a pause arriving while the dispatcher starts the job, a run ending after its
// row was deleted) never both win: the loser changes nothing and learns so from the result.
// A write that matches no row is not a failure.
//
// Thread-safety: functions of a connection; use a connection from one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "support/result.hpp"
#include "tasks/task_execution.hpp"

namespace tamrix::tasks {

// "Failed to load task execution {id}: {error}" on failure (a column of the wrong type included).
Result<std::optional<TaskExecution>> load_task_execution(db::Connection& conn, std::int64_t id);
// Every row, newest change first (updated_at, then id, descending); "Failed to load task executions: {error}".
Result<std::vector<TaskExecution>> load_task_executions(db::Connection& conn);

// A pending row with progress 0 and queued, created and updated times `now`; the new id.
Result<std::int64_t> insert_task_execution(db::Connection& conn, const NewTaskExecution& row, std::int64_t now);

// Status writes, each one move of tasks/task_status.hpp from the status it names, conditional on the
// row still having that status. Each returns whether the row was changed; a move the table lacks is
// refused with its text and writes nothing.
// pending -> running (earlier progress kept, started now, completion and error cleared).
Result<bool> mark_task_running(db::Connection& conn, std::int64_t id, std::int64_t now);
// running -> completed with the outcome.
Result<bool> mark_task_completed(db::Connection& conn, std::int64_t id, const std::optional<std::string>& result_json,
                                 double progress, std::int64_t now);
// `from` -> failed with the message (a run fails from running, a job that never started from pending).
Result<bool> mark_task_failed(db::Connection& conn, std::int64_t id, std::string_view message, TaskStatus from,
                              std::int64_t now);
// `from` (pending or running) -> paused; started_at and progress stay.
Result<bool> mark_task_paused(db::Connection& conn, std::int64_t id, TaskStatus from, std::int64_t now);
// `from` (pending, paused or running) -> aborted.
Result<bool> mark_task_aborted(db::Connection& conn, std::int64_t id, TaskStatus from, std::int64_t now);
// paused -> pending, queued again now; progress stays.
Result<bool> mark_task_pending_again(db::Connection& conn, std::int64_t id, std::int64_t now);
// Progress of a running row, clamped to 0..1; a finished row is never moved back.
Result<bool> update_task_progress(db::Connection& conn, std::int64_t id, double progress, std::int64_t now);
// Removes the row whatever its status; whether one was removed.
Result<bool> delete_task_execution(db::Connection& conn, std::int64_t id);

// Start-up recovery: running rows left by the previous process become pending again.
Status recover_running_task_executions(db::Connection& conn, std::int64_t now);
// Ids of pending rows in the order they were queued (queued_at, else created_at, then id).
Result<std::vector<std::int64_t>> pending_task_execution_ids(db::Connection& conn);

// Rows whose parameters text may hold a credential, and the write that replaces that text.
Result<std::vector<std::pair<std::int64_t, std::string>>> task_parameters_with_auth_token(db::Connection& conn);
Status replace_task_parameters(db::Connection& conn, std::int64_t id, std::string_view parameters_json);

// The status column: a text the table does not name is refused like a value of the wrong type
// ("task_executions.status is not a task status: {text}").
Status read_column(const db::Statement& row, int index, const db::ColumnLabel& label, TaskStatus& out);

}  // namespace tamrix::tasks

template <>
struct tamrix::records::Fields<tamrix::tasks::TaskExecution> {
  using T = tamrix::tasks::TaskExecution;
  static constexpr std::string_view name = "TaskExecution";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("project_space_id", &T::project_space_id),
      field("media_file_id", &T::media_file_id),
      field("task_type", &T::task_type),
      field("status", &T::status),
      field("engine_name", &T::engine_name),
      field("parameters_json", &T::parameters_json),
      field("result_json", &T::result_json),
      field("error_message", &T::error_message),
      field("progress", &T::progress),
      field("queued_at", &T::queued_at),
      field("started_at", &T::started_at),
      field("completed_at", &T::completed_at),
      field("created_at", &T::created_at),
      field("updated_at", &T::updated_at),
  };
};

template <>
struct tamrix::db::Rows<tamrix::tasks::TaskExecution> {
  static constexpr std::string_view table = "task_executions";
};

template <>
struct tamrix::records::Fields<tamrix::tasks::NewTaskExecution> {
  using T = tamrix::tasks::NewTaskExecution;
  static constexpr std::string_view name = "NewTaskExecution";
  static constexpr auto list = std::tuple{
      field("project_space_id", &T::project_space_id),
      field("media_file_id", &T::media_file_id),
      field("task_type", &T::task_type),
      field("engine_name", &T::engine_name),
      field("parameters_json", &T::parameters_json),
  };
};

// A new row is the request plus the status and times the queue writes beside it.
template <>
struct tamrix::db::Rows<tamrix::tasks::NewTaskExecution> {
  static constexpr std::string_view table = "task_executions";
};
