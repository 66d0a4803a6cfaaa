// The text logic of AI correction: placing the proposals of a model's or an agent's answer in
// their subtitles, turning accepted edits into review rows, and applying the rows a user selected.
//
// An answer names a subtitle by id and gives the mistaken text and its correction, never offsets.
// A proposal is kept only when it can be placed without doubt: its mistaken text occurs exactly
// once in the subtitle (overlapping occurrences count) and does not overlap a proposal already
// kept for it; anything else is skipped with a warning line, never an error. Words follow their
// segment's changed text through the one character alignment (support/char_alignment.hpp), so
// each word keeps its times and the words still spell the text.
//
// Failures are translated texts of the "rust.ai_correction." family. Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/correction_records.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

inline constexpr std::string_view AI_CORRECTION_LOG_TARGET = "tamrix_lib::ai_correction";

// "rust.ai_correction." + code, looked up without arguments ("invalid", "stale", "transcript",
// "supplier", "result_rejected", "detail_40").
std::string ai_correction_error(std::string_view code);
// "rust.ai_correction.failed" with {error}.
std::string ai_correction_failed(std::string_view error);
// Logs the failed validation and yields "rust.ai_correction.result_json" with {detail}.
std::string correction_result_error(std::string_view detail);

// A subtitle as a correction sees it: its id and text.
struct CorrectionSubtitle {
  std::uint64_t id = 0;
  std::string text;
};
std::vector<CorrectionSubtitle> correction_subtitles(std::span<const transcript::StoredTranscriptSegment> segments);

// One edit list per subtitle, in order, each sorted by start.
Result<std::vector<std::vector<CorrectionEdit>>> parse_correction_reply(std::string_view reply,
                                                                        std::span<const CorrectionSubtitle> subtitles);

// One list of edits per segment in; the rows of the edits that change something out.
Result<std::vector<CorrectionReviewRow>> build_review_rows(
    std::span<const transcript::StoredTranscriptSegment> segments,
    const std::vector<std::vector<CorrectionEdit>>& edits);

// The text with each edit's characters replaced by its correct text (edits sorted, not overlapping).
std::string apply_edits_to_text(std::string_view text, std::span<const CorrectionEdit> edits);

// The changes the selected rows make, one per segment that has any, in segment order.
Result<std::vector<SegmentTextUpdate>> apply_review_rows(std::span<const transcript::StoredTranscriptSegment> segments,
                                                         std::span<const CorrectionReviewRow> rows,
                                                         std::span<const std::string> selected_keys);

// Where an offset of the old text lies in the new one: an offset inside a replaced range moves to
// the replacement's start (or, for a range end, its end); offsets behind it shift by the change.
std::int64_t map_offset_through_replacements(std::int64_t offset, std::span<const TextReplacement> replacements,
                                             bool is_end);

// The working form of a segment as the accounting report and the agent session file carry it:
// {"end", "id", "start", "text", "words"}, seconds as floating point, members in name order. Words
// are {"confidence", "end", "probability", "start", "text", "word"}; `with_words` false gives [].
nlohmann::json correction_segment_json(const transcript::StoredTranscriptSegment& segment, bool with_words);

}  // namespace tamrix::ai
