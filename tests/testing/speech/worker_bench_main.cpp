// The main of a benchmark program that is also its own speech and alignment worker, as the tests'
// programs are (worker_test_main.cpp).
#include <benchmark/benchmark.h>

#include "testing/speech/worker_fixtures.hpp"

int main(int argc, char** argv) {
  tamrix::asr_test::run_worker_role_if_named(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
