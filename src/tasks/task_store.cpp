/*
 * Reads and writes the task_executions rows through SQLite. The status writes for a single row
 * meet in write_move, which asks the transition table for the target and then updates the row only
 * if it still has the expected status. From there a write passes through execute_write to
 * write_bound, which opens an immediate transaction or joins the one already open. A false result
 * means that no row matched, while an error means a refused move or a failed statement.
 */
#include "tasks/task_store.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "db/row_mapping.hpp"
#include "settings/config_store.hpp"

namespace tamrix::tasks {
namespace {

// `tail` brings its own leading space: id 7, tail " progress" and error "disk full" give "Failed
// to update task 7 progress: disk full".
std::string task_text(std::string_view head, std::int64_t id, std::string_view tail, std::string_view error) {
  std::string out(head);
  out.append(std::to_string(id)).append(tail).append(": ").append(error);
  return out;
}

// One write statement in a transaction that takes the write lock first. A bare UPDATE would take
// a read lock and then ask for the write lock; two connections doing so at once make SQLite
// refuse one of them at once ("database is locked") instead of letting it wait.
// `bind` binds the statement's parameters; returns the changed row count.
template <class Bind>
Result<std::int64_t> write_bound(db::Connection& conn, std::string_view sql, Bind&& bind) {
  const auto run = [&]() -> Result<std::int64_t> {
    auto st = conn.prepare(sql);
    if (!st) return failure(std::move(st.error()));
    bind(*st);
    if (auto ran = st->run(); !ran) return failure(std::move(ran.error()));
    return conn.changes();
  };
  // SQLite has no nested BEGIN, so inside a caller's transaction the statement joins it, and the
  // caller decides on the commit.
  if (conn.in_transaction()) return run();
  auto tx = conn.transaction(db::TransactionMode::Immediate);
  if (!tx) return failure(tx.error());
  auto changed = run();
  if (!changed) return changed;
  if (auto st = tx->commit(); !st) return failure(st.error());
  return changed;
}

// The values fill the placeholders from left to right, so their order must match the SQL.
template <class... T>
Result<std::int64_t> execute_write(db::Connection& conn, std::string_view sql, const T&... values) {
  return write_bound(conn, sql, [&](db::Statement& st) { st.bind_all(values...); });
}

// Makes one move of the status table on one row: `assignments` are the columns the move sets
// besides the status, their values bound in order. True when it changed the row.
template <class... T>
Result<bool> write_move(db::Connection& conn, std::int64_t id, TaskStatus from, TaskMove move,
                        std::string_view assignments, const T&... values) {
  auto to = move_task_status(id, from, move);
  if (!to) return failure(std::move(to.error()));
  // `assignments` follows a comma and so must not be empty; its placeholders stand between the new
  // status and the id, the order in which the values are bound below.
  const std::string sql =
      "UPDATE task_executions SET status = ?, " + std::string(assignments) + " WHERE id = ? AND status = ?";
  auto changed = execute_write(conn, sql, task_status_name(*to), values..., id, task_status_name(from));
  if (!changed)
    return failure(
        task_text("Failed to mark task ", id, std::string(" as ").append(task_status_name(*to)), changed.error()));
  // SQLite counts matched rows even if their values stay the same, so pausing a paused row gives
  // true. Zero means the row is gone or has left `from`.
  return *changed > 0;
}

}  // namespace

TaskLane task_lane(std::string_view task_type) {
  // Whatever type the settings do not call general lands in the local model lane.
  return settings::is_general_lane_task_type(task_type) ? TaskLane::General : TaskLane::LocalModel;
}

Result<std::optional<TaskExecution>> load_task_execution(db::Connection& conn, std::int64_t id) {
  auto fail = [id](const std::string& e) { return failure(task_text("Failed to load task execution ", id, "", e)); };
  auto st = conn.prepare("SELECT " + db::select_list<TaskExecution>() + " FROM task_executions WHERE id = ? LIMIT 1");
  if (!st) return fail(st.error());
  st->bind(1, id);
  auto more = st->step();
  if (!more) return fail(more.error());
  // A missing row is a success with an empty optional, not an error.
  if (!*more) return std::optional<TaskExecution>{};
  auto row = db::read_row<TaskExecution>(*st);
  if (!row) return fail(row.error());
  return std::optional<TaskExecution>(std::move(*row));
}

Result<std::vector<TaskExecution>> load_task_executions(db::Connection& conn) {
  auto fail = [](const std::string& e) { return failure("Failed to load task executions: " + e); };
  auto st = conn.prepare("SELECT " + db::select_list<TaskExecution>() +
                         " FROM task_executions ORDER BY updated_at DESC, id DESC");
  if (!st) return fail(st.error());
  auto rows = db::read_rows<TaskExecution>(*st);
  if (!rows) return fail(rows.error());
  return std::move(*rows);
}

Result<std::int64_t> insert_task_execution(db::Connection& conn, const NewTaskExecution& row, std::int64_t now) {
  static const std::string insert =
      db::insert_sql<NewTaskExecution>({"status", "progress", "queued_at", "created_at", "updated_at"});
  auto inserted = write_bound(conn, insert, [&](db::Statement& st) {
    // These five values take parameters 1 to 5 in the order of the columns named in the SQL above,
    // and the request's fields start at 6. Adding a column to that list moves the start by one.
    st.bind_all(task_status_name(TaskStatus::Pending), 0.0, now, now, now);
    db::bind_row(st, row, 6);
  });
  if (!inserted) return failure("Failed to insert task execution: " + inserted.error());
  return conn.last_insert_rowid();
}

// COALESCE keeps the progress of a task that was paused: 0.4 stays 0.4, and NULL becomes 0. If a
// pause reached the row first, it is no longer pending and the result is false.
Result<bool> mark_task_running(db::Connection& conn, std::int64_t id, std::int64_t now) {
  return write_move(conn, id, TaskStatus::Pending, TaskMove::Start,
                    "progress = COALESCE(progress, 0), started_at = ?, completed_at = NULL, error_message = NULL, "
                    "updated_at = ?",
                    now, now);
}

// The start status is fixed to running, so a result that arrives after a pause, abort or delete is
// not stored, and the caller gets false.
Result<bool> mark_task_completed(db::Connection& conn, std::int64_t id, const std::optional<std::string>& result_json,
                                 double progress, std::int64_t now) {
  return write_move(conn, id, TaskStatus::Running, TaskMove::Complete,
                    "result_json = ?, error_message = NULL, progress = ?, completed_at = ?, updated_at = ?",
                    result_json, std::clamp(progress, 0.0, 1.0), now, now);
}

// `from` must allow a failure, which pending and running do. With Paused, id 7 gives the refusal
// "Task execution 7 cannot be failed from paused".
Result<bool> mark_task_failed(db::Connection& conn, std::int64_t id, std::string_view message, TaskStatus from,
                              std::int64_t now) {
  return write_move(conn, id, from, TaskMove::Fail, "error_message = ?, completed_at = ?, updated_at = ?", message, now,
                    now);
}

Result<bool> mark_task_paused(db::Connection& conn, std::int64_t id, TaskStatus from, std::int64_t now) {
  return write_move(conn, id, from, TaskMove::Pause, "completed_at = NULL, updated_at = ?", now);
}

// Aborting an aborted row is a valid move and sets completed_at to the new time.
Result<bool> mark_task_aborted(db::Connection& conn, std::int64_t id, TaskStatus from, std::int64_t now) {
  return write_move(conn, id, from, TaskMove::Abort, "error_message = NULL, completed_at = ?, updated_at = ?", now,
                    now);
}

// The new queued_at puts the task behind those already waiting in pending_task_execution_ids,
// while its progress is left for mark_task_running to keep.
Result<bool> mark_task_pending_again(db::Connection& conn, std::int64_t id, std::int64_t now) {
  return write_move(conn, id, TaskStatus::Paused, TaskMove::Resume,
                    "queued_at = ?, started_at = NULL, completed_at = NULL, error_message = NULL, updated_at = ?", now,
                    now);
}

Result<bool> update_task_progress(db::Connection& conn, std::int64_t id, double progress, std::int64_t now) {
  // NaN would pass a clamp unchanged and then read back as NULL.
  const double value = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  auto changed =
      execute_write(conn, "UPDATE task_executions SET progress = ?, updated_at = ? WHERE id = ? AND status = ?", value,
                    now, id, task_status_name(TaskStatus::Running));
  if (!changed) return failure(task_text("Failed to update task ", id, " progress", changed.error()));
  return *changed > 0;
}

Result<bool> delete_task_execution(db::Connection& conn, std::int64_t id) {
  auto changed = execute_write(conn, "DELETE FROM task_executions WHERE id = ?", id);
  if (!changed) return failure(task_text("Failed to delete task execution ", id, "", changed.error()));
  return *changed > 0;
}

// Must run before any task of this process starts, as it cannot tell a leftover row from a live
// one. queued_at and progress are not touched, so a recovered task keeps its place in the queue.
// Removing the Recover move from the table stops the build, since the constant would read an empty
// optional.
Status recover_running_task_executions(db::Connection& conn, std::int64_t now) {
  // Every row at once, so the move is looked up here rather than per row.
  constexpr TaskStatus recovered = *status_after(TaskStatus::Running, TaskMove::Recover);
  auto changed = execute_write(
      conn,
      "UPDATE task_executions SET status = ?, started_at = NULL, completed_at = NULL, updated_at = ? WHERE status = ?",
      task_status_name(recovered), now, task_status_name(TaskStatus::Running));
  if (!changed) return failure("Failed to recover running task executions: " + changed.error());
  return {};
}

Result<std::vector<std::int64_t>> pending_task_execution_ids(db::Connection& conn) {
  auto fail = [](const std::string& e) { return failure("Failed to load pending task executions: " + e); };
  auto st = conn.prepare(
      "SELECT id FROM task_executions WHERE status = ? ORDER BY COALESCE(queued_at, created_at) ASC, id ASC");
  if (!st) return fail(st.error());
  st->bind(1, task_status_name(TaskStatus::Pending));
  auto ids = db::read_value_list<std::int64_t>(*st, "task_executions.id");
  if (!ids) return fail(ids.error());
  return std::move(*ids);
}

// The typeof test leaves out NULL and blobs, so the rows read as strings. instr finds the quoted
// name at any depth, and also where it is a value, so a hit is only a candidate.
Result<std::vector<std::pair<std::int64_t, std::string>>> task_parameters_with_auth_token(db::Connection& conn) {
  auto st = conn.prepare(
      "SELECT id, parameters_json FROM task_executions WHERE typeof(parameters_json) = 'text' "
      "AND instr(parameters_json, '\"authToken\"') > 0 ORDER BY id");
  if (!st) return failure("Failed to load task parameters: " + st.error());
  auto rows =
      db::read_value_rows<std::int64_t, std::string>(*st, {"task_executions.id", "task_executions.parameters_json"});
  if (!rows) return failure("Failed to load task parameters: " + rows.error());
  std::vector<std::pair<std::int64_t, std::string>> out;
  out.reserve(rows->size());
  for (auto& [id, parameters] : *rows) out.emplace_back(id, std::move(parameters));
  return out;
}

// The db:: call reads the plain text, and the lookup then turns it into a status. `out` is written
// only on success.
Status read_column(const db::Statement& row, int index, const db::ColumnLabel& label, TaskStatus& out) {
  std::string text;
  if (auto st = db::read_column(row, index, label, text); !st) return st;
  auto status = task_status_named(text);
  if (!status) return failure(label.text() + " is not a task status: " + text);
  out = *status;
  return {};
}

// updated_at stays as it is, so this rewrite does not move the row up in load_task_executions. A
// missing id also counts as success.
Status replace_task_parameters(db::Connection& conn, std::int64_t id, std::string_view parameters_json) {
  auto changed =
      execute_write(conn, "UPDATE task_executions SET parameters_json = ? WHERE id = ?", parameters_json, id);
  if (!changed) return failure(task_text("Failed to update task ", id, " parameters", changed.error()));
  return {};
}

}  // namespace tamrix::tasks
