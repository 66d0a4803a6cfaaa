// Commands of the DaVinci Resolve plug-in and the clips and timelines sent to it.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "export/davinci_commands.hpp"

namespace tamrix::commands {

void bind_davinci(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, "send_clips_to_davinci", params("state", "request"), &exporting::send_clips_to_davinci);
  bind(table, "create_davinci_timeline", params("state", "request"), &exporting::create_davinci_timeline);
  declare<Result<DavinciConnectionStatus>()>(table, "get_davinci_plugin_status", params());
  declare<Result<std::uint32_t>()>(table, "close_davinci_plugin_processes", params());
  declare<Result<DavinciPluginInstallation>()>(table, "get_davinci_plugin_installation", params());
  declare<Result<bool>()>(table, "is_davinci_plugin_installed", params());
  declare<Result<DavinciPluginInstallation>()>(table, "install_davinci_plugin", params());
  declare<Result<void>()>(table, "delete_davinci_plugin", params());
  declare<Result<void>()>(table, "open_davinci_plugin_directory", params());
}

}  // namespace tamrix::commands
