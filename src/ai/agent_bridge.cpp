/*
 * Keeps an in-memory table of agent sessions keyed by file path, and prepares and checks the
 * transcript data exchanged with an agent. A stored transcript becomes plain segments, which are
 * then split: those with a deleted range give time ranges to exclude, while clean, non-blank,
 * properly timed ones become eligible segments. An agent's answer is accepted only if it carries
 * the expected session id and each range it names quotes an eligible segment exactly. The session
 * table is the one piece of shared state here, and its mutex guards every access; the transcript
 * functions work only on what they are given or load.
 */
#include "ai/agent_bridge.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ai/duplicate_text.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/workspace_commands.hpp"

namespace tamrix::ai {
namespace {

using workspace::agent_bridge_error;

// The mutex covers the map as a whole, so a check and the change that depends on it must happen
// under one lock.
struct Registry {
  std::mutex mutex;
  std::map<std::string, AgentBridgeSession> sessions;
};

// The static is built on the first call, which C++ makes thread-safe, and lives until the process
// ends.
Registry& registry() {
  static Registry r;
  return r;
}

std::string session_error() { return agent_bridge_error("session"); }

}  // namespace

// Leaves at most one session for a workspace, media file and kind: an older one is dropped even if
// it sits under another path, and a session already at this path is overwritten. The erase has to
// come before the insert, since it reads the session that the insert moves from and would
// otherwise remove the new entry too.
Status register_agent_session(const std::string& path, AgentBridgeSession session) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sessions, [&](const auto& entry) {
    const auto& s = entry.second;
    return s.workspace_id == session.workspace_id && s.media_file_path == session.media_file_path &&
           s.kind == session.kind;
  });
  r.sessions.insert_or_assign(path, std::move(session));
  return {};
}

// A path registered for the other kind fails with the same error as an unknown path. The session
// is returned as a copy, so the caller holds nothing inside the map once the lock is released.
Result<AgentBridgeSession> find_agent_session(const std::string& path, AgentSessionKind kind) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.sessions.find(path);
  if (it == r.sessions.end() || it->second.kind != kind) return failure(session_error());
  return it->second;
}

bool agent_session_exists(const std::string& path) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.sessions.contains(path);
}

void remove_agent_session(const std::string& path) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sessions.erase(path);
}

// The lock is held through the whole read, so the session cannot be removed or replaced halfway,
// and other session calls wait meanwhile. The session's kind is not looked at.
Result<std::string> read_agent_highlights(const std::string& file_path) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.sessions.contains(file_path)) return failure(session_error());
  std::ifstream in(file_path, std::ios::binary);
  if (!in) return failure(agent_bridge_error(std::error_code(errno, std::generic_category()).message()));
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  if (!text::is_valid_utf8(text)) return failure(agent_bridge_error("stream did not contain valid UTF-8"));
  return text;
}

// Forgets the session but leaves the file on disk; later reads of this path fail with the session
// error. Cancelling an unknown path also succeeds.
Status cancel_agent_highlights(const std::string& file_path) {
  remove_agent_session(file_path);
  return {};
}

// Pads to two digits: 3 gives SPEAKER_03 and 123 gives SPEAKER_123. A negative id keeps its sign
// unpadded, so -1 gives SPEAKER_-1.
std::string speaker_label(std::int32_t speaker_id) {
  std::string digits = std::to_string(speaker_id);
  if (speaker_id >= 0 && digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return "SPEAKER_" + digits;
}

std::vector<HighlightSegmentInput> build_highlight_source_segments(const transcript::StoredTranscriptRecord& stored,
                                                                   SegmentAudience audience) {
  std::vector<HighlightSegmentInput> out;
  out.reserve(stored.segments.size());
  for (const auto& segment : stored.segments) {
    // A stored name wins for both audiences. Without one, the Llm audience gets a numbered label
    // or UNKNOWN, and the Agent audience an empty speaker.
    std::string speaker;
    if (segment.speaker_name) speaker = *segment.speaker_name;
    else if (audience == SegmentAudience::Llm)
      speaker = segment.speaker_id ? speaker_label(*segment.speaker_id) : "UNKNOWN";
    HighlightSegmentInput input{std::move(speaker),
                                segment.text,
                                {},
                                segment.id,
                                media_time::ms_to_seconds(segment.start_ms),
                                media_time::ms_to_seconds(segment.end_ms)};
    for (const auto& range : segment.deleted_ranges) {
      // Negative offsets must go before the unsigned cast, which would turn them into huge
      // numbers. A range of -3 to 5 is dropped for Llm but becomes 0 to 5 for Agent.
      if (audience == SegmentAudience::Llm && (range.start_offset < 0 || range.end_offset < 0)) continue;
      input.deleted_ranges.emplace_back(static_cast<std::uint64_t>(std::max(range.start_offset, 0)),
                                        static_cast<std::uint64_t>(std::max(range.end_offset, 0)));
    }
    out.push_back(std::move(input));
  }
  return out;
}

// True if at least one range is non-empty and starts inside the text; its end may lie beyond. For
// "abc", 2 to 9 counts, while 3 to 5 and 1 to 1 do not.
bool has_valid_utf16_range(std::string_view text, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  const std::uint64_t length = text::count_utf16_units(text);
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const auto& r) { return r.first < r.second && r.first < length; });
}

