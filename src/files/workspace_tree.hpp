// Workspace tree: the workspace folder as the interface shows it, holding only media files, and
// the edits the user makes to it (rename, move, delete).
//
// A snapshot is read from disk on every call; nothing is cached. The walk starts from the root
// opened as a directory and descends with openat(O_NOFOLLOW), reading each entry's own metadata
// (a link is reported as the link, never as its target, and is never a folder here). Only media
// files and folders with a media file somewhere below them are listed; ".git", ".tamrix",
// ".DS_Store" and the program's own partial files (an export still being written) are never listed
// at any depth. Folders come before files, then names compare by their Unicode lower-case form,
// then as written.
//
// Edits act on the entry itself: the folders leading to it are resolved (and must stay inside the
// root), then the last name is handled relative to its opened parent folder, so a link is renamed
// or deleted as a link and a concurrent swap of a folder for a link cannot redirect the edit
// outside the root. A rename or move never overwrites (renameat2 with RENAME_NOREPLACE), and it
// carries the workspace database's rows of the moved media files along in the same operation, so
// a file keeps its transcript, marks, voice activity and index under its new name.
//
// Failures are fixed English texts. Every check runs before the disk is touched.
//
// Thread-safety: no state; concurrent calls are independent (the file system decides races).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"
#include "records/files.hpp"
#include "support/result.hpp"

namespace tamrix::files {

struct WorkspaceTreeSnapshot {
  std::string root_name;
  std::string root_path;
  double generated_at = 0;
  std::vector<WorkspaceTreeNode> nodes;
  bool operator==(const WorkspaceTreeSnapshot&) const = default;
};

struct WorkspaceTreeSearchResult {
  std::string query;
  WorkspaceTreeSnapshot snapshot;
  std::int32_t match_count = 0;
  std::vector<std::string> matched_ids;
  std::vector<std::string> expanded_ids;
  bool operator==(const WorkspaceTreeSearchResult&) const = default;
};

// A rename or move about to happen on disk: the canonical paths of the entry before and after,
// and its relative paths. The records keeper prepares its database change (not yet committed)
// and returns the step that commits it; nothing returned means there is nothing to keep.
struct EntryMove {
  std::filesystem::path root;
  std::filesystem::path source;
  std::filesystem::path target;
  std::string source_relative;
  std::string target_relative;
};
using CommitRecords = std::function<Status()>;
using RecordsKeeper = std::function<Result<CommitRecords>(const EntryMove&)>;

bool is_hidden_tree_entry(std::string_view name);
// The trimmed name, refused when empty, "." or "..", or holding "/" or "\".
Result<std::string> validate_entry_name(std::string_view name);

Result<WorkspaceTreeSnapshot> build_tree_snapshot(const std::filesystem::path& folder);
Result<WorkspaceTreeSearchResult> search_tree(const std::filesystem::path& folder, std::string_view query);
Result<WorkspaceTreeSnapshot> rename_tree_entry(const std::filesystem::path& folder, std::string_view relative_path,
                                                std::string_view next_name, const RecordsKeeper& keep_records = {});
Result<WorkspaceTreeSnapshot> move_tree_entry(const std::filesystem::path& folder,
                                              std::string_view source_relative_path,
                                              std::string_view target_directory_relative_path,
                                              std::optional<std::string_view> target_name,
                                              const RecordsKeeper& keep_records = {});
Result<WorkspaceTreeSnapshot> delete_tree_entry(const std::filesystem::path& folder, std::string_view relative_path);
// The node of one entry named by a path on disk, with its whole listed subtree; nothing when the
// entry is hidden, gone, outside the root or not listed.
Result<std::optional<WorkspaceTreeNode>> build_tree_node_for_path(const std::filesystem::path& folder,
                                                                  const std::filesystem::path& path);

}  // namespace tamrix::files

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceTreeSnapshot> {
  using T = tamrix::files::WorkspaceTreeSnapshot;
  static constexpr std::string_view name = "WorkspaceTreeSnapshot";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/files/workspace_tree.hpp");
  static constexpr auto list = std::tuple{
      field("rootName", &T::root_name),
      field("rootPath", &T::root_path),
      field("generatedAt", &T::generated_at),
      field("nodes", &T::nodes),
  };
};

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceTreeSearchResult> {
  using T = tamrix::files::WorkspaceTreeSearchResult;
  static constexpr std::string_view name = "WorkspaceTreeSearchResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/files/workspace_tree.hpp");
  static constexpr auto list = std::tuple{
      field("query", &T::query),
      field("snapshot", &T::snapshot),
      field("matchCount", &T::match_count),
      field("matchedIds", &T::matched_ids),
      field("expandedIds", &T::expanded_ids),
  };
};
