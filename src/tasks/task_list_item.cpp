/*
 * Turns a task row into the item the interface shows. Most values are copied as they are; the
 * parameters text first goes through a recursive search that blanks tokens, and a number the item
 * cannot represent is left empty.
 */
#include "tasks/task_list_item.hpp"

#include "support/json_reader.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tamrix::tasks {
namespace {

// Blanks the member wherever it stands; true when something was blanked.
bool blank_tokens(nlohmann::ordered_json& value) {
  bool changed = false;
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      // An empty token is no change, so such a text can be returned exactly as stored instead of
      // written anew.
      if (key == "authToken" && member.is_string() && !member.get_ref<const std::string&>().empty()) {
        member = "";
        changed = true;
      } else {
        // The recursive call stands first because || would skip it once changed is true, leaving
        // tokens in later members.
        changed = blank_tokens(member) || changed;
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) changed = blank_tokens(element) || changed;
  }
  return changed;
}

}  // namespace

std::string without_auth_token(const std::string& parameters_json) {
  if (parameters_json.find("\"authToken\"") == std::string::npos) return parameters_json;
  // The ordered type keeps the members in their written order, and the false argument turns a
  // parse error into a discarded value instead of an exception.
  auto value = nlohmann::ordered_json::parse(parameters_json, nullptr, false);
  if (value.is_discarded() || !blank_tokens(value)) return parameters_json;
  return json::dump(value);
}

TaskExecutionListItem from_task_execution(const TaskExecution& row) {
  TaskExecutionListItem item;
  item.id = std::to_string(row.id);
  // An id outside 32 bits is left out rather than wrapped: 2147483648 would otherwise show as
  // -2147483648.
  if (row.project_space_id && *row.project_space_id >= std::numeric_limits<std::int32_t>::min() &&
      *row.project_space_id <= std::numeric_limits<std::int32_t>::max())
    item.project_space_id = static_cast<std::int32_t>(*row.project_space_id);
  item.task_type = row.task_type;
  item.status = task_status_name(row.status);
  item.engine_name = row.engine_name;
  if (row.parameters_json) item.parameters_json = without_auth_token(*row.parameters_json);
  item.result_json = row.result_json;
  item.error_message = row.error_message;
  if (row.progress && std::isfinite(*row.progress)) item.progress = row.progress;
  item.queued_at = row.queued_at;
  item.started_at = row.started_at;
  item.completed_at = row.completed_at;
  item.created_at = row.created_at;
  item.updated_at = row.updated_at;
  return item;
}

}  // namespace tamrix::tasks
