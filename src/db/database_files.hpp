// Database files: where the three kinds of SQLite file live, and the small helpers every opening
// passes through (the parent folder, the connection address, the once-per-process preparation key).
//
//   ApplicationDatabase  <storage directory>/db.sqlite      workspace registry and task queue
//   WorkspaceDatabase    <workspace>/.tamrix/db.sqlite      the workspace's media, transcripts, marks...
//   VectorDatabase       <workspace>/.tamrix/vec.sqlite     search documents, shots, faces, vectors
//
// The storage directory is fixed once by start-up and never changes afterwards; reading it before
// that is a programming error. Everything else here is a pure function of its arguments (and of
// the current folder for a relative path) and safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::db {

// Creates the folder (with its parents) and fixes it as the storage directory; the same folder a
// second time succeeds, another folder fails and the first stays in force.
Status configure_storage_directory(const std::filesystem::path& folder);
// The fixed storage directory; fatal before configure_storage_directory succeeded.
std::filesystem::path storage_directory();

std::filesystem::path app_database_path();
std::filesystem::path workspace_database_path(const std::filesystem::path& workspace_root);
std::filesystem::path vector_database_path(const std::filesystem::path& workspace_root);

// Creates the folder that holds a database file, with all missing ancestors.
Status ensure_database_parent_dir(const std::filesystem::path& path);

// The connection address text "sqlite:<path>", with the Windows verbatim prefixes removed. Only
// reported to callers: files are opened by their plain path, never through this text.
std::string sqlite_url(const std::filesystem::path& path);

// A file prepared with a script, remembered for the life of the process.
struct DatabaseInitKey {
  std::filesystem::path path;  // made absolute, otherwise as given
  std::uint64_t script_hash = 0;

  friend bool operator==(const DatabaseInitKey& a, const DatabaseInitKey& b) {
    return a.script_hash == b.script_hash && a.path == b.path;
  }
  friend std::strong_ordering operator<=>(const DatabaseInitKey& a, const DatabaseInitKey& b) {
    if (const int c = a.path.compare(b.path); c != 0) return c <=> 0;
    return a.script_hash <=> b.script_hash;
  }
};

DatabaseInitKey database_init_key(const std::filesystem::path& path, std::string_view script);

}  // namespace tamrix::db
