// The agent session file: one self-contained JSON document from which an outside agent does the
// highlight or duplicate detection of one video — the video's stored rows from both workspace
// databases, the segments the agent may refer to, the user's instructions and an empty slot for
// the answer. It lies in the workspace's .tamrix/agent_bridge folder, is named after the session
// id, and its path is registered as a session (ai/agent_bridge.hpp).
//
// Every object is built as a JSON value, so members appear in ascending key order, and the file is
// written with two-space indentation. Table rows come from a fixed list of tables, each with one
// bound id; identifiers and literals are quoted in the SQL, never spliced in raw. Voice profiles
// and embeddings stay out of the file: the agent needs none of them and they identify people.
// Nothing is written or registered until every row has been read.
//
// Thread-safety: a preparation opens its own connections; the registry lock is taken only to
// register the finished session.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/agent_bridge.hpp"
#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

Result<std::string> prepare_agent_session(std::int32_t workspace_id, const std::string& media_file_path,
                                          const std::string& custom_rules, AgentSessionKind kind);

// The rows of `table` (one of the fixed list) matching `condition` with `id` bound to its one
// placeholder, each as an object of column name to stored value; an empty array when the table
// does not exist.
Result<nlohmann::json> load_table_rows_json(db::Connection& conn, std::string_view table, std::string_view condition,
                                            std::int64_t id);

// Commands.
Result<std::string> prepare_agent_highlights(std::int32_t workspace_id, const std::string& media_file_path,
                                             const std::string& custom_highlight_rules);
Result<std::string> prepare_agent_duplicates(std::int32_t workspace_id, const std::string& media_file_path,
                                             const std::string& custom_rules);

}  // namespace tamrix::ai
