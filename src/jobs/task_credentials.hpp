// Where the signed-in user's token for the maker's service lives while tasks wait for it.
//
// A task row is plain text in the application database, so the token never goes into it: the
// enqueue command stores the token in the sensitive store and writes "authToken" empty; the
// executor asks for it when it runs. Rows written by older versions that still hold a token are
// moved over once at start-up (migrate_task_auth_tokens) and the row keeps the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

inline constexpr std::string_view USER_AUTH_TOKEN_ENTRY = "user_auth_token";
// The sensitive store derives its key from this password and the private salt file; every
// back-end entry (tokens, supplier API keys) is stored under it.
inline constexpr std::string_view BACKEND_VAULT_PASSWORD = "";

// Replaces the stored token; the store's own failure text.
Status store_user_auth_token(const settings::AppPaths& app, std::string_view token);

// Keeps the token for one execution alone (the entry the executor reads first).
Status store_task_auth_token(const settings::AppPaths& app, std::int64_t task_execution_id, std::string_view token);
// Removes the execution's own entry; no entry is no failure.
Status forget_task_auth_token(const settings::AppPaths& app, std::int64_t task_execution_id);

// The token a task should use: `from_parameters` when a row written long ago still carries one,
// else the token moved from that row (`task_execution_id`), else the user's current token; empty
// when none is stored.
Result<std::string> task_auth_token(const settings::AppPaths& app, std::int64_t task_execution_id,
                                    std::string_view from_parameters);

// Moves every token found in the rows' parameters into the sensitive store (under the row's own
// entry, so a token never replaces a newer one) and blanks it in the row. Idempotent.
Status migrate_task_auth_tokens(const settings::AppPaths& app, tasks::TaskQueue& queue);

}  // namespace tamrix::jobs
