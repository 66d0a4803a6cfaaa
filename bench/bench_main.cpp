// The main of a benchmark program (the speech benchmarks that are their own worker have theirs in
// tests/testing/speech).
#include "bench_report.hpp"

int main(int argc, char** argv) { return tamrix::bench::run_benchmarks(argc, argv); }
