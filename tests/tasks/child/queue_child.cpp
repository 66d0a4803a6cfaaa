// The queue process of the reliability test: opens the queue on the database named by its one
// argument, runs every pending execution with slow handlers and exits 0 once none is left.
// The test kills it at random moments and starts it again.
#include <chrono>
#include <cstdio>
#include <thread>

#include "db/database.hpp"
#include "tasks/task_queue.hpp"

using namespace tamrix;
using namespace std::chrono_literals;

namespace {

tasks::TaskHandler slow(bool fail) {
  return [fail](const tasks::TaskExecutionContext& ctx) -> Result<tasks::TaskOutcome> {
    for (int step = 1; step <= 5; ++step) {
      std::this_thread::sleep_for(10ms);
      (void)tasks::update_task_progress(ctx, step / 5.0);
    }
    if (fail) return failure(std::string("deliberate failure"));
    return tasks::TaskOutcome{std::nullopt, "{\"ok\":true}"};
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tasks::TaskQueueConfig config;
  config.database_path = argv[1];
  auto queue = tasks::init_task_queue(config);
  if (!queue) {
    std::fprintf(stderr, "%s\n", queue.error().c_str());
    return 3;
  }
  (*queue)->register_task_handler("ai_correction", slow(false));
  (*queue)->register_task_handler("local_transcription", slow(false));
  (*queue)->register_task_handler("ai_highlight_detection", slow(true));
  if (auto st = (*queue)->resume_pending_task_executions(); !st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 4;
  }
  auto conn = db::connect_database(config.database_path, db::DatabaseKind::Application);
  if (!conn) return 5;
  for (;;) {
    (*queue)->wait_dispatched();
    auto left =
        conn->query_one<std::int64_t>("SELECT COUNT(*) FROM task_executions WHERE status IN ('pending', 'running')");
    if (!left) return 6;
    if (*left == 0) return 0;
    std::this_thread::sleep_for(2ms);
  }
}
