// The path checks every indexing driver makes before it touches a file: the workspace root made
// canonical, and a candidate file made canonical, kept inside that root, required to be a regular
// file with a media extension. The failures are the indexing catalogue's texts, so a refusal reads
// the same whichever driver made it.
//
// Thread-safety: no state; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "media/metadata.hpp"
#include "support/result.hpp"

namespace tamrix::indexing {

// The path as text, invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

// The stored folder made canonical. Failures: rust.index.error.resolve_workspace_directory_failed
// {path = the stored folder, error}; rust.index.error.workspace_path_not_directory {path = the
// canonical folder}.
Result<std::filesystem::path> canonical_workspace_root(const std::filesystem::path& stored_folder);

// `root` joined with a path the interface or a task sent, a backslash read as "/" (so either
// separator works); the result is not checked here.
std::filesystem::path join_interface_path(const std::filesystem::path& root, std::string_view sent);

// A media file below a canonical root, as the drivers know it before indexing it.
struct IndexedFileFacts {
  std::filesystem::path canonical;
  std::string path_text;      // the canonical path as text: the media_files row's key
  std::string relative_path;  // below the root, "/"-separated
  std::string extension;      // lower-cased
  std::string media_type;     // "video" or "audio"
  std::string file_name;
  std::optional<std::string> mime_type;  // from the lower-cased extension
  media::MediaFileStatus status;
};

// Failures, in the order checked: rust.index.error.resolve_media_file_failed {path = the candidate,
// error}; .media_file_outside_workspace {path}; .read_media_metadata_failed {path, error};
// .media_file_missing {path} (a folder or other non-file); the relative-path failure;
// .unsupported_media_file {path}; .media_file_name_missing {path} — with the canonical path from the
// second on.
Result<IndexedFileFacts> resolve_indexed_file(const std::filesystem::path& root,
                                              const std::filesystem::path& candidate);

// The transaction that writes a file's rows, begun only while the file is still at the path it was
// read from: it may have been renamed or moved meanwhile. A rename or move in the tree carries the
// file's rows to the new path under the write lock and renames the file before it lets go, so once
// this transaction holds the lock the file is either still here, and its rows are written before any
// move carries them on, or gone, and no row is written for a path nothing is at (such a row would keep
// the file from being moved back). Failures: the transaction's; .media_file_missing {path}.
Result<db::Transaction> begin_writing_while_present(db::Connection& conn, const std::filesystem::path& canonical,
                                                    const std::string& path_text);

}  // namespace tamrix::indexing
