/*
 * Moves marks and removed silences from old transcript segments to new ones, whose ids and
 * boundaries may differ. load_marks_to_carry collects the marks with the old segments they point
 * into; carry_marks then finds each marked text again through place_mark, inserts what it placed
 * and returns the rest. carry_gap_keys does the same for silences, whose keys are built from
 * segment ids, and matches them by time. Text is searched in UTF-8 bytes, while the ranges count
 * UTF-16 units.
 */
#include "transcript/mark_placement.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "db/row_values.hpp"
#include "support/text.hpp"
#include "workspace/transcript_marks.hpp"

namespace tamrix::transcript {
namespace {

// The marked text as the old segment holds it at the mark's offsets, else the mark's own text.
std::string marked_text(const TranscriptTextRangeRecord& mark, const SegmentSpan& old) {
  if (mark.start_offset >= 0 && mark.end_offset > mark.start_offset) {
    const auto from = text::utf16_offset_to_byte(old.text, static_cast<std::size_t>(mark.start_offset));
    const auto to = text::utf16_offset_to_byte(old.text, static_cast<std::size_t>(mark.end_offset));
    if (from && to) return old.text.substr(*from, *to - *from);
  }
  return mark.text;
}

// Estimates when a character is spoken, as if the text ran evenly: offset 5 of 20 in a segment
// from 1000 to 3000 ms gives 1500. Empty text gives the start and avoids a division by zero.
double time_at(const SegmentSpan& s, std::size_t offset, std::size_t length) {
  const double share = length == 0 ? 0.0 : static_cast<double>(offset) / static_cast<double>(length);
  return static_cast<double>(s.start_ms) + share * static_cast<double>(s.end_ms - s.start_ms);
}

// `byte` must be the start of a character. For "é ok" and the piece "ok" it is 3, as é takes two
// bytes, and the range becomes 2 to 4. An id that does not fit 32 bits gives nothing.
std::optional<TranscriptTextRangeInput> range_at(const SegmentSpan& s, std::size_t byte, std::string_view piece) {
  auto id = db::checked_int32(s.id, "transcript_segment.id");
  if (!id) return std::nullopt;
  const std::size_t offset = text::count_utf16_units(std::string_view(s.text).substr(0, byte));
  return TranscriptTextRangeInput{*id, static_cast<std::int32_t>(offset),
                                  static_cast<std::int32_t>(offset + text::count_utf16_units(piece)),
                                  std::string(piece)};
}

// A mark cut at a segment boundary: its head ends one candidate, its tail starts the next.
std::vector<TranscriptTextRangeInput> place_across(std::string_view needle, const std::vector<SegmentSpan>& spans) {
  for (std::size_t k = 1; k < spans.size(); ++k) {
    const SegmentSpan& left = spans[k - 1];
    const SegmentSpan& right = spans[k];
    // With "good day", "have a good" and "day to you", the cut at 4 gives "good" and "day", so the
    // ranges are 7 to 11 on the left and 0 to 3 on the right. The first fitting cut wins.
    for (std::size_t cut = 1; cut < needle.size(); ++cut) {
      if ((static_cast<unsigned char>(needle[cut]) & 0xC0) == 0x80) continue;  // inside a character
      const std::string_view head = text::trim(needle.substr(0, cut));
      const std::string_view tail = text::trim(needle.substr(cut));
      if (head.empty() || tail.empty() || !left.text.ends_with(head) || !right.text.starts_with(tail)) continue;
      auto a = range_at(left, left.text.size() - head.size(), head);
      auto b = range_at(right, 0, tail);
      if (a && b) return {*a, *b};
    }
  }
  return {};
}

}  // namespace

// Looks for the exact text and keeps the match nearest in time to the old position. One range
// means a whole match, two a mark split over neighbouring segments, none that it has no place.
std::vector<TranscriptTextRangeInput> place_mark(const TranscriptTextRangeRecord& mark, const SegmentSpan& old,
                                                 const std::vector<SegmentSpan>& candidates) {
  const std::string needle = marked_text(mark, old);
  if (text::trim(needle).empty()) return {};
  // A negative start becomes 0 here, as the cast to size_t would turn it into a huge offset.
  const double was_at =
      time_at(old, static_cast<std::size_t>(std::max(mark.start_offset, 0)), text::count_utf16_units(old.text));
  const auto overlaps = [&](const SegmentSpan& s) { return s.start_ms < old.end_ms && s.end_ms > old.start_ms; };
  std::vector<SegmentSpan> near;
  std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(near), overlaps);
  // With no overlap in time, the whole list is searched and time only ranks the matches.
  if (near.empty()) near = candidates;
  std::optional<TranscriptTextRangeInput> best;
  double best_distance = 0;
  for (const SegmentSpan& s : near) {
    const std::size_t length = text::count_utf16_units(s.text);
    // Stepping by one byte also finds overlapping matches, such as "aa" at 0 and 1 in "aaa".
    for (std::size_t pos = s.text.find(needle); pos != std::string::npos; pos = s.text.find(needle, pos + 1)) {
      auto range = range_at(s, pos, needle);
      if (!range) break;
      const double distance = std::abs(time_at(s, static_cast<std::size_t>(range->start_offset), length) - was_at);
      // On equal distances the earlier match stays. With the old position at 1500 ms, matches at
      // 1200 and 1700 give the second.
      if (!best || distance < best_distance) {
        best = std::move(range);
        best_distance = distance;
      }
    }
  }
  if (best) return {*best};
  return place_across(needle, near);
}

