// Commands of the demonstration greeting and the preferences file.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_preferences(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<std::string>(std::string)>(table, "greet", params("name"));
  declare<Result<AppPreferences>()>(table, "load_preferences", params());
  declare<Result<void>(AppPreferences)>(table, "save_preferences", params("preferences"));
}

}  // namespace tamrix::commands
