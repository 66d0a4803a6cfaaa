// The agent bridge: an outside AI agent, working on files, does the highlight or duplicate
// detection of one video in place of the built-in LLM client.
//
// Preparing a session writes a session file (ai/agent_session_file.hpp) and registers it here,
// in memory, under the file's path text; the agent fills the file's answer slot and the interface
// passes the file's text to an apply command, which checks it against the registered session
// before anything is written. The registry is one process-wide map behind one mutex, empty after
// every start (files left on disk are never read back), at most one session per video and kind;
// keys are compared as exact texts. A failed apply leaves its session registered so the agent can
// correct its answer; a session is stale when the segments offered to the agent, computed again,
// differ from those stored at preparation.
//
// Offsets: an agent's duplicate ranges count characters of the offered (trimmed) segment text;
// they become UTF-16 code units of the stored segment text before they are marked.
//
// Thread-safety: every function may be called from any thread; the registry lock is held only for
// short look-ups, inserts and removals (and while `read_agent_highlights` reads the file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/connection.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::ai {

enum class AgentSessionKind { Highlights, Duplicates };

struct ScoredLabel {
  std::string label;
  double score = 0;
  bool operator==(const ScoredLabel&) const = default;
};

struct EligibleSegment {
  std::int64_t id = 0;
  double start = 0;  // seconds
  double end = 0;
  std::string speaker;
  std::string text;
  std::optional<ScoredLabel> emotion;
  std::vector<ScoredLabel> audio_events;
  bool operator==(const EligibleSegment&) const = default;
};

// One stored transcript segment as highlight detection sees it; deleted ranges in UTF-16 code
// units of `text`.
struct HighlightSegmentInput {
  std::string speaker;
  std::string text;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> deleted_ranges;
  std::int64_t id = 0;
  double start = 0;
  double end = 0;
};

// Who the segments are offered to: the LLM sees speaker labels for unnamed speakers and never a
// deleted range with a negative offset; the agent sees blank speakers and offsets raised to 0.
enum class SegmentAudience { Llm, Agent };

// A label with a time span: the emotion of a voice-activity range or a recognised sound event.
struct TimedLabel {
  std::string label;
  double start = 0;  // seconds
  double end = 0;
  double confidence = 0;
};

// A time span in seconds of a segment left out because some of its text is deleted.
using ExcludedRange = std::pair<double, double>;

struct AgentBridgeSession {
  std::string media_file_path;
  std::string session_id;
  std::vector<EligibleSegment> eligible_segments;
  std::int64_t media_file_id = 0;
  std::int32_t workspace_id = 0;
  AgentSessionKind kind = AgentSessionKind::Highlights;
};

// One item of an agent's duplicate answer as read; offsets in characters.
struct AgentDuplicateRange {
  std::int64_t segment_id = 0;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::string text;
};

// A checked duplicate range, still in characters of the offered segment text.
struct CheckedDuplicateRange {
  std::string text;
  std::int32_t segment_id = 0;
  std::int32_t start_offset = 0;
  std::int32_t end_offset = 0;
  bool operator==(const CheckedDuplicateRange&) const = default;
};

inline constexpr std::string_view AGENT_BRIDGE_INT_CONVERSION_ERROR = "out of range integral type conversion attempted";

Status register_agent_session(const std::string& path, AgentBridgeSession session);
// A copy of the session registered under `path` for `kind`; else error "session".
Result<AgentBridgeSession> find_agent_session(const std::string& path, AgentSessionKind kind);
bool agent_session_exists(const std::string& path);
void remove_agent_session(const std::string& path);

// Commands: the whole session file of a registered session; the removal of one (absent is fine).
Result<std::string> read_agent_highlights(const std::string& file_path);
Status cancel_agent_highlights(const std::string& file_path);

std::vector<HighlightSegmentInput> build_highlight_source_segments(const transcript::StoredTranscriptRecord& stored,
                                                                   SegmentAudience audience);
// "SPEAKER_" and the id with at least two digits: SPEAKER_07, SPEAKER_123.
std::string speaker_label(std::int32_t speaker_id);
// Some range is non-empty and starts inside the text (UTF-16 code units).
bool has_valid_utf16_range(std::string_view text, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);
// Some deleted range of the segment is non-empty and starts inside its text.
bool has_valid_utf16_range(const HighlightSegmentInput& segment);
// The spans of the segments with deleted text whose times are usable, in transcript order.
std::vector<ExcludedRange> collect_excluded_ranges(const std::vector<HighlightSegmentInput>& segments);
// The segments a model or an agent may refer to: no deleted text, a non-blank text, usable times;
// each with its strongest overlapping emotion (the later one on equal confidence) and every
// overlapping sound event, in the order given, confidences clamped to 0..1.
std::vector<EligibleSegment> build_eligible_segments(const std::vector<HighlightSegmentInput>& segments,
                                                     const std::vector<TimedLabel>& emotions = {},
                                                     const std::vector<TimedLabel>& sound_events = {});

// The agent's view of the media file's transcript in stored order; "rust.ai_highlights.error.
// transcript_required" when it has none.
Result<std::vector<HighlightSegmentInput>> load_agent_session_segments(std::int32_t workspace_id,
                                                                       const std::string& media_file_path);
// The same on the workspace's open database, for a media path the caller found inside the workspace.
Result<std::vector<HighlightSegmentInput>> load_agent_session_segments(db::Connection& conn,
                                                                       const std::string& media_file_path);
Result<std::vector<EligibleSegment>> agent_session_eligible_segments(db::Connection& conn,
                                                                     const std::string& media_file_path);
nlohmann::json eligible_segment_json(const EligibleSegment& segment);

// "rust.agent_bridge.error" {"session_id"} unless the answer is an object whose "session_id" is
// the session's id.
Status check_answer_session(const nlohmann::json& answer, const std::string& session_id);

Result<std::vector<CheckedDuplicateRange>> extract_agent_duplicate_result(const nlohmann::json& answer,
                                                                          const std::string& session_id,
                                                                          const std::vector<EligibleSegment>& eligible);

}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::AgentDuplicateRange> {
  using T = tamrix::ai::AgentDuplicateRange;
  static constexpr std::string_view name = "AgentDuplicateRange";
  static constexpr auto list = std::tuple{
      field("segment_id", &T::segment_id),
      field("start_offset", &T::start_offset),
      field("end_offset", &T::end_offset),
      field("text", &T::text),
  };
};
