// Helpers of the task queue tests: a queue over a private database file, handlers that wait on a
// gate the test opens, and one-line reads of the rows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "db/connection.hpp"
#include "db/database.hpp"
#include "support/fs.hpp"
#include "tasks/task_queue.hpp"
#include "tasks/task_store.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::tasks {
// A failing comparison shows the status by its text.
inline void PrintTo(TaskStatus status, std::ostream* out) { *out << task_status_name(status); }
}  // namespace tamrix::tasks

namespace tamrix::tasks::testing {

using namespace std::chrono_literals;
// A whole transcription with speaker recognition takes about 13 s alone in a sanitized build, and
// face recognition took over 100 s beside twice as many tests as cores; the limit is no measure of
// speed, it only ends a run that never ends.
inline constexpr auto PATIENCE = 10min;

// Records which executions started and holds them until the test lets them go.
class Gate {
 public:
  // The handler: marks the execution started, waits until released (or its abort or pause flag
  // is raised; like every handler it looks at them every 100 ms), then returns `result`.
  TaskHandler handler(Result<TaskOutcome> result = TaskOutcome{}) {
    return [this, result](const TaskExecutionContext& ctx) -> Result<TaskOutcome> {
      std::unique_lock lock(mutex_);
      started_.insert(ctx.execution.id);
      ++runs_[ctx.execution.id];
      changed_.notify_all();
      const auto until = std::chrono::steady_clock::now() + PATIENCE;
      const auto done = [&] {
        return released_.contains(ctx.execution.id) || release_all_ || ctx.pause->load() || ctx.abort->load();
      };
      while (!changed_.wait_for(lock, 100ms, done) && std::chrono::steady_clock::now() < until) {
      }
      if (!released_.contains(ctx.execution.id) && !release_all_) {
        if (ctx.pause->load()) return failure(std::string(TASK_PAUSED_MARKER));
        return failure(std::string(TASK_ABORTED_MARKER));
      }
      return result;
    };
  }
  void release(std::int64_t id) {
    std::lock_guard lock(mutex_);
    released_.insert(id);
    changed_.notify_all();
  }
  void release_all() {
    std::lock_guard lock(mutex_);
    release_all_ = true;
    changed_.notify_all();
  }
  bool wait_started(std::int64_t id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, PATIENCE, [&] { return started_.contains(id); });
  }
  bool started(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return started_.contains(id);
  }
  int runs(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return runs_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::int64_t> started_;
  std::map<std::int64_t, int> runs_;
  std::set<std::int64_t> released_;
  bool release_all_ = false;
};

class QueueTest : public tamrix::testing::TempFolderTest {
 protected:
  QueueTest() : TempFolderTest("tamrix-tasks-test-") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    open_queue();
  }
  void TearDown() override {
    gate_.release_all();
    queue_.reset();
  }

  std::filesystem::path db_path() const { return root() / "db.sqlite"; }

  void open_queue(TaskQueueConfig config = {}) {
    queue_.reset();
    config.database_path = db_path();
    auto q = init_task_queue(config);
    ASSERT_TRUE(q) << q.error();
    queue_ = std::move(*q);
  }

  std::int64_t enqueue(std::string task_type, std::optional<std::string> parameters = std::nullopt) {
    auto id = queue_->enqueue_task_execution({std::nullopt, std::nullopt, std::move(task_type), "engine", parameters});
    EXPECT_TRUE(id) << id.error();
    return id ? *id : -1;
  }

  TaskExecution row(std::int64_t id) {
    auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
    EXPECT_TRUE(conn) << conn.error();
    auto r = load_task_execution(*conn, id);
    EXPECT_TRUE(r && *r) << "row " << id;
    return r && *r ? **r : TaskExecution{};
  }
  // The stored text, so a test reads the status as the table holds it.
  std::string status(std::int64_t id) { return std::string(task_status_name(row(id).status)); }

  // Waits until the row leaves "pending" and "running" for good, or the patience runs out.
  std::string final_status(std::int64_t id) {
    const auto until = std::chrono::steady_clock::now() + PATIENCE;
    while (std::chrono::steady_clock::now() < until) {
      queue_->wait_dispatched();
      auto s = row(id).status;
      if (s != TaskStatus::Pending && s != TaskStatus::Running) return std::string(task_status_name(s));
      std::this_thread::sleep_for(5ms);
    }
    return status(id);
  }

  Gate gate_;
  std::shared_ptr<TaskQueue> queue_;
};

}  // namespace tamrix::tasks::testing
