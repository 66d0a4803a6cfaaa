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

}  // namespace tamrix::indexing
