// Commands of subtitle search and its facets.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "analysis/subtitle_search.hpp"
#include "commands/groups.hpp"
#include "settings/app_paths.hpp"

namespace tamrix::commands {

void bind_search(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"search_workspace_subtitles", Task}, params("app", "request"), &analysis::search_workspace_subtitles);
  bind(table, {"get_workspace_subtitle_search_facets", Task}, params("workspace_id"),
       &analysis::get_workspace_subtitle_search_facets);
}

}  // namespace tamrix::commands