bool has_valid_utf16_range(const HighlightSegmentInput& segment) {
  return has_valid_utf16_range(segment.text, segment.deleted_ranges);
}

namespace {

bool has_usable_times(double start, double end) {
  return std::isfinite(start) && start >= 0 && std::isfinite(end) && start < end;
}

// Both comparisons are strict, so merely touching is no overlap: a label from 0 to 2 misses a
// segment from 2 to 5. A NaN time makes the comparison false as well.
bool overlaps(const TimedLabel& label, const HighlightSegmentInput& segment) {
  return segment.end > label.start && label.end > segment.start;
}

// Runs before the clamp because std::clamp would let a NaN through. Infinity therefore ends as 0,
// not 1.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }
double unit_confidence(double confidence) { return std::clamp(finite_or_zero(confidence), 0.0, 1.0); }

}  // namespace

// One deleted range excludes the segment's whole time span, not just the deleted words.
std::vector<ExcludedRange> collect_excluded_ranges(const std::vector<HighlightSegmentInput>& segments) {
  std::vector<ExcludedRange> out;
  for (const auto& s : segments)
    if (has_valid_utf16_range(s) && has_usable_times(s.start, s.end)) out.emplace_back(s.start, s.end);
  return out;
}

// Input order is kept. A segment with blank text or unusable times is left out here and in
// collect_excluded_ranges alike. The text is stored trimmed, and offsets in an agent's answer are
// checked against this trimmed text.
std::vector<EligibleSegment> build_eligible_segments(const std::vector<HighlightSegmentInput>& segments,
                                                     const std::vector<TimedLabel>& emotions,
                                                     const std::vector<TimedLabel>& sound_events) {
  std::vector<EligibleSegment> out;
  for (const auto& s : segments) {
    const auto trimmed = text::trim(s.text);
    if (has_valid_utf16_range(s) || trimmed.empty() || !has_usable_times(s.start, s.end)) continue;
    EligibleSegment item{s.id,         s.start, s.end, std::string(text::trim(s.speaker)), std::string(trimmed),
                         std::nullopt, {}};
    // Labels compete on their unclamped confidence, so 1.5 beats 1.2 although either would be
    // stored as 1.0.
    const TimedLabel* strongest = nullptr;
    for (const auto& e : emotions) {
      if (!overlaps(e, s) || text::trim(e.label).empty()) continue;
      // A confidence that is not a finite number competes as 0; a later label of equal confidence wins.
      if (strongest == nullptr || finite_or_zero(e.confidence) >= finite_or_zero(strongest->confidence)) strongest = &e;
    }
    if (strongest != nullptr)
      item.emotion = ScoredLabel{std::string(text::trim(strongest->label)), unit_confidence(strongest->confidence)};
    // Unlike emotions, every overlapping sound event with a non-blank label is kept, repeats
    // included.
    for (const auto& e : sound_events)
      if (overlaps(e, s) && !text::trim(e.label).empty())
        item.audio_events.push_back({std::string(text::trim(e.label)), unit_confidence(e.confidence)});
    out.push_back(std::move(item));
  }
  return out;
}

Result<std::vector<HighlightSegmentInput>> load_agent_session_segments(std::int32_t workspace_id,
                                                                       const std::string& media_file_path) {
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  return load_agent_session_segments(databases->main(), media_file_path);
}

