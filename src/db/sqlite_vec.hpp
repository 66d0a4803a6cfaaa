// sqlite-vec: the vec0 virtual-table module and the vector functions, registered once per process
// as an automatic extension, so every connection opened afterwards has them.
//
// The module ships as vec0.so. The build copies it beside the program; it is looked up there
// first, then at its copy in the build tree (for tests and benchmarks run from the build).
// Thread-safe: concurrent first calls wait for the one registration and all see its outcome.
#pragma once

#include <filesystem>
#include <vector>

#include "support/result.hpp"

namespace tamrix::db {

// Nothing on success, else "Failed to register sqlite-vec auto extension: ..."; computed at the
// first call and returned unchanged for the rest of the process (never retried).
Status ensure_sqlite_vec_registered();

// Where vec0.so is looked for, in order.
std::vector<std::filesystem::path> sqlite_vec_library_candidates();

// One registration attempt from the first candidate that exists. The once-per-process result of
// ensure_sqlite_vec_registered is this, run with sqlite_vec_library_candidates().
Status register_sqlite_vec_extension(const std::vector<std::filesystem::path>& candidates);

}  // namespace tamrix::db
