#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "settings/logging.hpp"
#include "support/time.hpp"

namespace {

using namespace tamrix::log;

// A typical line: a message and two fields, one text and one number.
void BM_FormatLogLine(benchmark::State& state) {
  const bool colour = state.range(0) != 0;
  const std::string path = "/home/editor/footage/day 1/A001_C002.mov";
  const auto now = tamrix::time::now();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Field fields[] = {{"message", "Indexed media file"}, {"path", path}, {"durationMs", 93'417}};
    std::string line = format_log_line(Event{Level::Info, "tamrix::indexing::pipeline", fields}, colour, now);
    bytes += line.size();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(colour ? "colour" : "no colour");
}
BENCHMARK(BM_FormatLogLine)->Arg(1)->Arg(0);

// The time stamp alone, the part every line pays for.
void BM_LogTimestamp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(log_timestamp());
}
BENCHMARK(BM_LogTimestamp);

// What a call that the filter drops costs its caller.
void BM_FilteredOutEvent(benchmark::State& state) {
  const Filter filter = Filter::from_variable("warn,tamrix::db=debug");
  for (auto _ : state) benchmark::DoNotOptimize(filter.enabled("tamrix::indexing::pipeline", Level::Debug));
}
BENCHMARK(BM_FilteredOutEvent);

}  // namespace
