// Commands of recovery files, whose failures are typed.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/recovery.hpp"

#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_recovery(ipc::CommandTable& table) {
  using namespace ipc;
  bind(
      table,
      {"save_emergency_data", Task,
       " Saves emergency data to a JSON file for later recovery.\n Validates filename and enforces a 10MB size limit."},
      params("app", "filename", "data"), &settings::save_emergency_data);
  bind(table,
       {"load_emergency_data", Task,
        " Loads emergency data from a previously saved JSON file.\n Returns FileNotFound if the file doesn't exist."},
       params("app", "filename"), &settings::load_emergency_data);
  bind(table,
       {"cleanup_old_recovery_files", Task,
        " Removes recovery files older than 7 days.\n Returns the count of removed files."},
       params("app"), &settings::cleanup_old_recovery_files);
}

}  // namespace tamrix::commands
