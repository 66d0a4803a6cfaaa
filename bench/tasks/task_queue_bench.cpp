// The queue with a long backlog in one lane: enqueueing behind a running job, then dispatching
// the whole backlog. The dispatcher looks only at the fronts of its lane lists, so the cost per
// execution stays flat as the backlog grows (checked by the reported complexity).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "support/fs.hpp"
#include "tasks/task_queue.hpp"

namespace {

using namespace tamrix;

void BM_EnqueueAndDispatchOneLane(benchmark::State& state) {
  const auto backlog = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = fs::PrivateTempDir::create("tamrix-tasks-bench-");
    if (!dir) std::abort();
    tasks::TaskQueueConfig config;
    config.database_path = dir->path() / "db.sqlite";
    auto queue = tasks::init_task_queue(config);
    if (!queue) std::abort();
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> done = 0;
    (*queue)->register_task_handler("local_transcription", [&](const tasks::TaskExecutionContext&) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return open; });
      ++done;
      cv.notify_all();
      return Result<tasks::TaskOutcome>(tasks::TaskOutcome{});
    });
    state.ResumeTiming();

    // The first execution holds the lane, so every later one waits in the same list.
    for (int i = 0; i <= backlog; ++i)
      if (!(*queue)->enqueue_task_execution({std::nullopt, std::nullopt, "local_transcription", std::nullopt, "{}"}))
        std::abort();
    {
      std::unique_lock lock(m);
      open = true;
      cv.notify_all();
      cv.wait(lock, [&] { return done.load() == backlog + 1; });
    }
    (*queue)->wait_idle();

    state.PauseTiming();
    queue->reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(backlog);
  state.SetItemsProcessed(state.iterations() * (backlog + 1));
}
BENCHMARK(BM_EnqueueAndDispatchOneLane)
    ->Arg(250)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Complexity();

}  // namespace
