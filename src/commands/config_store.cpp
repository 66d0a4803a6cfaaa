// Commands of the configuration store.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_config_store(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<std::optional<nlohmann::json>>(std::string)>(table, "get_config_value", params("key"));
  declare<Result<void>(std::string, nlohmann::json)>(table, "set_config_value", params("key", "value"));
}

}  // namespace tamrix::commands
