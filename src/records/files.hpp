// One node of the workspace file tree, as the interface receives it. It stays beside the event list
// because the event "workspace-tree-changed" carries it; the tree's snapshot and search result are in
// files/workspace_tree.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::files {

// One file or directory of the tree; `id` is text, unlike every other record identifier.
struct WorkspaceTreeNode {
  std::string id;
  std::string name;
  std::string relative_path;
  std::string absolute_path;
  bool is_directory = false;
  std::optional<double> size;
  std::optional<double> created_at;
  std::optional<double> modified_at;
  std::vector<WorkspaceTreeNode> children;
  bool operator==(const WorkspaceTreeNode&) const = default;
};

}  // namespace tamrix::files

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::files::WorkspaceTreeNode> {
  using T = tamrix::files::WorkspaceTreeNode;
  static constexpr std::string_view name = "WorkspaceTreeNode";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/files.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("name", &T::name),
      field("relativePath", &T::relative_path),
      field("absolutePath", &T::absolute_path),
      field("isDirectory", &T::is_directory),
      field("size", &T::size),
      field("createdAt", &T::created_at, may_be_absent),
      field("modifiedAt", &T::modified_at),
      field("children", &T::children),
  };
};
