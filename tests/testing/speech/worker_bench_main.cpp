// The main of a benchmark program that is also its own speech and alignment worker, as the tests'
// programs are (worker_test_main.cpp).
#include "bench_report.hpp"
#include "testing/speech/worker_fixtures.hpp"

int main(int argc, char** argv) {
  tamrix::asr_test::run_worker_role_if_named(argc, argv);
  return tamrix::bench::run_benchmarks(argc, argv);
}
