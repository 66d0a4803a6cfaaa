#include "bench_report.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "settings/logging.hpp"

namespace tamrix::bench {

void keep_standard_output_for_the_report() {
  // Overwrite 0: a level the caller set in the environment stays.
  ::setenv("TAMRIX_LOG", "warn", 0);
  log::route_log_to_standard_error();
}

int run_benchmarks(int argc, char** argv) {
  keep_standard_output_for_the_report();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tamrix::bench
