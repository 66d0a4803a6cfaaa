// The connections an indexing run writes through: one small pool per database file (the workspace
// database and the vector database), opened after the driver has prepared the file with its schema
// and closed when the run ends.
//
// A pool holds at most one connection, so every statement of a run — the workspace record repair
// included — is serialised on it (acquire time-out 30 s, idle 600 s, lifetime 1800 s). A missing
// file is not created: the driver's preparation must have run.
//
// Thread-safety: the pool may be shared; each leased connection is used by one thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "db/pool.hpp"
#include "support/result.hpp"

namespace tamrix::media {

db::PoolOptions index_pool_options();

// Fails with rust.index.error.open_sqlite_database_failed {path, error}.
Result<db::Pool> open_index_database(const std::filesystem::path& database_path);

// The same failure text for callers that hold an error of their own; the path is filled whenever the
// caller knows it, so the text never shows an unfilled placeholder.
std::string open_database_error(std::string_view error, std::optional<std::filesystem::path> database_path);

}  // namespace tamrix::media
