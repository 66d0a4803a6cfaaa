/*
 * Stores a finished transcription in the workspace database, replacing the segments of the media
 * file's newest transcript or creating a transcript when there is none. Input is checked and the
 * file resolved first; then one transaction writes the media row, transcript row, voice ranges,
 * speakers and segments, and carries the user's marks over from the old segments. SegmentRows
 * turns each segment into row values and remembers speaker ids between calls. Old marks must be
 * read before the old segments are cleared, and they can be placed only once the new segments have
 * ids. Search data is refreshed after the commit, and its failure does not fail the save.
 */
#include "transcript/transcript_save.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "transcript/mark_placement.hpp"
#include "transcript/transcript_search.hpp"
#include "workspace/media_files.hpp"
#include "workspace/speakers.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcript_search_refresh.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_repair.hpp"

namespace tamrix::transcript {
namespace {

constexpr std::string_view SAVE_LOG_TARGET = "tamrix::transcript::save";

// Builds one step of an error path: "segments" and 2 give "segments[2]".
std::string at(std::string_view list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

}  // namespace

// One instance serves one transcript: the rows it makes share the transcript id, language and time
// given here, while the speaker cache and word id counter keep their state from one row to the
// next.
SegmentRows::SegmentRows(db::Connection& conn, std::int64_t workspace_id, std::int64_t transcript_id,
                         std::vector<workspace::VadWire> vads, std::optional<std::string> language, std::int64_t now,
                         std::int64_t next_word_id)
    : conn_(conn),
      workspace_id_(workspace_id),
      transcript_id_(transcript_id),
      vads_(std::move(vads)),
      language_(std::move(language)),
      now_(now),
      next_word_id_(next_word_id) {}

// The cache is keyed by the trimmed name, so " Anna " and "Anna" share one entry and the second
// needs no database call. A failed lookup is not cached, so a later call tries again.
Result<std::int64_t> SegmentRows::speaker(std::string_view name) {
  std::string key(text::trim(name));
  if (auto found = speaker_ids_.find(key); found != speaker_ids_.end()) return found->second;
  auto id = workspace::ensure_workspace_speaker(conn_, workspace_id_, name);
  if (!id) return failure(std::move(id.error()));
  speaker_ids_.emplace(std::move(key), *id);
  return *id;
}

Result<workspace::SegmentValues> SegmentRows::row(const Segment& s, std::int64_t index) {
  workspace::SegmentValues v;
  v.transcript_id = transcript_id_;
  // A missing or blank speaker leaves the row without a speaker id instead of creating a speaker
  // with an empty name.
  if (s.speaker_id && !text::trim(*s.speaker_id).empty()) {
    auto id = speaker(*s.speaker_id);
    if (!id) return failure(std::move(id.error()));
    v.segment.speaker_id = *id;
  }
  // Absent words leave words_json unset, whereas an empty list is still written, so the two cases
  // stay distinct.
  if (s.words) {
    std::vector<StoredTranscriptWord> words;
    words.reserve(s.words->size());
    for (const WordTimestamp& w : *s.words) {
      auto word = workspace::stored_word_from_timestamp(w, next_word_id_);
      if (!word) return failure(std::move(word.error()));
      words.push_back(std::move(*word));
    }
    v.segment.words_json = workspace::write_stored_words(words);
  }
  // Overlap is judged on the segment's original times; the rounding to whole milliseconds below
  // affects only the stored columns.
  v.vad_ids = workspace::write_vad_ids(workspace::vads_overlapping(vads_, s.start, s.end));
  v.segment.segment_index = index;
  v.segment.start_ms = media_time::whole_ms_nearest(s.start);
  v.segment.end_ms = media_time::whole_ms_nearest(s.end);
  v.segment.text = std::string(text::trim(s.text));
  v.segment.language = language_;
  v.now = now_;
  return v;
}

// Returns the path of the first time that is NaN or infinite, checking segments with their words,
// then voice ranges, then speaker samples; an empty string means all are finite. The second word
// of the first segment with a bad end gives "segments[0].words[1].end". Such a value has no whole
// millisecond to be stored as.
std::string first_non_finite_time(const Transcript& t) {
  const auto finite = [](double v) { return std::isfinite(v); };
  for (std::size_t i = 0; i < t.segments.size(); ++i) {
    const Segment& s = t.segments[i];
    if (!finite(s.start)) return at("segments", i) + ".start";
    if (!finite(s.end)) return at("segments", i) + ".end";
    if (!s.words) continue;
    for (std::size_t k = 0; k < s.words->size(); ++k) {
      if (!finite((*s.words)[k].start)) return at("segments", i) + at(".words", k) + ".start";
      if (!finite((*s.words)[k].end)) return at("segments", i) + at(".words", k) + ".end";
    }
  }
  for (std::size_t i = 0; i < t.vad_segments.size(); ++i) {
    if (!finite(t.vad_segments[i].start)) return at("vadSegments", i) + ".start";
    if (!finite(t.vad_segments[i].end)) return at("vadSegments", i) + ".end";
  }
  for (std::size_t i = 0; i < t.speakers.size(); ++i) {
    if (!finite(t.speakers[i].sample.start)) return at("speakers", i) + ".sample.start";
    if (!finite(t.speakers[i].sample.end)) return at("speakers", i) + ".sample.end";
  }
  return {};
}

Result<SaveOutcome> save_transcription_result(workspace::WorkspaceDatabases& databases,
                                              const std::string& media_file_path, const Transcript& transcript,
                                              const std::optional<std::string>& language) {
  // Checked before the file or the database is touched, so a rejected transcript changes nothing.
  if (const std::string where = first_non_finite_time(transcript); !where.empty()) {
    return failure(i18n::tr("rust.transcript.error.non_finite_time", {{"where", where}}));
  }
  std::error_code ec;
  // Resolving links and relative parts gives one file the same key whichever path it was opened
  // by. This fails when the file does not exist.
  const std::filesystem::path canonical = std::filesystem::canonical(media_file_path, ec);
  if (ec) return failure("Failed to resolve media file path " + media_file_path + ": " + ec.message());
  const std::string key = text::to_valid_utf8(canonical.string());
  const std::uintmax_t size = std::filesystem::file_size(canonical, ec);
  if (ec) return failure("Failed to read media file metadata: " + ec.message());
  const std::string file_name = text::to_valid_utf8(canonical.filename().string());
  if (file_name.empty()) return failure("Media file has no file name: " + key);
  std::optional<std::string> extension;
  // The extension includes its dot, so "Talk.MP3" gives ".MP3" and is stored as "mp3". A name
  // without an extension, or one ending in a bare dot, fails the size test and stores none.
  if (const std::string ext = canonical.extension().string(); ext.size() > 1 && text::is_valid_utf8(ext)) {
    extension = text::ascii_lower(ext.substr(1));
  }
  std::optional<std::int64_t> duration_ms;
  // The duration is taken from the end of the last segment in the list, not measured from the
  // file. No segments, or an end that rounds to zero or less, leaves it unset.
  if (!transcript.segments.empty()) {
    const std::int64_t last_end = media_time::whole_ms_nearest(transcript.segments.back().end);
    if (last_end > 0) duration_ms = last_end;
  }

  db::Connection& conn = databases.main();
  // Opened before anything is written: a vector database that cannot be opened at all fails the save.
  if (auto vector = databases.vector(); !vector) return failure(std::move(vector.error()));
  const std::int64_t workspace_id = databases.workspace().id;

  // From here to the commit the writes stand or fall together, and every early return in between
  // leaves without committing.
  auto tx = conn.transaction();
  if (!tx) return failure("Failed to begin transcript save: " + tx.error());
  if (auto st = workspace::verify_workspace_record(conn, workspace_id, databases.workspace().name,
                                                   databases.workspace().local_path);
      !st) {
    return failure(std::move(st.error()));
  }
  const std::int64_t m = time::unix_seconds_now();
  workspace::MediaFileUpsert media;
  media.project_space_id = workspace_id;
  media.file_path = key;
  media.file_name = file_name;
  media.file_extension = extension;
  media.media_type = std::string(media_type_for_transcript_path(canonical.string()));
  media.file_size_bytes = static_cast<std::int64_t>(size);
  media.duration_ms = duration_ms;
  media.now = m;
  auto media_id = workspace::upsert_transcribed_media_file(conn, media);
  if (!media_id) return failure(std::move(media_id.error()));

  SaveOutcome outcome;
  outcome.media_file_id = *media_id;
  workspace::TranscriptionRowValues row;
  row.project_space_id = workspace_id;
  row.media_file_id = *media_id;
  row.language = language;
  row.engine_name = std::string(ENGINE_NAME);
  row.engine_version = std::string(settings::app_version());
  row.plain_text = transcript_plain_text(transcript);
  row.raw_result_json = serialize_transcript(transcript);
  row.now = time::unix_seconds_now();
  // The transcript row, voice ranges and segments share this one time.
  const std::int64_t now = row.now;

  auto existing = workspace::find_newest_transcription_of_media(conn, *media_id);
  if (!existing) return failure("Failed to load existing transcript row: " + existing.error());
  MarksToCarry old_marks;
  std::int64_t transcript_id = 0;
  std::vector<std::int64_t> replaced_ids;
  // An existing transcript keeps its id and has its content replaced.
  if (*existing) {
    transcript_id = **existing;
    // The ids are collected before the segments are cleared, because the search refresh after the
    // commit needs them to name what was replaced.
    auto ids = workspace::transcript_segment_ids(conn, transcript_id);
    if (!ids) return failure("Failed to load previous transcript segment ids: " + ids.error());
    replaced_ids = std::move(*ids);
    auto old_segments = workspace::load_stored_segments(conn, transcript_id);
    if (!old_segments) return failure(std::move(old_segments.error()));
    std::vector<SegmentSpan> spans;
    // The texts can be moved out because the old segments are not used again; the spans are what
    // the marks are later matched against.
    for (auto& o : *old_segments) spans.push_back({o.id, o.start_ms, o.end_ms, std::move(o.text)});
    auto marks = load_marks_to_carry(conn, transcript_id, std::move(spans));
    if (!marks) return failure(std::move(marks.error()));
    old_marks = std::move(*marks);
    // Comes after the marks and spans are loaded and before any new segment is inserted, so the
    // transcript never mixes old and new segments.
    if (auto st = workspace::clear_transcript_segments(conn, transcript_id); !st) {
      return failure("Failed to clear transcript segments: " + st.error());
    }
    if (auto st = workspace::update_transcription_row(conn, transcript_id, row); !st) {
      return failure("Failed to update transcript row: " + st.error());
    }
  } else {
    // On this path the old marks and replaced ids stay empty, so the carrying steps below have
    // nothing to place.
    auto inserted = workspace::insert_transcription_row(conn, row);
    if (!inserted) return failure("Failed to insert transcript row: " + inserted.error());
    transcript_id = *inserted;
  }
  outcome.transcript_id = transcript_id;

  std::vector<workspace::VadRange> ranges;
  ranges.reserve(transcript.vad_segments.size());
  for (const auto& v : transcript.vad_segments) ranges.push_back({v.start, v.end});
  // Storing, linking and loading must run in this order: the list loaded last supplies the voice
  // range ids that each segment row records, so it has to include the ranges stored just now.
  if (auto st = workspace::store_vads_if_missing(conn, ranges, *media_id, transcript_id, now); !st)
    return failure(std::move(st.error()));
  if (auto st = workspace::link_video_vads_to_transcript(conn, *media_id, transcript_id); !st)
    return failure(std::move(st.error()));
  auto vads = workspace::load_video_vads(conn, *media_id);
  if (!vads) return failure(std::move(vads.error()));

  SegmentRows rows(conn, workspace_id, transcript_id, std::move(*vads), language, now, 0);
  // Registers every speaker of the transcript, even one no segment names, and fills the cache that
  // the segment rows then draw on.
  for (const Speaker& s : transcript.speakers) {
    if (auto id = rows.speaker(s.name); !id) return failure(std::move(id.error()));
  }

  std::vector<SegmentSpan> placed;
  for (std::size_t i = 0; i < transcript.segments.size(); ++i) {
    auto v = rows.row(transcript.segments[i], static_cast<std::int64_t>(i));
    if (!v) return failure(std::move(v.error()));
    auto id = workspace::insert_transcript_segment(conn, *v);
    if (!id) return failure("Failed to insert transcript segment: " + id.error());
    // Records the new id with the rounded times and trimmed text as stored, the form the old spans
    // have too. The text is moved only after the insert has used it.
    placed.push_back({*id, v->segment.start_ms, v->segment.end_ms, std::move(v->segment.text)});
  }
  auto unplaced = carry_marks(conn, transcript_id, old_marks, placed);
  if (!unplaced) return failure(std::move(unplaced.error()));
  // Marks that found no place in the new segments are handed back in the outcome, so the caller
  // can learn of them.
  outcome.unplaced_deleted_ranges = std::move(unplaced->deleted);
  outcome.unplaced_highlighted_ranges = std::move(unplaced->highlighted);
  auto gaps = carry_gap_keys(conn, transcript_id, old_marks.segments, placed);
  if (!gaps) return failure(std::move(gaps.error()));
  outcome.unplaced_gap_keys = std::move(*gaps);

  // Marked inside the transaction, so the new transcript and the note that its search data is out
  // of date become visible together. If the refresh after the commit never runs, the note is
  // already stored.
  if (auto st = workspace::mark_transcript_search_stale(conn, *media_id); !st)
    return failure("Failed to mark transcript search for refresh: " + st.error());
  if (auto st = tx->commit(); !st) return failure("Failed to commit transcript save: " + st.error());

  // The vector database's part follows the commit, in a transaction of its own: the workspace
  // database's write lock is never held while the vector database's is waited for, nor while its
  // vectors and documents are written, so no edit of the user's waits behind them. The replaced
  // segments' ids are in no transcript any more, so no search pairs their vectors with a segment
  // meanwhile. The transcript is saved from here on: a search part that cannot be written now stays
  // marked and is written later.
  if (auto st = refresh_transcript_search(databases, *media_id, replaced_ids); !st) {
    log::warn(SAVE_LOG_TARGET, "Transcript saved; its search documents wait for a rebuild: " + st.error());
    // The outcome is still a success, since the transcript is committed; this flag tells the
    // caller that search lags behind it.
    outcome.search_pending = true;
  }
  return outcome;
}

}  // namespace tamrix::transcript
