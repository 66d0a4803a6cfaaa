// Tests tasks/task_queue.cpp and tasks/task_store.cpp under SIGKILL.
// The queue survives being killed: a child process runs it with slow handlers and is killed with
// SIGKILL at random moments; after every restart each execution ends in exactly one final status.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "db/database.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "tasks/task_store.hpp"

namespace tamrix::tasks {
namespace {

TEST(QueueReliability, KilledTwentyTimesEveryExecutionEndsExactlyOnce) {
  auto dir = fs::PrivateTempDir::create("tamrix-tasks-kill-");
  ASSERT_TRUE(dir) << dir.error();
  const auto db_path = dir->path() / "db.sqlite";
  constexpr int EXECUTIONS = 40;
  {
    auto conn = db::connect_database(db_path, db::DatabaseKind::Application);
    ASSERT_TRUE(conn) << conn.error();
    // Every move into a final status is recorded by the database itself, whoever made it.
    ASSERT_TRUE(
        conn->exec("CREATE TABLE finals (execution_id INTEGER NOT NULL, status TEXT NOT NULL);"
                   "CREATE TRIGGER record_final AFTER UPDATE OF status ON task_executions "
                   "WHEN NEW.status IN ('completed', 'failed', 'aborted') AND OLD.status IS NOT NEW.status "
                   "BEGIN INSERT INTO finals VALUES (NEW.id, NEW.status); END;"
                   "CREATE TABLE recovered (execution_id INTEGER NOT NULL);"
                   "CREATE TRIGGER record_recovery AFTER UPDATE OF status ON task_executions "
                   "WHEN OLD.status = 'running' AND NEW.status = 'pending' "
                   "BEGIN INSERT INTO recovered VALUES (NEW.id); END;"));
    const char* types[] = {"ai_correction", "local_transcription", "ai_highlight_detection"};
    for (int i = 0; i < EXECUTIONS; ++i)
      ASSERT_TRUE(
          insert_task_execution(*conn, {std::nullopt, std::nullopt, types[i % 3], std::nullopt, "{}"}, 1000 + i));
  }

  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(0, 150);
  process::SpawnOptions options;
  options.env = {{"TAMRIX_LOG", "off"}};
  auto watcher = db::connect_database(db_path, db::DatabaseKind::Application);
  ASSERT_TRUE(watcher) << watcher.error();
  // A loaded machine can take longer to start the child than any fixed delay, so each kill waits
  // for a run to be under way (or for the work to be done) and then picks its random moment.
  const auto wait_for_a_run = [&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      auto running = watcher->query_one<std::int64_t>("SELECT COUNT(*) FROM task_executions WHERE status = 'running'");
      auto open = watcher->query_one<std::int64_t>(
          "SELECT COUNT(*) FROM task_executions WHERE status IN ('pending', 'running')");
      if ((running && *running > 0) || (open && *open == 0)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  for (int kill = 0; kill < 20; ++kill) {
    auto child = process::Child::spawn({TAMRIX_TASKS_CHILD, db_path.string()}, options);
    ASSERT_TRUE(child) << child.error();
    wait_for_a_run();
    // The random moment is the point of this test, so this one wait is a sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    child->kill(9);
    child->wait();
  }
  auto last = process::run({TAMRIX_TASKS_CHILD, db_path.string()}, {}, options);
  ASSERT_TRUE(last) << last.error();
  ASSERT_TRUE(last->exit.success()) << last->stderr_text;

  auto conn = db::connect_database(db_path, db::DatabaseKind::Application);
  ASSERT_TRUE(conn) << conn.error();
  std::map<std::int64_t, std::string> status;
  ASSERT_TRUE(conn->prepare("SELECT id, status FROM task_executions")->for_each_row([&](const db::Statement& row) {
    status[row.column_int64(0)] = row.column_text(1);
  }));
  ASSERT_EQ(status.size(), static_cast<std::size_t>(EXECUTIONS)) << "an execution was lost";
  std::map<std::int64_t, std::vector<std::string>> finals;
  ASSERT_TRUE(conn->prepare("SELECT execution_id, status FROM finals")->for_each_row([&](const db::Statement& row) {
    finals[row.column_int64(0)].push_back(row.column_text(1));
  }));
  auto recovered = conn->query_one<std::int64_t>("SELECT COUNT(*) FROM recovered");
  ASSERT_TRUE(recovered);
  EXPECT_GT(*recovered, 0) << "no kill interrupted a run, so nothing was tested";
  for (const auto& [id, s] : status) {
    SCOPED_TRACE("execution " + std::to_string(id));
    const std::string expected = id % 3 == 0 ? "failed" : "completed";  // ids start at 1
    EXPECT_EQ(s, expected);
    EXPECT_EQ(finals[id], std::vector<std::string>{expected}) << "ended more than once, or never";
  }
}

}  // namespace
}  // namespace tamrix::tasks
