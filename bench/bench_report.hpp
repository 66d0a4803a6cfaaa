// What every benchmark program does before its benchmarks run. Standard output is the benchmark's
// report alone, so that `--benchmark_format=json` (or csv) can be read by a program: the code under
// measure logs, and its lines go to standard error, at warning level unless TAMRIX_LOG asks for more.
#pragma once

namespace tamrix::bench {

// Call first in main, before anything can log: the logger reads its filter when it is first used.
void keep_standard_output_for_the_report();

// The whole run of the benchmarks named on the command line; the value main returns.
int run_benchmarks(int argc, char** argv);

}  // namespace tamrix::bench
