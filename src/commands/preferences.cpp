// Commands of the demonstration greeting and the preferences file.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/preferences.hpp"

#include "commands/groups.hpp"

namespace tamrix::commands {

void bind_preferences(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"greet", Inline, " Simple greeting command for demonstration purposes."}, params("name"),
       &settings::greet);
  bind(table,
       {"load_preferences", Task,
        " Loads user preferences from disk.\n Returns default preferences if the file doesn't exist."},
       params("app"), &settings::load_preferences);
  bind(table,
       {"save_preferences", Task,
        " Saves user preferences to disk.\n Uses atomic write (temp file + rename) to prevent corruption."},
       params("app", "preferences"), &settings::save_preferences);
}

}  // namespace tamrix::commands
