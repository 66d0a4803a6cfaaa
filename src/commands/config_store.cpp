// Commands of the configuration store.
// One line per command; see ipc/command_table.hpp for how a line becomes a dispatcher entry.
#include "settings/config_store.hpp"

#include "commands/groups.hpp"

namespace tamrix::commands {
namespace {

// The store answers null for a key it does not hold; the interface is told the value is optional.
Result<std::optional<nlohmann::json>> get_config_value(const settings::AppPaths& app, std::string_view key) {
  auto value = settings::get_config_value(app, key);
  if (!value) return failure(std::move(value).error());
  if (value->is_null()) return std::nullopt;
  return std::move(*value);
}

}  // namespace

void bind_config_store(ipc::CommandTable& table) {
  using namespace ipc;
  bind(table, {"get_config_value", Task, " Loads a config value from the application config store."},
       params("app", "key"), &get_config_value);
  bind(table, {"set_config_value", Task, " Stores a config value in the application config store."},
       params("app", "key", "value"), &settings::set_config_value);
}

}  // namespace tamrix::commands
