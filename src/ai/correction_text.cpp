/*
 * Carries proposed corrections from a model's reply to finished text changes.
 * parse_correction_reply finds each proposal's place in its subtitle, build_review_rows turns the
 * accepted edits into keyed rows, and apply_review_rows checks the selected rows against the
 * segments again before computing new texts, words and replacements.
 * map_offset_through_replacements then moves a text offset along with those replacements.
 * Positions always refer to the unedited text, which is why changes are spliced in from last to
 * first. Nothing here keeps state between calls.
 */
#include "ai/correction_text.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ai/exchange_records.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::ai {
namespace {

using transcript::StoredTranscriptSegment;
using Chars = std::vector<char32_t>;

// One entry per character, so that edit positions can be used as plain indexes; byte positions
// would differ after the first non-ASCII letter. decode_scalar advances pos itself.
Chars chars_of(std::string_view text) {
  Chars out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(text::decode_scalar(text, pos));
  return out;
}

std::string text_of(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) text::append_scalar(out, c);
  return out;
}

// Characters above U+FFFF take a surrogate pair: "a" followed by U+1F600 counts 3 units but 2
// characters.
std::int64_t utf16_units(std::span<const char32_t> chars) {
  std::int64_t units = 0;
  for (char32_t c : chars) units += c > 0xFFFF ? 2 : 1;
  return units;
}

// The length test comes first, so the comparison never runs past the end of text.
bool equal_at(const Chars& text, std::size_t start, const Chars& part) {
  return start + part.size() <= text.size() && std::equal(part.begin(), part.end(), text.begin() + start);
}

// The reply without surrounding blanks, leading "```json" openers and trailing "```" closers.
std::string_view strip_json_fence(std::string_view reply) {
  constexpr std::string_view OPENER = "```json", CLOSER = "```";
  std::string_view s = text::trim(reply);
  while (s.starts_with(OPENER)) s.remove_prefix(OPENER.size());
  while (s.ends_with(CLOSER)) s.remove_suffix(CLOSER.size());
  // The line breaks that stood between the fences and the JSON are still there and go now.
  return text::trim(s);
}

// The entry number is the proposal's zero-based place in the reply. A skip is only logged; the
// remaining proposals are still examined.
void skipped(std::size_t entry, std::string_view detail) {
  log::warn(AI_CORRECTION_LOG_TARGET,
            "AI correction item skipped: entry=" + std::to_string(entry) + " " + std::string(detail));
}

std::string segment_detail(std::uint64_t id, std::string_view rest) {
  return "segment_id=" + std::to_string(id) + " " + std::string(rest);
}

// JSON has no NaN or infinity, so such a confidence is written as null, like an absent one.
nlohmann::json number_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

}  // namespace

std::string ai_correction_error(std::string_view code) {
  return i18n::lookup_message("rust.ai_correction." + std::string(code));
}

std::string ai_correction_failed(std::string_view error) {
  return i18n::tr("rust.ai_correction.failed", {{"error", std::string(error)}});
}

// Logs as well as building the text, so call it once per failure.
std::string correction_result_error(std::string_view detail) {
  log::warn(AI_CORRECTION_LOG_TARGET,
            "AI correction response validation failed: kind=json detail=" + std::string(detail));
  return i18n::tr("rust.ai_correction.result_json", {{"detail", std::string(detail)}});
}

// Gives one subtitle per segment in the same order. The edit lists of parse_correction_reply
// follow that order, and build_review_rows pairs them with the segments by index. A negative id
// becomes 0, as the target type is unsigned.
std::vector<CorrectionSubtitle> correction_subtitles(std::span<const StoredTranscriptSegment> segments) {
  std::vector<CorrectionSubtitle> out;
  out.reserve(segments.size());
  for (const auto& s : segments) out.push_back({static_cast<std::uint64_t>(std::max(s.id, 0)), s.text});
  return out;
}

