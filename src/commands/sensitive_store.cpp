// Commands of the encrypted store for sensitive values.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/sensitive_store.hpp"

#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_sensitive_store(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table,
       {"set_sensitive_value", Task, " Stores a sensitive string value under a logical key in the encrypted store."},
       params("app", "vault_password", "key", "value"), &settings::set_sensitive_value);
  bind(table, {"get_sensitive_value", Task, " Loads a previously stored sensitive string value."},
       params("app", "vault_password", "key"), &settings::get_sensitive_value);
  bind(table, {"delete_sensitive_value", Task, " Deletes a stored sensitive value and returns whether it existed."},
       params("app", "vault_password", "key"), &settings::delete_sensitive_value);
}

}  // namespace tamrix::commands
