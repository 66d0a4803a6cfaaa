// Commands of the hot-word list.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"
#include "settings/hot_words.hpp"

namespace tamrix::commands {

void bind_zentik(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"load_zentik_hotwords", Task}, params("app"), &settings::load_zentik_hotwords);
}

}  // namespace tamrix::commands