Result<std::vector<std::vector<CorrectionEdit>>> parse_correction_reply(std::string_view reply,
                                                                        std::span<const CorrectionSubtitle> subtitles) {
  auto changes = records::read_text<ManuscriptChanges>(strip_json_fence(reply));
  if (!changes) return failure(correction_result_error(changes.error()));
  log::info(AI_CORRECTION_LOG_TARGET,
            "AI correction response: proposed_edits=" + std::to_string(changes->corrections.size()));

  std::vector<std::vector<CorrectionEdit>> edits(subtitles.size());
  std::vector<Chars> texts;
  texts.reserve(subtitles.size());
  for (const auto& s : subtitles) texts.push_back(chars_of(s.text));

  for (std::size_t k = 0; k < changes->corrections.size(); ++k) {
    auto change = records::read<ManuscriptChange>(changes->corrections[k]);
    if (!change) {
      skipped(k, "reason=invalid-fields");
      continue;
    }
    // Should two subtitles share an id, the first one receives the edit.
    const auto at = std::find_if(subtitles.begin(), subtitles.end(),
                                 [&](const CorrectionSubtitle& s) { return s.id == change->segment_id; });
    if (at == subtitles.end()) {
      skipped(k, segment_detail(change->segment_id, "reason=unknown-segment"));
      continue;
    }
    // A blank correction is refused, so a proposal can replace text but not delete it.
    if (change->wrong.empty() || text::trim(change->correct).empty() || change->wrong == change->correct) {
      skipped(k, segment_detail(change->segment_id, "reason=empty-or-unchanged"));
      continue;
    }
    const std::size_t index = static_cast<std::size_t>(at - subtitles.begin());
    const Chars& text = texts[index];
    const Chars wrong = chars_of(change->wrong);
    if (wrong.size() > text.size()) {
      skipped(k, segment_detail(change->segment_id, "reason=missing-source"));
      continue;
    }
    // Every start is tried, overlapping ones included: "aa" in "aaa" matches at 0 and 1. Only a
    // single match is accepted, because the reply names no position and several matches would
    // leave the place open.
    std::size_t matches = 0, position = 0;
    for (std::size_t s = 0; s + wrong.size() <= text.size(); ++s) {
      if (equal_at(text, s, wrong)) {
        if (matches++ == 0) position = s;
      }
    }
    if (matches != 1) {
      skipped(k, segment_detail(change->segment_id, "source_matches=" + std::to_string(matches)));
      continue;
    }
    const std::size_t end = position + wrong.size();
    auto& list = edits[index];
    // Ranges are half-open, so [2,4) and [4,6) may stand side by side, while [3,5) after [2,4) is
    // dropped. Among overlapping proposals the one earlier in the reply wins.
    if (std::any_of(list.begin(), list.end(),
                    [&](const CorrectionEdit& e) { return position < e.end && e.start < end; })) {
      skipped(k, segment_detail(change->segment_id, "reason=overlap"));
      continue;
    }
    list.push_back({change->segment_id, std::move(change->wrong), std::move(change->correct), position, end});
  }
  bool any = false;
  for (auto& list : edits) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    any = any || !list.empty();
  }
  // An empty list of corrections is a valid answer meaning nothing to change; a list from which
  // every entry was skipped is a failure.
  if (!changes->corrections.empty() && !any) return failure(ai_correction_error("result_rejected"));
  return edits;
}

// Unlike the reply parser, this skips no faulty edit: one that is out of range, overlapping or not
// matching its text fails the whole call.
Result<std::vector<CorrectionReviewRow>> build_review_rows(std::span<const StoredTranscriptSegment> segments,
                                                           const std::vector<std::vector<CorrectionEdit>>& edits) {
  if (edits.size() != segments.size()) return failure(ai_correction_error("invalid"));
  std::vector<CorrectionReviewRow> rows;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    const Chars text = chars_of(segment.text);
    std::vector<CorrectionEdit> sorted = edits[i];
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    std::size_t previous_end = 0;
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      const auto& e = sorted[j];
      // The range tests must precede subspan, which is undefined outside the text. The 0xFFFFFFFF
      // limit protects the narrowing to the rows' 32-bit offsets.
      if (e.start < previous_end || e.start >= e.end || e.end > text.size() || e.end > 0xFFFFFFFFu ||
          text_of(std::span(text).subspan(e.start, e.end - e.start)) != e.wrong)
        return failure(ai_correction_error("invalid"));
      previous_end = e.end;
      if (e.wrong == e.correct) continue;
      // The key joins the segment id and the edit's place in text order. Unchanged edits use up a
      // number: if the second of three in segment 12 is unchanged, the keys are 12:0 and 12:2.
      rows.push_back({std::to_string(segment.id) + ":" + std::to_string(j), segment.id, segment.text, e.wrong,
                      e.correct, static_cast<std::uint32_t>(e.start), static_cast<std::uint32_t>(e.end)});
    }
  }
  return rows;
}

// Edits must be sorted by start and must not overlap; this is not checked, nor is `wrong`
// compared. Working from the back keeps earlier positions valid: in "abcd", [2,3) to "y" gives
// "abyd", then [0,1) to "xx" gives "xxbyd". An edit outside the text is passed over.
std::string apply_edits_to_text(std::string_view text, std::span<const CorrectionEdit> edits) {
  Chars chars = chars_of(text);
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    if (e->start > e->end || e->end > chars.size()) continue;
    const Chars correct = chars_of(e->correct);
    chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(e->start),
                chars.begin() + static_cast<std::ptrdiff_t>(e->end));
    chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(e->start), correct.begin(), correct.end());
  }
  return text_of(chars);
}