Result<std::vector<HighlightSegmentInput>> load_agent_session_segments(db::Connection& conn,
                                                                       const std::string& media_file_path) {
  auto loaded = transcript::load_stored_transcript(conn, media_file_path);
  if (!loaded) return failure(loaded.error());
  // Loading can succeed and still find no transcript; that case gets its own message.
  if (!*loaded) return failure(i18n::lookup_message("rust.ai_highlights.error.transcript_required"));
  return build_highlight_source_segments(**loaded, SegmentAudience::Agent);
}

Result<std::vector<EligibleSegment>> agent_session_eligible_segments(db::Connection& conn,
                                                                     const std::string& media_file_path) {
  auto segments = load_agent_session_segments(conn, media_file_path);
  if (!segments) return failure(segments.error());
  return build_eligible_segments(*segments);
}

// All keys are present in every object: a missing emotion is written as null and missing sound
// events as an empty array.
nlohmann::json eligible_segment_json(const EligibleSegment& s) {
  auto label = [](const ScoredLabel& l) { return nlohmann::json{{"label", l.label}, {"score", l.score}}; };
  nlohmann::json events = nlohmann::json::array();
  for (const auto& e : s.audio_events) events.push_back(label(e));
  return nlohmann::json{{"audio_events", std::move(events)},
                        {"emotion", s.emotion ? label(*s.emotion) : nlohmann::json(nullptr)},
                        {"end", s.end},
                        {"id", s.id},
                        {"speaker", s.speaker},
                        {"start", s.start},
                        {"text", s.text}};
}

// An answer that is not an object, lacks the id or holds a non-string id fails like a wrong id.
// The type is tested before get_ref, which throws on a mismatch.
Status check_answer_session(const nlohmann::json& answer, const std::string& session_id) {
  const nlohmann::json* id = nullptr;
  if (answer.is_object())
    if (auto m = answer.find("session_id"); m != answer.end()) id = &*m;
  if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>() != session_id)
    return failure(agent_bridge_error("session_id"));
  return {};
}

// All or nothing: the first bad item rejects the whole answer. A missing duplicate_result is
// handed to the reader as null.
Result<std::vector<CheckedDuplicateRange>> extract_agent_duplicate_result(
    const nlohmann::json& answer, const std::string& session_id, const std::vector<EligibleSegment>& eligible) {
  if (auto st = check_answer_session(answer, session_id); !st) return failure(std::move(st.error()));
  const auto slot = answer.find("duplicate_result");
  auto items = records::read<std::vector<AgentDuplicateRange>>(slot == answer.end() ? nlohmann::json(nullptr) : *slot);
  if (!items) return failure(agent_bridge_error(items.error()));
  constexpr auto I32_MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  std::vector<CheckedDuplicateRange> out;
  for (const auto& item : *items) {
    auto segment =
        std::find_if(eligible.begin(), eligible.end(), [&](const auto& s) { return s.id == item.segment_id; });
    // Only eligible segments can be named, so an id whose segment has a valid deleted range is
    // refused here.
    if (segment == eligible.end()) return failure(agent_bridge_error("segment_id"));
    // Offsets here count the elements of to_chars, not the UTF-16 units used for deleted ranges.
    const auto chars = to_chars(segment->text);
    // The quoted text must equal the slice: in "so so good", 3 to 5 must come with "so". The two
    // bounds tests run first, so the subtraction cannot wrap and substr cannot throw for a start
    // past the end.
    if (item.start_offset >= item.end_offset || item.end_offset > chars.size() ||
        from_chars(std::u32string_view(chars).substr(item.start_offset, item.end_offset - item.start_offset)) !=
            item.text)
      return failure(agent_bridge_error("offset/text"));
    // Checked before the casts below, which would silently change a value that does not fit in 32
    // bits.
    if (item.segment_id < std::numeric_limits<std::int32_t>::min() ||
        item.segment_id > std::numeric_limits<std::int32_t>::max() || item.start_offset > I32_MAX ||
        item.end_offset > I32_MAX)
      return failure(agent_bridge_error(AGENT_BRIDGE_INT_CONVERSION_ERROR));
    out.push_back({item.text, static_cast<std::int32_t>(item.segment_id), static_cast<std::int32_t>(item.start_offset),
                   static_cast<std::int32_t>(item.end_offset)});
  }
  return out;
}

}  // namespace tamrix::ai