Result<MarksToCarry> load_marks_to_carry(db::Connection& conn, std::int64_t transcript_id,
                                         std::vector<SegmentSpan> segments) {
  MarksToCarry out;
  // True for a mark whose segment is not in the list; such marks are dropped from the result, not
  // reported.
  const auto held = [&](const TranscriptTextRangeRecord& m) {
    return std::none_of(segments.begin(), segments.end(), [&](const SegmentSpan& s) { return s.id == m.segment_id; });
  };
  for (auto [table, list] : {std::pair{workspace::MarkTable::DeletedTextRanges, &out.deleted},
                             std::pair{workspace::MarkTable::HighlightedTextRanges, &out.highlighted}}) {
    auto marks = workspace::load_transcript_marks(conn, table, transcript_id);
    if (!marks) return failure(std::move(marks.error()));
    std::erase_if(*marks, held);
    *list = std::move(*marks);
  }
  // Moved only after the loop, because `held` still searches the list through its reference.
  out.segments = std::move(segments);
  return out;
}

Result<UnplacedMarks> carry_marks(db::Connection& conn, std::int64_t transcript_id, const MarksToCarry& marks,
                                  const std::vector<SegmentSpan>& onto) {
  UnplacedMarks unplaced;
  const auto old_segment = [&](const TranscriptTextRangeRecord& m) -> const SegmentSpan* {
    for (const auto& s : marks.segments)
      if (s.id == m.segment_id) return &s;
    return nullptr;
  };
  // Grouped by removal type because each insert call takes one type; a mark without a type joins
  // the manual ones.
  std::map<std::string, std::vector<TranscriptTextRangeInput>> deleted_by_type;
  std::vector<TranscriptTextRangeInput> highlighted;
  for (const auto& mark : marks.deleted) {
    const SegmentSpan* old = old_segment(mark);
    auto placed = old ? place_mark(mark, *old, onto) : std::vector<TranscriptTextRangeInput>{};
    if (placed.empty()) unplaced.deleted.push_back(mark);
    auto& list = deleted_by_type[mark.removal_type.value_or(std::string(workspace::REMOVAL_TYPE_MANUAL))];
    list.insert(list.end(), placed.begin(), placed.end());
  }
  for (const auto& mark : marks.highlighted) {
    const SegmentSpan* old = old_segment(mark);
    auto placed = old ? place_mark(mark, *old, onto) : std::vector<TranscriptTextRangeInput>{};
    if (placed.empty()) unplaced.highlighted.push_back(mark);
    highlighted.insert(highlighted.end(), placed.begin(), placed.end());
  }
  for (const auto& [type, ranges] : deleted_by_type) {
    if (auto st = workspace::insert_deleted_text_ranges(conn, transcript_id, ranges, type); !st) {
      return failure(std::move(st.error()));
    }
  }
  if (auto st = workspace::insert_transcript_marks(conn, workspace::MarkTable::HighlightedTextRanges, transcript_id,
                                                   highlighted);
      !st) {
    return failure(std::move(st.error()));
  }
  return unplaced;
}

