// Workspace commands: the bodies of the interface's commands that change the workspace registry
// (create, activate, rename, delete), and the agent exchange folder inside a workspace.
//
// All of them work on the application database (app_database_path) and open their own connection
// for the call. A created or activated workspace is also opened to the interface's file access of
// the running shell application (injected state); a failure there is reported, while the registry
// change stays.
//
// Thread-safety: the commands keep no state and may run concurrently; SQLite serialises their
// writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::shell {
class App;
}

namespace tamrix::workspace {

struct CreateWorkspaceResult {
  workspace::WorkspaceRecord workspace;
  bool opened_existing = false;  // the folder already held a ".tamrix" folder
};

inline constexpr std::string_view AGENT_BRIDGE_DIR_NAME = "agent_bridge";

// Every registered workspace, most recently opened first.
Result<std::vector<WorkspaceRecord>> list_workspaces();
// `parent_path` is the folder that becomes the workspace; `name` its display name. A folder that
// already holds ".tamrix" is opened instead (the name is then ignored). The file-system root and
// the home folder itself are refused.
Result<CreateWorkspaceResult> create_workspace(shell::App& app, const std::string& name,
                                               const std::string& parent_path);
// Registers the folder (reviving an archived row, refreshing its update time) and opens it to the
// interface's file access; the file-system root and the home folder itself are refused before
// anything is written. A failure of the scope step leaves the registration in place.
Result<workspace::WorkspaceRecord> open_workspace(shell::App& app, const std::string& local_path);
// Moves the workspace to the head of the list: its updated_at becomes strictly greater than before.
Result<WorkspaceRecord> activate_workspace(shell::App& app, std::int32_t workspace_id);
Result<WorkspaceRecord> rename_workspace(std::int32_t workspace_id, const std::string& next_name);
// Archives the row; the folder and its data are left untouched.
Status delete_workspace(std::int32_t workspace_id);

// The agent bridge's failure: "rust.agent_bridge.error" with `error`, translated now.
std::string agent_bridge_error(std::string_view error);

// root/.tamrix/agent_bridge, created when missing, canonical, and checked to stay inside the root
// (the canonical root) so that a link cannot lead the exchange files out of the workspace.
Result<std::filesystem::path> ensure_agent_bridge_dir(const std::filesystem::path& workspace_root);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::CreateWorkspaceResult> {
  using T = tamrix::workspace::CreateWorkspaceResult;
  static constexpr std::string_view name = "CreateWorkspaceResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/workspace_commands.hpp");
  static constexpr auto list = std::tuple{
      field("workspace", &T::workspace),
      field("openedExisting", &T::opened_existing),
  };
};
