// Commands of recovery files, whose failures are typed.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_recovery(ipc::CommandTable& table) {
  using namespace ipc;
  declare<std::expected<void, RecoveryError>(std::string, nlohmann::json)>(
      table, "save_emergency_data", params("filename", "data"));
  declare<std::expected<nlohmann::json, RecoveryError>(std::string)>(
      table, "load_emergency_data", params("filename"));
  declare<std::expected<std::uint32_t, RecoveryError>()>(table, "cleanup_old_recovery_files", params());
}

}  // namespace tamrix::commands
