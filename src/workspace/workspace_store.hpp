// Workspace registry: the table project_spaces of the application database, one row per folder the
// user made a workspace, kept (archived) when the workspace is deleted.
//
// A row is found by its id or by its local_path, the folder's canonical path as text. Every writer
// stores that one canonical form, so registering the same folder under another spelling reaches the
// same row through ON CONFLICT(local_path); registering an archived folder revives its row. Row
// times here are Unix milliseconds (unlike every other table, which holds seconds), written
// explicitly by each writer; updated_at is the time of last use and orders the workspace list.
//
// The folder checks live here as well: resolving the folder the user picked, naming a workspace,
// preparing its ".tamrix" data folder with a write probe, and checking that a media file stays
// inside its workspace. Each registry operation opens its own connection for the one call.
//
// Thread-safety: no state of its own; concurrent calls use separate connections and SQLite
// serialises the writers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/fs.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// One registry row as the interface sees it; times are Unix milliseconds as floating point.
struct WorkspaceRecord {
  std::int32_t id = 0;
  std::string name;
  std::string local_path;
  std::optional<std::string> description;
  double created_at = 0;
  double updated_at = 0;
};

inline constexpr std::size_t WORKSPACE_NAME_MAX_CHARS = 120;
inline constexpr std::string_view WORKSPACE_PATH_LABEL = "Workspace path";
inline constexpr std::string_view WORKSPACE_DATA_DIR_NAME = fs::WORKSPACE_DATA_DIR_NAME;

// The trimmed name; refuses an empty name, more than 120 characters, and "/" or "\".
Result<std::string> validate_workspace_name(std::string_view name);
// The folder's last component as a checked name.
Result<std::string> derive_workspace_name(const std::filesystem::path& folder);
// Trims the text and requires an absolute path of an existing directory; returns its canonical form.
Result<std::filesystem::path> resolve_directory_path(std::string_view text, std::string_view label);
// Creates root/.tamrix when missing and proves it writable with a probe file. True when this call
// created the folder. A folder this call created is removed again (while empty) on failure.
Result<bool> ensure_workspace_data_dir(const std::filesystem::path& root);
// The canonical text form stored as local_path (invalid UTF-8 replaced by U+FFFD).
std::string local_path_text(const std::filesystem::path& canonical);

// A task execution id sent as decimal text.
Result<std::int64_t> parse_task_id(std::string_view text);

// Both paths resolved to existing canonical paths; the media file must lie inside the root.
Status check_media_in_workspace(const std::filesystem::path& workspace_root, const std::filesystem::path& media_file);

// The live row with that id / exactly that local_path; a missing or archived row is a failure.
Result<WorkspaceRecord> fetch_workspace_by_id(db::Connection& conn, std::int64_t id);
// Whether a workspace with that id exists and is not archived.
Result<bool> workspace_is_live(db::Connection& conn, std::int64_t id);
Result<WorkspaceRecord> fetch_workspace_by_path(db::Connection& conn, std::string_view local_path);

// Opens the registry at database_path for the one call.
Result<WorkspaceRecord> load_workspace_by_id(const std::filesystem::path& database_path, std::int64_t id);
// Live rows, most recently used first (ties: higher id first); empty, and nothing created, while
// the database file does not exist.
Result<std::vector<WorkspaceRecord>> list_workspace_records(const std::filesystem::path& database_path);
// Makes the folder a workspace named after itself, or revives/refreshes its existing row (which
// keeps its name). Leaves no data folder behind that it created itself when it fails.
Result<WorkspaceRecord> register_workspace(const std::filesystem::path& database_path, std::string_view folder_path);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceRecord> {
  using T = tamrix::workspace::WorkspaceRecord;
  static constexpr std::string_view name = "WorkspaceRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/workspace_store.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("name", &T::name),
      field("localPath", &T::local_path),
      field("description", &T::description),
      field("createdAt", &T::created_at),
      field("updatedAt", &T::updated_at),
  };
};

// The registry stamps its rows with integer milliseconds; the record carries them as numbers.
template <>
struct tamrix::db::Rows<tamrix::workspace::WorkspaceRecord> {
  static constexpr std::string_view table = "project_spaces";
  static constexpr std::array rules{db::stored_as_integer("createdAt"), db::stored_as_integer("updatedAt")};
};
