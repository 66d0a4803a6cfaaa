// Commands of subtitle search and its facets.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_search(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<std::vector<WorkspaceSubtitleSearchResult>>(WorkspaceSubtitleSearchRequest)>(
      table, "search_workspace_subtitles", params("request"));
  declare<Result<WorkspaceSubtitleSearchFacets>(std::int32_t)>(table, "get_workspace_subtitle_search_facets",
                                                               params("workspace_id"));
}

}  // namespace tamrix::commands
