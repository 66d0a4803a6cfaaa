// The life of a task execution: its six statuses and every move between them, in one table.
//
//                 ┌──────────────────── Recover ─────────────────────┐
//                 v                                                  │
//   enqueue ──> pending ───────────────── Start ──────────────────> running ──── Complete ───> completed
//               │ │ │ ^                                              │ │ │
//               │ │ │ └────── Resume ───── paused <───── Pause ──────┘ │ │
//               │ │ └──────── Pause ─────>   │  (Pause: stays)         │ │
//               │ │                        Abort                       │ │
//               │ │                          v                         │ │
//               │ └────────── Abort ─────> aborted <──── Abort ────────┘ │
//               │                            (Abort: stays)              │
//               └──────────── Fail ──────> failed <───── Fail ───────────┘
//
// "paused" and "aborted" accept their own move again and stay (a second pause or abort is not an
// error); "completed", "failed" and "aborted" have no way out. Leaving "pending" for "failed" is
// what happens to a job that cannot be read or started; leaving "running" for "pending" is the
// start-up recovery of rows the previous process left running. A row is deleted from any status.
//
// Every status write of the store is one of these moves, made conditional on the status it starts
// from; a control operation asks the table first, so a move the table lacks is refused here, with
// one text, before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::tasks {

// Stored in task_executions.status and shown to the interface by the texts of EnumNames below.
enum class TaskStatus { Pending, Running, Completed, Failed, Paused, Aborted };

enum class TaskMove { Start, Complete, Fail, Pause, Abort, Resume, Recover };

struct TaskTransition {
  TaskStatus from;
  TaskMove move;
  TaskStatus to;
};

inline constexpr std::array TASK_TRANSITIONS{
    TaskTransition{TaskStatus::Pending, TaskMove::Start, TaskStatus::Running},
    TaskTransition{TaskStatus::Pending, TaskMove::Fail, TaskStatus::Failed},
    TaskTransition{TaskStatus::Pending, TaskMove::Pause, TaskStatus::Paused},
    TaskTransition{TaskStatus::Pending, TaskMove::Abort, TaskStatus::Aborted},
    TaskTransition{TaskStatus::Running, TaskMove::Complete, TaskStatus::Completed},
    TaskTransition{TaskStatus::Running, TaskMove::Fail, TaskStatus::Failed},
    TaskTransition{TaskStatus::Running, TaskMove::Pause, TaskStatus::Paused},
    TaskTransition{TaskStatus::Running, TaskMove::Abort, TaskStatus::Aborted},
    TaskTransition{TaskStatus::Running, TaskMove::Recover, TaskStatus::Pending},
    TaskTransition{TaskStatus::Paused, TaskMove::Pause, TaskStatus::Paused},
    TaskTransition{TaskStatus::Paused, TaskMove::Abort, TaskStatus::Aborted},
    TaskTransition{TaskStatus::Paused, TaskMove::Resume, TaskStatus::Pending},
    TaskTransition{TaskStatus::Aborted, TaskMove::Abort, TaskStatus::Aborted},
};

// Where the move leads from `from`; nothing when the table has no such move.
constexpr std::optional<TaskStatus> status_after(TaskStatus from, TaskMove move) {
  for (const auto& t : TASK_TRANSITIONS)
    if (t.from == from && t.move == move) return t.to;
  return std::nullopt;
}

// The stored text of a status ("pending" ...), and the status a stored text names.
std::string_view task_status_name(TaskStatus status);
std::optional<TaskStatus> task_status_named(std::string_view name);

// The status the move leads to from `from`, or the refusal
// "Task execution {id} cannot be {paused|aborted|resumed|...} from {from}".
Result<TaskStatus> move_task_status(std::int64_t id, TaskStatus from, TaskMove move);

}  // namespace tamrix::tasks

template <>
struct tamrix::records::EnumNames<tamrix::tasks::TaskStatus> {
  static constexpr std::string_view name = "TaskStatus";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/tasks/task_status.hpp");
  static constexpr std::array values{
      std::pair{tasks::TaskStatus::Pending, std::string_view("pending")},
      std::pair{tasks::TaskStatus::Running, std::string_view("running")},
      std::pair{tasks::TaskStatus::Completed, std::string_view("completed")},
      std::pair{tasks::TaskStatus::Failed, std::string_view("failed")},
      std::pair{tasks::TaskStatus::Paused, std::string_view("paused")},
      std::pair{tasks::TaskStatus::Aborted, std::string_view("aborted")},
  };
};
