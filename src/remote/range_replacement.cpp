/*
 * Replaces a time range in two stages. The merged document is first built, checked and serialized
 * in memory, so a bad time is refused before the database is touched. Then the rows are deleted,
 * inserted and renumbered inside one transaction, with each step returning early on failure. The
 * search refresh runs after the commit and can only log a warning.
 */
#include "remote/range_replacement.hpp"

#include <algorithm>
#include <compare>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "remote/remote_service.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/media_time.hpp"
#include "support/time.hpp"
#include "transcript/transcript_save.hpp"
#include "transcript/transcript_search.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"

namespace tamrix::remote {
namespace {

constexpr std::string_view RANGE_LOG_TARGET = "tamrix::remote::range_replacement";

using media_time::ms_to_seconds;
using transcript::Segment;
using transcript::StoredTranscriptSegment;
using transcript::Transcript;
using transcript::WordTimestamp;

// Turns a stored row, timed in milliseconds, into a document segment timed in seconds.
Segment document_segment(const StoredTranscriptSegment& s) {
  Segment out;
  out.text = s.text;
  out.speaker_id = s.speaker_name;
  out.start = ms_to_seconds(s.start_ms);
  out.end = ms_to_seconds(s.end_ms);
  if (s.words) {
    // Created before the loop so that an empty stored word list stays an empty list and does not
    // turn into an absent one.
    out.words.emplace();
    for (const auto& w : *s.words) {
      std::optional<float> confidence;
      if (w.confidence) confidence = static_cast<float>(*w.confidence);
      out.words->push_back(WordTimestamp{w.word, ms_to_seconds(w.start_ms), ms_to_seconds(w.end_ms), confidence});
    }
  }
  return out;
}

// The kept stored segments and the new ones, by start time (kept ones first on equal starts).
std::vector<Segment> merged_segments(const transcript::StoredTranscriptRecord& stored, TimeRange range,
                                     const std::vector<Segment>& new_segments) {
  std::vector<Segment> merged;
  for (const auto& s : stored.segments) {
    // Touching is not overlapping: for a range of 10 to 20 s, a segment ending at exactly 10 or
    // starting at exactly 20 is kept, while one from 9.5 to 10.2 is dropped whole.
    const bool outside = ms_to_seconds(s.end_ms) <= range.start || ms_to_seconds(s.start_ms) >= range.end;
    if (outside) merged.push_back(document_segment(s));
  }
  merged.insert(merged.end(), new_segments.begin(), new_segments.end());
  // strong_order also ranks NaN, so the comparison stays valid for std::stable_sort; the check for
  // non-finite times runs only after this merge.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Segment& a, const Segment& b) { return std::strong_order(a.start, b.start) < 0; });
  return merged;
}

}  // namespace

std::int64_t next_word_id(const std::vector<std::optional<std::string>>& words_json) {
  std::optional<std::int64_t> largest;
  for (const auto& text : words_json) {
    // Null, unparsable and non-array texts are skipped and not reported, so one bad row does not
    // stop the replacement.
    if (!text) continue;
    auto value = json::parse(*text);
    if (!value || !value->is_array()) continue;
    for (const auto& word : *value) {
      if (!word.is_object()) continue;
      const auto id = word.find("id");
      if (id == word.end()) continue;
      // A value above INT64_MAX fails this test, reads as negative in the next branch and is
      // skipped there too.
      if (id->is_number_unsigned() && id->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
        largest = std::max(largest.value_or(0), static_cast<std::int64_t>(id->get<std::uint64_t>()));
      } else if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
        largest = std::max(largest.value_or(0), id->get<std::int64_t>());
      }
    }
  }
  // The optional tells "no id" from "largest id is 0": ids 3, 7 and -2 give 8, a lone 0 gives 1,
  // and no id gives 0.
  return largest ? *largest + 1 : 0;
}

