/*
 * Checks the task status rules at two levels: the functions that work out a move and translate a
 * status to and from its stored text, and the store calls that apply moves to a database row. The
 * first two tests touch no database, while the last takes its path and row reader from the
 * fixture. Refusals are compared by their full text, so rewording an error breaks these tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "testing/task_queue_fixture.hpp"

namespace tamrix::tasks::testing {
namespace {

// The order is shared with the `to` columns below: index 4 means paused in both, so reordering one
// alone shifts the expectations.
constexpr std::array ALL_STATUSES{TaskStatus::Pending, TaskStatus::Running, TaskStatus::Completed,
                                  TaskStatus::Failed,  TaskStatus::Paused,  TaskStatus::Aborted};

TEST(TaskStatusTest, EveryMoveFromEveryStatusLeadsWhereItShouldOrIsRefusedWithItsText) {
  using enum TaskStatus;
  constexpr std::optional<TaskStatus> no;
  struct Case {
    TaskMove move;
    std::string_view participle;
    // Where the move leads from pending, running, completed, failed, paused and aborted.
    std::array<std::optional<TaskStatus>, 6> to;
  };
  // Pausing a paused task and aborting an aborted one succeed without change, while completed and
  // failed refuse every move. Resume leads to pending, not running, so a resumed task has to be
  // started again.
  const Case cases[] = {
      {TaskMove::Start, "started", {Running, no, no, no, no, no}},
      {TaskMove::Complete, "completed", {no, Completed, no, no, no, no}},
      {TaskMove::Fail, "failed", {Failed, Failed, no, no, no, no}},
      {TaskMove::Pause, "paused", {Paused, Paused, no, no, Paused, no}},
      {TaskMove::Abort, "aborted", {Aborted, Aborted, no, no, Aborted, Aborted}},
      {TaskMove::Resume, "resumed", {no, no, no, no, Pending, no}},
      {TaskMove::Recover, "recovered", {no, Pending, no, no, no, no}},
  };
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < ALL_STATUSES.size(); ++i) {
      const TaskStatus from = ALL_STATUSES[i];
      SCOPED_TRACE(std::string(c.participle) + " from " + std::string(task_status_name(from)));
      auto moved = move_task_status(42, from, c.move);
      // The ASSERTs guard the reads of value and error that follow; a wrong outcome ends the whole
      // test, with the trace naming the pair.
      if (c.to[i]) {
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, *c.to[i]);
      } else {
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error(), "Task execution 42 cannot be " + std::string(c.participle) + " from " +
                                     std::string(task_status_name(from)));
      }
    }
  }
}

TEST(TaskStatusTest, StoredTextsNameEachStatusExactly) {
  const std::pair<TaskStatus, std::string_view> names[] = {
      {TaskStatus::Pending, "pending"}, {TaskStatus::Running, "running"}, {TaskStatus::Completed, "completed"},
      {TaskStatus::Failed, "failed"},   {TaskStatus::Paused, "paused"},   {TaskStatus::Aborted, "aborted"},
  };
  for (const auto& [status, name] : names) {
    EXPECT_EQ(task_status_name(status), name);
    EXPECT_EQ(task_status_named(name), status) << name;
  }
  // Matching is exact: case, a trailing space and the empty text all count.
  for (auto other : {"Pending", "cancelled", "", "pending "})
    EXPECT_EQ(task_status_named(other), std::nullopt) << other;
}

TEST_F(QueueTest, TheStoreRefusesAMoveTheTableLacksAndAStatusItDoesNotName) {
  auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn) << conn.error();
  auto id = insert_task_execution(*conn, {std::nullopt, std::nullopt, "ai_correction", std::nullopt, std::nullopt}, 5);
  ASSERT_TRUE(id) << id.error();
  const std::string n = std::to_string(*id);
  // Plain SQL sets the status directly, without going through the moves under test.
  ASSERT_TRUE(conn->execute("UPDATE task_executions SET status = 'completed', result_json = '{}' WHERE id = ?", *id));
  const TaskExecution before = row(*id);

  // All three calls run while this array is built. The last passes Failed though the row is
  // completed, and its error says "from failed": the text follows the caller's status, not the
  // stored one.
  const std::pair<Result<bool>, std::string> refused[] = {
      {mark_task_failed(*conn, *id, "late", TaskStatus::Completed, 9), "cannot be failed from completed"},
      {mark_task_paused(*conn, *id, TaskStatus::Completed, 9), "cannot be paused from completed"},
      {mark_task_aborted(*conn, *id, TaskStatus::Failed, 9), "cannot be aborted from failed"},
  };
  for (const auto& [result, tail] : refused) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Task execution " + n + " " + tail);
  }
  // A refused move must leave the row as it was.
  EXPECT_EQ(row(*id), before);

  // Only a hand-edited database holds another text; reading the row says which column it is.
  ASSERT_TRUE(conn->execute("UPDATE task_executions SET status = 'cancelled' WHERE id = ?", *id));
  auto loaded = load_task_execution(*conn, *id);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(),
            "Failed to load task execution " + n + ": task_executions.status is not a task status: cancelled");
}

}  // namespace
}  // namespace tamrix::tasks::testing
