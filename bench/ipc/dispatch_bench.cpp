// Dispatch overhead in one process: calls per second through invoke_handler for an inline command
// and for a task command, each taking a small record argument, with bodies that do nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "files/media_player.hpp"
#include "ipc/command_table.hpp"
#include "records/record.hpp"
#include "records/transcript.hpp"

namespace tamrix::ipc {
namespace {

using files::VideoMarginRatio;
using transcript::TranscriptTextRangeInput;

class BenchApp : public AppHandle {
 public:
  void* managed_state(std::type_index) override { return nullptr; }
  Status emit_json_text(std::string_view, std::string_view) override { return {}; }
  Status emit_json_text_to(std::string_view, std::string_view, std::string_view) override { return {}; }
};

// No inline command of the table takes a record, so the bench binds one inline name to a body that
// does: the dispatcher treats every inline slot alike.
Result<std::string> inline_body(TranscriptTextRangeInput range) { return range.text; }
Status task_body(std::string, VideoMarginRatio) { return {}; }

const CommandTable& bench_table() {
  static const CommandTable table = [] {
    CommandTable t;
    bind(t, {"import_agent_correction", CommandMode::Inline}, params("range"), &inline_body);
    bind(t, {"set_av_player_margin_ratio", CommandMode::Task}, params("window_label", "ratio"), &task_body);
    return t;
  }();
  return table;
}

void BM_InlineCommandWithRecord(benchmark::State& state) {
  BenchApp app;
  const auto& table = bench_table();
  const nlohmann::json args{{"range", {{"segmentId", 12}, {"startOffset", 3}, {"endOffset", 9}, {"text", "hello"}}}};
  std::size_t answered = 0;
  for (auto _ : state) {
    Call call{"import_agent_correction", args, &app, "main", [&](Answer a) { answered += a.ok; }};
    benchmark::DoNotOptimize(invoke_handler(table, std::move(call)));
  }
  if (answered != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InlineCommandWithRecord);

// Each iteration dispatches a batch and waits for all of its answers, so the figure includes moving
// the call onto the pool, the task, and the answer coming back.
void BM_TaskCommandWithRecord(benchmark::State& state) {
  BenchApp app;
  const auto& table = bench_table();
  const nlohmann::json args{{"windowLabel", "main"}, {"ratio", {{"left", 0.1}, {"right", 0.1}, {"top", nullptr}}}};
  constexpr int batch = 256;
  std::mutex mutex;
  std::condition_variable done;
  int pending = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      pending = batch;
    }
    for (int i = 0; i < batch; ++i) {
      Call call{"set_av_player_margin_ratio", args, &app, "main", [&](Answer) {
                  std::lock_guard lock(mutex);
                  if (--pending == 0) done.notify_one();
                }};
      invoke_handler(table, std::move(call));
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return pending == 0; });
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TaskCommandWithRecord)->UseRealTime();

}  // namespace
}  // namespace tamrix::ipc
