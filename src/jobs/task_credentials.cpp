/*
 * Keeps task tokens in the sensitive store under one entry per execution plus one shared user
 * entry, and finds the right one when a task runs. Writing, reading, forgetting and the start-up
 * move build the execution entry through the same helper, so a token moved out of a row is found
 * under that row's id.
 */
#include "jobs/task_credentials.hpp"

#include <nlohmann/json.hpp>

#include "settings/logging.hpp"
#include "settings/sensitive_store.hpp"
#include "tasks/task_list_item.hpp"
#include "tasks/task_store.hpp"

namespace tamrix::jobs {
namespace {

// Execution 42 gives "task_auth_token.42". Changing the prefix would orphan the entries already
// stored.
std::string execution_entry(std::int64_t id) { return "task_auth_token." + std::to_string(id); }

}  // namespace

Status store_user_auth_token(const settings::AppPaths& app, std::string_view token) {
  return settings::write_sensitive_value(app, BACKEND_VAULT_PASSWORD, USER_AUTH_TOKEN_ENTRY, token);
}

Status store_task_auth_token(const settings::AppPaths& app, std::int64_t task_execution_id, std::string_view token) {
  return settings::write_sensitive_value(app, BACKEND_VAULT_PASSWORD, execution_entry(task_execution_id), token);
}

Status forget_task_auth_token(const settings::AppPaths& app, std::int64_t task_execution_id) {
  auto removed = settings::remove_sensitive_value(app, BACKEND_VAULT_PASSWORD, execution_entry(task_execution_id));
  if (!removed) return failure(removed.error());
  return {};
}

Result<std::string> task_auth_token(const settings::AppPaths& app, std::int64_t task_execution_id,
                                    std::string_view from_parameters) {
  if (!from_parameters.empty()) return std::string(from_parameters);
  // The execution's own entry comes before the shared one. A read failure ends the search at once
  // instead of falling back to the other token.
  for (const std::string& entry : {execution_entry(task_execution_id), std::string(USER_AUTH_TOKEN_ENTRY)}) {
    auto stored = settings::read_sensitive_value(app, BACKEND_VAULT_PASSWORD, entry);
    if (!stored) return failure(stored.error());
    // The outer check was for a failed read; this one is for presence, so an absent entry moves on
    // to the next.
    if (*stored) return std::move(**stored);
  }
  return std::string();
}

Status migrate_task_auth_tokens(const settings::AppPaths& app, tasks::TaskQueue& queue) {
  auto conn = queue.pool()->acquire();
  if (!conn) return failure("Failed to load task parameters: " + conn.error());
  auto rows = tasks::task_parameters_with_auth_token(**conn);
  if (!rows) return failure(rows.error());
  std::size_t moved = 0;
  for (const auto& [id, text] : *rows) {
    // With exceptions off, malformed text yields a value that is no object, so the row is skipped
    // and the move goes on.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object()) continue;
    auto token = value.find("authToken");
    if (token == value.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) continue;
    // The token is safe in the store before the row forgets it.
    if (auto st = settings::write_sensitive_value(app, BACKEND_VAULT_PASSWORD, execution_entry(id),
                                                  token->get_ref<const std::string&>());
        !st)
      return st;
    // A failure here keeps the rows already moved. This row still has its token, so the next start
    // writes the same entry again and retries.
    if (auto st = tasks::replace_task_parameters(**conn, id, tasks::without_auth_token(text)); !st) return st;
    ++moved;
  }
  if (moved > 0)
    log::info("tamrix_core::task_queue",
              "Moved the credentials of " + std::to_string(moved) + " task executions into the sensitive store");
  return {};
}

}  // namespace tamrix::jobs
