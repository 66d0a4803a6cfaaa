// Commands of the configuration store.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/config_store.hpp"

#include "commands/groups.hpp"
#include "i18n/program_texts.hpp"

namespace tamrix::commands {
namespace {

// The store answers null for a key it does not hold; the interface is told the value is optional.
Result<std::optional<nlohmann::json>> get_config_value(const settings::AppPaths& app, std::string_view key) {
  auto value = settings::get_config_value(app, key);
  if (!value) return failure(std::move(value).error());
  if (value->is_null()) return std::nullopt;
  return std::move(*value);
}

// A text the program stored (a task's failure) in the message language of the moment, which follows
// "ui.language.current": made again from the catalogue where it is the program's own.
Result<std::string> translate_program_text(std::string_view text) { return i18n::retranslate_program_text(text); }

}  // namespace

void bind_config_store(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"get_config_value", Task, " Loads a config value from the application config store."},
       params("app", "key"), &get_config_value);
  bind(table, {"set_config_value", Task, " Stores a config value in the application config store."},
       params("app", "key", "value"), &settings::set_config_value);
  bind(table,
       {"translate_program_text", Task,
        " Writes a text the program stored (a task's failure) in the current message language, where it\n"
        " is one of the program's own texts; any other text comes back as it is."},
       params("text"), &translate_program_text);
}

}  // namespace tamrix::commands
