// Commands of the compiled-in environment and the application version.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/env.hpp"

#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_env(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table,
       {"get_public_env", Task, " Returns the frontend-readable environment values of the active build profile."},
       params(), &settings::get_public_env);
  bind(table, {"get_public_env_value", Task, " Returns a single frontend-readable environment value."}, params("key"),
       &settings::get_public_env_value);
  bind(table, {"get_app_version", Task, " Returns the desktop application version from the build's package metadata."},
       params(), as_fallible<&settings::get_app_version>);
}

}  // namespace tamrix::commands
