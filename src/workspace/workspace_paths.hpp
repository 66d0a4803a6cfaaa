// Workspace paths: the one rule that turns a workspace's stored folder and a path sent by the
// interface into real files that lie inside that folder.
//
// Every operation on a workspace starts from the folder text stored in its registry row. The root
// is that folder canonicalised (absolute, every link resolved), so two spellings of one folder, or
// a link to it, name the same root, and a folder that was moved or replaced by a file is noticed at
// once: nothing is cached, every call asks the file system again.
//
// A relative path from the interface names an entry below the root with "/" (or "\") between plain
// names. It is checked as text first (no "..", no root, no drive prefix, no leading "."), then
// joined to the root and canonicalised, and the canonical result must still lie inside the root
// component by component. Because the containment test runs on the canonical path, a link inside
// the workspace that leads outside it is refused, and "/work2/a.mov" is not inside "/work".
//
// Failures are plain English texts (not catalogue keys) that callers pass on or wrap.
//
// Thread-safety: no state; any thread may call any function at any time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tamrix::workspace {

// An entry of the workspace, canonical and inside the root: a folder is opened in the file
// manager, anything else is revealed in its folder.
struct ResolvedWorkspaceEntry {
  enum class Kind { Directory, Item };
  Kind kind = Kind::Directory;
  std::filesystem::path path;
  bool operator==(const ResolvedWorkspaceEntry&) const = default;
};

// The canonical root of the stored folder; it must exist and be a directory (links followed).
Result<std::filesystem::path> resolve_workspace_dir(const std::filesystem::path& workspace_path);
// <root>/.tamrix/db.sqlite and <root>/.tamrix/vec.sqlite; neither the folder nor the file is
// created or checked here.
Result<std::filesystem::path> resolve_workspace_database_path(const std::filesystem::path& workspace_path);
Result<std::filesystem::path> resolve_workspace_vector_database_path(const std::filesystem::path& workspace_path);

// The text with white space and then "/" removed at both ends, as a view into `relative_path`
// (not rebuilt: inner "." and doubled separators stay), once every component is a plain name.
Result<std::string_view> validate_workspace_relative_path(std::string_view relative_path);
// The plain names of a validated relative path, in order; empty components and inner "." are
// dropped, "/" and "\" both separate.
std::vector<std::string> relative_path_components(std::string_view validated);
// `root` joined with the components of a validated relative path.
std::filesystem::path join_relative_path(const std::filesystem::path& root, std::string_view validated);

// True when the canonical `path` is `root` or lies below it, compared component by component.
bool is_inside_root(const std::filesystem::path& root, const std::filesystem::path& path);

// The canonical path of a file inside `root`, which must already be canonical (the result of
// resolve_workspace_dir).
Result<std::filesystem::path> resolve_workspace_media_file(const std::filesystem::path& root,
                                                           std::string_view relative_path);
// The root itself without a relative path, else the canonical entry it names.
Result<ResolvedWorkspaceEntry> resolve_workspace_entry(const std::filesystem::path& workspace_path,
                                                       std::optional<std::string_view> relative_path);

}  // namespace tamrix::workspace
