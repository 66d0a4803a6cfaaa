#include "ai/highlight_detection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "ai/duplicate_reply.hpp"
#include "ai/highlight_placement.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view SELECTION_MODE = "high_recall_candidates";

bool valid_times(double start, double end) {
  return std::isfinite(start) && std::isfinite(end) && start >= 0 && start < end;
}

bool overlaps(const TimedLabel& label, const HighlightSegmentInput& segment) {
  return segment.end > label.start && label.end > segment.start;
}

double unit_confidence(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

std::string translated(std::string_view key, std::optional<std::string_view> locale, std::string error) {
  const i18n::MessageArg arg{"error", std::move(error)};
  return i18n::translate_message(key, locale, {&arg, 1});
}

}  // namespace

std::string llm_speaker_label(const transcript::StoredTranscriptSegment& segment) {
  if (segment.speaker_name) return *segment.speaker_name;
  if (segment.speaker_id) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", *segment.speaker_id);
    return "SPEAKER_" + std::string(digits);
  }
  return "UNKNOWN";
}

std::vector<HighlightSegmentInput> build_highlight_source_segments(
    const std::vector<transcript::StoredTranscriptSegment>& segments, HighlightAudience audience) {
  std::vector<HighlightSegmentInput> out;
  out.reserve(segments.size());
  for (const auto& s : segments) {
    HighlightSegmentInput input{audience == HighlightAudience::Llm ? llm_speaker_label(s) : s.speaker_name.value_or(""),
                                s.text,
                                {},
                                s.id,
                                s.start_ms / 1000.0,
                                s.end_ms / 1000.0};
    // A negative offset is raised to 0 rather than dropped: dropping it would show the model text
    // the user deleted.
    for (const auto& r : s.deleted_ranges)
      input.deleted_ranges.emplace_back(static_cast<std::uint64_t>(std::max(r.start_offset, 0)),
                                        static_cast<std::uint64_t>(std::max(r.end_offset, 0)));
    out.push_back(std::move(input));
  }
  return out;
}

bool has_valid_utf16_range(const HighlightSegmentInput& segment) {
  return has_valid_utf16_range(segment.text, segment.deleted_ranges);
}

std::vector<TimeRange> collect_excluded_ranges(const std::vector<HighlightSegmentInput>& segments) {
  std::vector<TimeRange> out;
  for (const auto& s : segments)
    if (has_valid_utf16_range(s) && valid_times(s.start, s.end)) out.push_back({s.start, s.end});
  return out;
}

std::vector<EligibleSegment> build_eligible_segments(const std::vector<HighlightSegmentInput>& segments,
                                                     const std::vector<TimedLabel>& emotions,
                                                     const std::vector<TimedLabel>& sound_events) {
  std::vector<EligibleSegment> out;
  for (const auto& s : segments) {
    if (has_valid_utf16_range(s)) continue;
    const auto text = text::trim(s.text);
    if (text.empty() || !valid_times(s.start, s.end)) continue;
    std::optional<ScoredLabel> emotion;
    for (const auto& e : emotions) {
      const auto label = text::trim(e.label);
      if (label.empty() || !overlaps(e, s)) continue;
      // On equal confidence the later annotation wins.
      const double confidence = unit_confidence(e.confidence);
      if (!emotion || confidence >= emotion->score) emotion = ScoredLabel{std::string(label), confidence};
    }
    std::vector<ScoredLabel> events;
    for (const auto& e : sound_events) {
      const auto label = text::trim(e.label);
      if (!label.empty() && overlaps(e, s)) events.push_back({std::string(label), unit_confidence(e.confidence)});
    }
    out.push_back({s.id, s.start, s.end, std::string(text::trim(s.speaker)), std::string(text), std::move(emotion),
                   std::move(events)});
  }
  return out;
}

Result<std::string> build_highlight_request_payload(std::string_view custom_rules,
                                                    const std::vector<EligibleSegment>& segments,
                                                    std::optional<std::string_view> locale) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& s : segments) items.push_back(eligible_segment_json(s));
  const nlohmann::json payload{{"selection_mode", SELECTION_MODE},
                               {"custom_highlight_rules", std::string(custom_rules)},
                               {"segments", std::move(items)}};
  try {
    return payload.dump();
  } catch (const nlohmann::json::exception& e) {
    return failure(translated("rust.ai_highlights.error.serialize_texts_failed", locale, e.what()));
  }
}

Result<std::vector<LlmHighlight>> parse_highlight_response(std::string_view reply,
                                                           std::optional<std::string_view> locale) {
  auto read = records::read_text<LlmHighlightResponse>(strip_code_fence(reply));
  if (!read) return failure(translated("rust.ai_highlights.error.parse_response_failed", locale, std::move(read.error())));
  return std::move(read->highlights);
}

}  // namespace tamrix::ai