namespace {

// The whole text must be one number: "12" passes, while "", "12a" and a value beyond 64 bits give
// nothing.
std::optional<std::int64_t> parse_id(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The key of the same silence among the new segments, nothing when it is gone, the key itself when
// it names no old segment.
std::optional<std::string> moved_gap_key(const std::string& key, const std::vector<SegmentSpan>& old_segments,
                                         const std::vector<SegmentSpan>& segments) {
  const auto find = [&](std::int64_t id) -> const SegmentSpan* {
    for (const auto& s : old_segments)
      if (s.id == id) return &s;
    return nullptr;
  };
  // Checked before the split below, since "start-12" holds a dash too. It names the silence before
  // the first segment, so it moves only if 12 is the first old id, and then takes the first new
  // id.
  if (key.starts_with("start-")) {
    const auto id = parse_id(std::string_view(key).substr(6));
    if (!id || old_segments.empty() || old_segments.front().id != *id) return key;
    if (segments.empty()) return std::nullopt;
    return "start-" + std::to_string(segments.front().id);
  }
  const auto dash = key.find('-');
  if (dash == std::string::npos) return key;
  const auto a = parse_id(std::string_view(key).substr(0, dash));
  const auto b = parse_id(std::string_view(key).substr(dash + 1));
  const SegmentSpan* before = a ? find(*a) : nullptr;
  const SegmentSpan* after = b ? find(*b) : nullptr;
  if (!before || !after) return key;
  std::optional<std::size_t> best;
  std::int64_t best_distance = 0;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const SegmentSpan& l = segments[i];
    const SegmentSpan& r = segments[i + 1];
    if (l.end_ms > after->start_ms || r.start_ms < before->end_ms) continue;  // not around that silence
    // For an old silence from 1000 to 2000 ms, a new one from 1100 to 1900 scores 200, and one
    // from 1000 to 1400 scores 600. The lowest score wins, the earlier on a tie.
    const std::int64_t distance = std::abs(l.end_ms - before->end_ms) + std::abs(r.start_ms - after->start_ms);
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  return std::to_string(segments[*best].id) + "-" + std::to_string(segments[*best + 1].id);
}

}  // namespace

Result<std::vector<std::string>> carry_gap_keys(db::Connection& conn, std::int64_t transcript_id,
                                                const std::vector<SegmentSpan>& old_segments,
                                                const std::vector<SegmentSpan>& new_segments) {
  auto keys = workspace::load_deleted_gap_keys(conn, transcript_id);
  if (!keys) return failure(std::move(keys.error()));
  std::vector<std::string> replaced, moved, unplaced;
  for (const std::string& key : *keys) {
    auto now = moved_gap_key(key, old_segments, new_segments);
    if (now && *now == key) continue;
    // A key with no matching new silence goes into both lists: its row is deleted and the key is
    // returned to the caller.
    replaced.push_back(key);
    if (now) {
      moved.push_back(std::move(*now));
    } else {
      unplaced.push_back(key);
    }
  }
  // Deleting comes first: a moved key may equal one being replaced, and the reverse order would
  // delete the row just inserted.
  if (auto st = workspace::delete_deleted_gaps(conn, transcript_id, replaced); !st) return failure(st.error());
  if (auto st = workspace::insert_deleted_gaps(conn, transcript_id, moved); !st) return failure(st.error());
  return unplaced;
}

}  // namespace tamrix::transcript
