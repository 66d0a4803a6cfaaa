// Several LLM requests of one AI run side by side: jobs 0..count-1 start in index order on threads
// of their own, at most `in_flight` at a time, the next one as soon as one finishes, and each
// finished job's outcome is handed to `take` on the caller's thread in the order they finish.
//
// The first failure ends the run: a job's own failure, a failure of `take`, a job still running
// past its time limit, or an exception escaping a job. The jobs still in flight then see their
// cancel flag raised (the LLM client drops its request within a fraction of a second), no further
// job starts, and every thread is joined before the call returns, so nothing outlives the run.
// An outside stop flag (the task's abort flag), polled every 100 ms, raises the same cancel flag
// without ending the run: the jobs see it and end with their own failure.
//
// Thread-safety: `job` runs on the jobs' threads, several at once; `take` only on the caller's.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace tamrix::ai {

template <class Output>
struct BoundedRequests {
  std::size_t count = 0;
  std::size_t in_flight = 3;
  std::optional<std::chrono::milliseconds> time_limit;  // per job, from its start
  std::function<std::string()> timeout_failure;
  std::function<std::string(const std::exception&)> exception_failure;
  const std::atomic<bool>* stop = nullptr;
  std::function<Result<Output>(std::size_t index, const std::atomic<bool>& cancel)> job;
};

template <class Output>
Status run_bounded_requests(const BoundedRequests<Output>& run,
                            const std::function<Status(std::size_t index, Output&& output)>& take) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds STOP_POLL{100};
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::size_t, Clock::time_point> running;
  std::vector<std::pair<std::size_t, Result<Output>>> finished;
  std::vector<std::thread> threads;

  const auto start = [&](std::size_t index) {
    running.emplace(index, run.time_limit ? Clock::now() + *run.time_limit : Clock::time_point::max());
    threads.emplace_back([&, index] {
      Result<Output> outcome = failure(std::string());
      try {
        outcome = run.job(index, cancel);
      } catch (const std::exception& e) {
        outcome = failure(run.exception_failure ? run.exception_failure(e) : std::string(e.what()));
      }
      {
        std::lock_guard guard(mutex);
        finished.emplace_back(index, std::move(outcome));
      }
      wake.notify_all();
    });
  };
  const auto end_run = [&](Status status) {
    cancel = true;
    for (auto& t : threads) t.join();
    return status;
  };

  std::size_t next = 0, done = 0;
  std::unique_lock lock(mutex);
  while (done < run.count) {
    while (next < run.count && running.size() < std::max<std::size_t>(run.in_flight, 1)) start(next++);
    const auto deadline = std::min_element(running.begin(), running.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->second;
    while (finished.empty()) {
      if (run.stop && run.stop->load()) cancel = true;
      const auto now = Clock::now();
      if (now >= deadline) break;
      if (!run.stop && deadline == Clock::time_point::max()) {
        wake.wait(lock, [&] { return !finished.empty(); });
      } else {
        const auto until = run.stop ? std::min(deadline, now + STOP_POLL) : deadline;
        wake.wait_until(lock, until, [&] { return !finished.empty(); });
      }
    }
    if (finished.empty()) {
      lock.unlock();
      return end_run(failure(run.timeout_failure ? run.timeout_failure() : std::string("request timed out")));
    }
    auto [index, outcome] = std::move(finished.front());
    finished.erase(finished.begin());
    running.erase(index);
    ++done;
    lock.unlock();
    if (!outcome) return end_run(failure(std::move(outcome.error())));
    if (auto st = take(index, std::move(*outcome)); !st) return end_run(st);
    lock.lock();
  }
  lock.unlock();
  return end_run({});
}

}  // namespace tamrix::ai