Status replace_transcript_range(workspace::WorkspaceDatabases& databases,
                                const transcript::StoredTranscriptRecord& stored, TimeRange range,
                                const std::vector<Segment>& new_segments, const Transcript& document,
                                const std::string& language) {
  const auto failed = [](std::string error) { return failure(remote_failure(error)); };
  // Copied so that everything in the document except its segment list passes through unchanged.
  Transcript merged = document;
  merged.segments = merged_segments(stored, range, new_segments);
  // A time that is not a number would be stored as null and make the whole document unreadable.
  if (const std::string where = transcript::first_non_finite_time(merged); !where.empty()) {
    return failure(i18n::tr("rust.transcript.error.non_finite_time", {{"where", where}}));
  }
  const std::string raw = transcript::serialize_transcript(merged);
  const std::int64_t transcript_id = stored.transcript_id;
  // The rows are deleted by whole milliseconds, while the merge above compared seconds.
  const std::int64_t start_ms = media_time::whole_ms_nearest(range.start);
  const std::int64_t end_ms = media_time::whole_ms_nearest(range.end);

  db::Connection& conn = databases.main();
  auto tx = conn.transaction();
  if (!tx) return failed(tx.error());
  // The result is held until after the commit, where the search refresh needs to know what was
  // replaced.
  auto replaced = workspace::delete_segments_overlapping(conn, transcript_id, start_ms, end_ms);
  if (!replaced) return failed(replaced.error());
  // The new rows are numbered from 0 at insertion, numbers the kept rows may hold too, hence the
  // parking before the loop and again before the renumbering.
  if (auto st = workspace::park_segment_indexes(conn, transcript_id); !st) return failed(st.error());
  // Read after the deletion, so only the ids of kept segments count towards the next one.
  auto words_json = workspace::transcript_words_json(conn, transcript_id);
  if (!words_json) return failed(words_json.error());
  const std::int64_t word_id = next_word_id(*words_json);
  auto now = time::unix_seconds_checked();
  if (!now) return failed(now.error());

  // The voice activity of one range is no media's whole set: the media's own rows stay as they are
  // (restoring them from a whole transcript stays possible) and only name the new segments' spans.
  auto vads = workspace::load_video_vads(conn, stored.media_file_id);
  if (!vads) return failed(vads.error());

  transcript::SegmentRows rows(conn, databases.workspace().id, transcript_id, std::move(*vads), language, *now,
                               word_id);
  for (std::size_t i = 0; i < new_segments.size(); ++i) {
    auto v = rows.row(new_segments[i], static_cast<std::int64_t>(i));
    if (!v) return failed(v.error());
    if (auto id = workspace::insert_transcript_segment(conn, *v); !id) return failed(id.error());
  }
  if (auto st = workspace::park_segment_indexes(conn, transcript_id); !st) return failed(st.error());
  auto texts = workspace::renumber_segments_by_time(conn, transcript_id, *now);
  if (!texts) return failed(texts.error());
  std::string plain_text;
  // Joins the texts in their new order with single spaces and none in front: "a" and "b" give "a
  // b".
  for (std::size_t i = 0; i < texts->size(); ++i) plain_text += (i ? " " : "") + (*texts)[i];
  const workspace::RangeTranscriptValues row{std::string(REMOTE_ENGINE_NAME), language, plain_text, raw, *now};
  if (auto st = workspace::update_transcript_after_range(conn, transcript_id, row); !st) return failed(st.error());
  // Marked inside the transaction, so the mark and the new rows take effect together.
  if (auto st = workspace::mark_transcript_search_stale(conn, stored.media_file_id); !st) return failed(st.error());
  if (auto st = tx->commit(); !st) return failed(st.error());

  // The range is replaced from here on; a search part that cannot be written now stays marked.
  if (auto st = transcript::refresh_transcript_search(databases, stored.media_file_id, *replaced); !st)
    log::warn(RANGE_LOG_TARGET, "Transcript range replaced; its search documents wait for a rebuild: " + st.error());
  return {};
}

}  // namespace tamrix::remote
