// Commands of the DaVinci Resolve plug-in and the clips and timelines sent to it.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "export/davinci_commands.hpp"
#include "export/davinci_plugin.hpp"
#include "export/davinci_processes.hpp"
#include "export/davinci_socket_server.hpp"

namespace tamrix::commands {

namespace {

// The check itself never fails, but the interface knows every command as one that may answer a
// failure text.
Result<bool> davinci_plugin_installed() { return davinci::is_davinci_plugin_installed(); }

}  // namespace

void bind_davinci(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"send_clips_to_davinci", Task}, params("state", "request"), &exporting::send_clips_to_davinci);
  bind(table, {"create_davinci_timeline", Task}, params("state", "request"), &exporting::create_davinci_timeline);
  bind(table, {"get_davinci_plugin_status", Task}, params("state"), &exporting::davinci_connection_status);
  bind(table, {"close_davinci_plugin_processes", Task}, params(), &davinci::close_davinci_plugin_processes);
  bind(table, {"get_davinci_plugin_installation", Task}, params(), &davinci::get_davinci_plugin_installation);
  bind(table, {"is_davinci_plugin_installed", Inline}, params(), &davinci_plugin_installed);
  bind(table, {"install_davinci_plugin", Task}, params(), &davinci::install_davinci_plugin);
  bind(table, {"delete_davinci_plugin", Task}, params(), &davinci::delete_davinci_plugin);
  bind(table, {"open_davinci_plugin_directory", Task}, params(), &davinci::open_davinci_plugin_directory);
}

}  // namespace tamrix::commands