// Returns updates only for segments with a selected row, in segment order. A selected key that
// matches no row has no effect, and one invalid row discards the updates of all segments.
Result<std::vector<SegmentTextUpdate>> apply_review_rows(std::span<const StoredTranscriptSegment> segments,
                                                         std::span<const CorrectionReviewRow> rows,
                                                         std::span<const std::string> selected_keys) {
  std::vector<SegmentTextUpdate> updates;
  for (const auto& segment : segments) {
    std::vector<const CorrectionReviewRow*> chosen;
    for (const auto& row : rows)
      if (row.segment_id == segment.id &&
          std::find(selected_keys.begin(), selected_keys.end(), row.key) != selected_keys.end())
        chosen.push_back(&row);
    if (chosen.empty()) continue;
    // A review file is outside input: rows are applied in text order and may not overlap, whatever
    // order the file lists them in.
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto* a, const auto* b) { return a->start < b->start; });
    const Chars old = chars_of(segment.text);
    SegmentTextUpdate update{segment.id, segment.text, {}, {}, std::nullopt};
    std::uint32_t previous_end = 0;
    // All chosen rows are checked and measured against the old text before anything is spliced.
    for (const CorrectionReviewRow* row : chosen) {
      if (row->start >= row->end || row->end > old.size() || row->start < previous_end ||
          text_of(std::span(old).subspan(row->start, row->end - row->start)) != row->wrong)
        return failure(ai_correction_error("invalid"));
      previous_end = row->end;
      const auto prefix = std::span(old).first(row->start);
      // Converts character offsets to UTF-16 ones. In U+1F600 followed by "ab", replacing
      // characters [1,2) with "xyz" is recorded as start 2, end 3, new length 3.
      update.replacements.push_back({utf16_units(prefix), utf16_units(std::span(old).first(row->end)),
                                     static_cast<std::int64_t>(text::count_utf16_units(row->correct))});
    }
    Chars now = old;
    for (auto row = chosen.rbegin(); row != chosen.rend(); ++row) {
      const Chars correct = chars_of((*row)->correct);
      now.erase(now.begin() + (*row)->start, now.begin() + (*row)->end);
      now.insert(now.begin() + (*row)->start, correct.begin(), correct.end());
    }
    update.new_text = text_of(now);
    if (segment.words && !segment.words->empty()) {
      // Works on a copy, leaving the caller's segment as it was. The new text has to be set before
      // the words are realigned to it.
      StoredTranscriptSegment working = segment;
      working.text = update.new_text;
      transcript::realign_word_texts(working);
      update.words_json = workspace::write_stored_words(*working.words);
    }
    updates.push_back(std::move(update));
  }
  return updates;
}

// Replacements must be in text order without overlap, as apply_review_rows records them. With
// {2,5,1}, offset 2 stays 2, offset 3 becomes 2 as a start or 3 as an end, and offset 8 becomes 6.
std::int64_t map_offset_through_replacements(std::int64_t offset, std::span<const TextReplacement> replacements,
                                             bool is_end) {
  std::int64_t delta = 0;
  for (const auto& r : replacements) {
    if (offset <= r.start) break;
    // An offset inside replaced text has no exact counterpart. A start goes to the front of the
    // new text and an end to its back, so a range cut by the change covers the new text whole.
    if (offset < r.end) return std::max<std::int64_t>(0, r.start + delta) + (is_end ? r.new_length : 0);
    delta += r.new_length - (r.end - r.start);
  }
  return std::max<std::int64_t>(0, offset + delta);
}

// Ids are clamped as in correction_subtitles, so both give a segment the same id. Without words
// the key still holds an empty array. Each word's text and confidence appear under two keys, with
// equal values.
nlohmann::json correction_segment_json(const StoredTranscriptSegment& segment, bool with_words) {
  nlohmann::json words = nlohmann::json::array();
  if (with_words && segment.words) {
    for (const auto& w : *segment.words) {
      words.push_back({{"confidence", number_or_null(w.confidence)},
                       {"end", media_time::ms_to_seconds(w.end_ms)},
                       {"probability", number_or_null(w.confidence)},
                       {"start", media_time::ms_to_seconds(w.start_ms)},
                       {"text", w.word},
                       {"word", w.word}});
    }
  }
  return {{"end", media_time::ms_to_seconds(segment.end_ms)},
          {"id", static_cast<std::uint64_t>(std::max(segment.id, 0))},
          {"start", media_time::ms_to_seconds(segment.start_ms)},
          {"text", segment.text},
          {"words", std::move(words)}};
}

}  // namespace tamrix::ai
