#include "ai/agent_highlights.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "ai/highlight_rows.hpp"
#include "i18n/messages.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "support/json_reader.hpp"
#include "workspace/highlights.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::ai {

using workspace::agent_bridge_error;

Result<std::optional<std::vector<LlmHighlight>>> read_agent_highlight_result(const nlohmann::json& answer,
                                                                             const std::string& session_id) {
  if (auto st = check_answer_session(answer, session_id); !st) return failure(std::move(st.error()));
  const auto slot = answer.find("highlight_result");
  if (slot == answer.end() || slot->is_null()) return std::optional<std::vector<LlmHighlight>>();
  if (!slot->is_array()) return failure(agent_bridge_error("highlight_result"));
  auto items = records::read<std::vector<LlmHighlight>>(*slot);
  if (!items) return failure(agent_bridge_error(items.error()));
  return std::optional<std::vector<LlmHighlight>>(std::move(*items));
}

Result<std::vector<NormalizedHighlight>> validate_agent_highlights(const std::vector<LlmHighlight>& candidates,
                                                                   const std::vector<EligibleSegment>& eligible,
                                                                   const std::vector<ExcludedRange>& excluded) {
  const auto position = [&](std::int64_t id) {
    return std::find_if(eligible.begin(), eligible.end(), [&](const auto& s) { return s.id == id; });
  };
  for (const auto& c : candidates) {
    const auto start = position(c.start_segment_id);
    const auto end = position(c.end_segment_id);
    if (start == eligible.end() || end == eligible.end() || end < start)
      return failure(i18n::lookup_message("rust.agent_highlights.invalid_result"));
  }
  return normalize_llm_highlights(candidates, eligible, excluded);
}

Result<std::uint32_t> apply_agent_highlights(records::EventSink& sink, const std::string& file_path,
                                             const std::string& result_content) {
  auto session = find_agent_session(file_path, AgentSessionKind::Highlights);
  if (!session) return failure(std::move(session.error()));
  auto answer = json::parse(result_content);
  if (!answer) return failure(agent_bridge_error(answer.error()));
  auto candidates = read_agent_highlight_result(*answer, session->session_id);
  if (!candidates) return failure(std::move(candidates.error()));
  if (!*candidates) return failure(agent_bridge_error("highlight_result"));

  // One opening for the check and the write: a folder moved or deleted meanwhile fails here instead of
  // being recreated around a new database by a second opening.
  auto databases = workspace::open_workspace_media(session->workspace_id, session->media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  auto sources = load_agent_session_segments(databases->main(), session->media_file_path);
  if (!sources) return failure(std::move(sources.error()));
  const auto eligible = build_eligible_segments(*sources);
  if (eligible != session->eligible_segments) return failure(i18n::lookup_message("rust.agent_bridge.stale"));
  auto highlights = validate_agent_highlights(**candidates, eligible, collect_excluded_ranges(*sources));
  if (!highlights) return failure(std::move(highlights.error()));

  if (!agent_session_exists(file_path)) return failure(agent_bridge_error("session"));
  if (auto st = workspace::replace_video_highlights(databases->main(), session->media_file_id,
                                                    to_highlight_rows(*highlights));
      !st)
    return failure(std::move(st.error()));
  remove_agent_session(file_path);

  const auto count =
      static_cast<std::uint32_t>(std::min<std::size_t>(highlights->size(), std::numeric_limits<std::uint32_t>::max()));
  const events::AgentHighlightsResultEvent payload{count, std::nullopt, session->media_file_path,
                                                   session->workspace_id};
  (void)sink.emit_json_text(events::agent_highlights_result.name, records::write_text(payload));
  return count;
}

}  // namespace tamrix::ai
