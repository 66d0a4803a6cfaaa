// Long media and models that benchmarks make once and keep in the build folder (bench-cache), so that
// later runs start at once and measure the same input. Each file is made under a temporary name in the
// same folder and renamed when complete, so a run stopped midway leaves nothing half-made behind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace tamrix::bench {

// The cached file `name` (a path inside the cache), made by `make` (given the path to write) when it is
// not there yet.
inline std::filesystem::path cached_file(const std::string& name,
                                         const std::function<void(const std::filesystem::path&)>& make) {
  const std::filesystem::path target = std::filesystem::path(TAMRIX_BENCH_CACHE_DIR) / name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(target, ec)) return target;
  std::filesystem::create_directories(target.parent_path(), ec);
  // The extension stays last: the tools that write media choose the format by it.
  const std::filesystem::path part = target.parent_path() / ("part-" + target.filename().string());
  make(part);
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::fprintf(stderr, "cannot keep %s: %s\n", target.c_str(), ec.message().c_str());
    std::abort();
  }
  return target;
}

// A benchmark's setting from the environment (such as the length in seconds of its generated input):
// the positive whole number `variable` holds when it holds one, else `normal`. A short input makes a
// quick run of a long benchmark (the check that every benchmark program's report can be read runs
// them so).
inline int whole_number_setting(const char* variable, int normal) {
  const char* value = std::getenv(variable);
  const int given = value != nullptr ? std::atoi(value) : 0;
  return given > 0 ? given : normal;
}

}  // namespace tamrix::bench
