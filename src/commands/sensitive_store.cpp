// Commands of the encrypted store for sensitive values.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_sensitive_store(ipc::CommandTable& table) {
  using namespace ipc;
  declare<Result<void>(std::string, std::string, std::string)>(
      table, "set_sensitive_value", params("vault_password", "key", "value"));
  declare<Result<std::optional<std::string>>(std::string, std::string)>(
      table, "get_sensitive_value", params("vault_password", "key"));
  declare<Result<bool>(std::string, std::string)>(
      table, "delete_sensitive_value", params("vault_password", "key"));
}

}  // namespace tamrix::commands
