/*
 * Finds the vec0 library on disk, loads it and hands its entry point to SQLite as an automatic
 * extension. The once-per-process function runs a single attempt over the candidate list and keeps
 * its outcome, while the attempt itself remembers nothing between calls.
 */
#include "db/sqlite_vec.hpp"

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <system_error>

namespace tamrix::db {
namespace {

constexpr std::string_view FAILURE_PREFIX = "Failed to register sqlite-vec auto extension: ";

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::vector<std::filesystem::path> sqlite_vec_library_candidates() {
  std::vector<std::filesystem::path> out;
  // When the link to the running program cannot be read, the directory is empty and this candidate
  // is left out, so no path relative to the working directory is tried.
  if (auto dir = executable_dir(); !dir.empty()) out.push_back(dir / "vec0.so");
  out.emplace_back(TAMRIX_VEC0_FALLBACK_PATH);
  return out;
}

Status register_sqlite_vec_extension(const std::vector<std::filesystem::path>& candidates) {
  std::string tried;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // Only a path that is not a regular file leads on to the next candidate. Once a file is found,
    // a load, symbol or registration error ends the attempt.
    if (!std::filesystem::is_regular_file(candidate, ec)) {
      tried += tried.empty() ? candidate.string() : ", " + candidate.string();
      continue;
    }
    // The library stays loaded for the life of the process: SQLite keeps calling into it.
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return failure(std::string(FAILURE_PREFIX) + ::dlerror());
    void* entry = ::dlsym(handle, "sqlite3_vec_init");
    if (!entry) return failure(std::string(FAILURE_PREFIX) + "sqlite3_vec_init not found in " + candidate.string());
    // SQLite's own interface for extension entry points takes them as a plain function pointer.
    const int rc = sqlite3_auto_extension(reinterpret_cast<void (*)()>(entry));
    if (rc != SQLITE_OK) return failure(std::string(FAILURE_PREFIX) + "sqlite rc=" + std::to_string(rc));
    return {};
  }
  return failure(std::string(FAILURE_PREFIX) + "vec0.so not found (looked at " + tried + ")");
}

Status ensure_sqlite_vec_registered() {
  static std::once_flag once;
  static Status outcome;
  // The outcome is written only inside call_once, which orders that write before the return of
  // every caller, so reading it needs no lock.
  std::call_once(once, [] { outcome = register_sqlite_vec_extension(sqlite_vec_library_candidates()); });
  return outcome;
}

}  // namespace tamrix::db
