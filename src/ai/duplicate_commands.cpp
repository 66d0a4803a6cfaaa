/*
 * Runs duplicate detection directly on segments from the interface, or takes an outside agent's
 * finished answer and marks its ranges in the stored transcript. The second path first tests that
 * the answer still fits: the session is found, the JSON is parsed and checked against it, and the
 * transcript is loaded again and compared. Only then are character offsets converted to UTF-16
 * marks, stored, and announced with an event.
 */
#include "ai/duplicate_commands.hpp"

#include <algorithm>

#include "ai/agent_bridge.hpp"
#include "ai/duplicate_detection.hpp"
#include "i18n/messages.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"
#include "transcript/segment_edits.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::ai {
namespace {

// UTF-16 units of the first `chars` characters of `text`.
std::int32_t utf16_units_before(std::string_view text, std::size_t chars) {
  // An offset without a byte position counts the whole text. An emoji outside the basic plane
  // takes two units, so the first 2 characters of such an emoji followed by "ab" give 3.
  const auto byte = text::scalar_offset_to_byte(text, chars).value_or(text.size());
  return static_cast<std::int32_t>(text::count_utf16_units(text.substr(0, byte)));
}

}  // namespace

Result<IdentifyDuplicateSegmentsResult> identify_duplicate_segments(const IdentifyDuplicateSegmentsRequest& request) {
  log::warn("tamrix_lib::commands::ai",
            "AI duplicate detection command entry: segment_count=" + std::to_string(request.segments.size()) +
                " model=" + request.model + " endpoint=" + request.endpoint +
                " use_custom_llm_endpoint=" + (request.use_custom_llm_endpoint.value_or(false) ? "true" : "false"));
  return ai_identify_duplicates(request);
}

Result<std::uint32_t> apply_agent_duplicates(records::EventSink& sink, const std::string& file_path,
                                             const std::string& result_content) {
  auto session = find_agent_session(file_path, AgentSessionKind::Duplicates);
  if (!session) return failure(session.error());
  auto answer = json::parse(result_content);
  if (!answer) return failure(workspace::agent_bridge_error(answer.error()));
  auto ranges = extract_agent_duplicate_result(*answer, session->session_id, session->eligible_segments);
  if (!ranges) return failure(ranges.error());

  auto segments = load_agent_session_segments(session->workspace_id, session->media_file_path);
  if (!segments) return failure(segments.error());
  // The offered segments are rebuilt from the transcript as stored now. If they differ from those
  // in the session, the agent's offsets could point at other words, so the answer is refused.
  if (build_eligible_segments(*segments) != session->eligible_segments)
    return failure(i18n::lookup_message("rust.agent_bridge.stale"));
  if (!agent_session_exists(file_path)) return failure(workspace::agent_bridge_error("session"));

  // The agent counted characters of the offered text, which is the stored text trimmed.
  std::vector<transcript::TranscriptTextRangeInput> marks;
  for (const auto& r : *ranges) {
    auto stored = std::find_if(segments->begin(), segments->end(), [&](const auto& s) { return s.id == r.segment_id; });
    const std::string_view text = stored->text;
    const auto lead = static_cast<std::size_t>(text::trim(text).data() - text.data());
    // Marks count from the start of the stored text, so the units of the trimmed leading blanks
    // are added: with two leading spaces, an agent range 0 to 5 becomes 2 to 7.
    const std::int32_t offset = static_cast<std::int32_t>(text::count_utf16_units(text.substr(0, lead)));
    const std::string_view offered = text::trim(text);
    marks.push_back({r.segment_id, offset + utf16_units_before(offered, static_cast<std::size_t>(r.start_offset)),
                     offset + utf16_units_before(offered, static_cast<std::size_t>(r.end_offset)), r.text});
  }
  // An answer without ranges skips the store but still ends the session and emits an event with an
  // empty list.
  if (!marks.empty())
    if (auto st =
            transcript::mark_transcript_text_ranges_deleted(session->workspace_id, session->media_file_path, marks);
        !st)
      return failure(st.error());
  remove_agent_session(file_path);
  events::AiDuplicateDetectionCompletedEvent payload{session->workspace_id, session->media_file_path, marks};
  (void)sink.emit_json_text(events::ai_duplicate_detection_completed.name, records::write_text(payload));
  return static_cast<std::uint32_t>(std::min<std::size_t>(marks.size(), 0xFFFFFFFFu));
}

}  // namespace tamrix::ai
