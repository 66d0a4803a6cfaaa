#include "transcript/transcript_save.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "settings/env.hpp"
#include "support/text.hpp"
#include "transcript/transcript_search.hpp"
#include "workspace/media_files.hpp"
#include "workspace/speakers.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_marks.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_repair.hpp"

namespace tamrix::transcript {
namespace {

// A segment as stored by this save, for placing the old marks.
struct NewSegment {
  std::int64_t id = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
};

// The marked text as the old segment holds it at the mark's offsets, else the mark's own text.
std::string marked_text(const TranscriptTextRangeRecord& mark, const StoredTranscriptSegment& old) {
  const auto from = text::utf16_offset_to_byte(old.text, static_cast<std::size_t>(std::max(mark.start_offset, 0)));
  const auto to = text::utf16_offset_to_byte(old.text, static_cast<std::size_t>(std::max(mark.end_offset, 0)));
  if (mark.start_offset >= 0 && from && to && *from < *to) return old.text.substr(*from, *to - *from);
  return mark.text;
}

// Where in the media a text offset of a segment falls, spreading the text evenly over its time.
double time_at(std::int64_t start_ms, std::int64_t end_ms, std::size_t offset, std::size_t length) {
  const double share = length == 0 ? 0.0 : static_cast<double>(offset) / static_cast<double>(length);
  return static_cast<double>(start_ms) + share * static_cast<double>(end_ms - start_ms);
}

// The new segment and offsets that hold the old mark's text nearest to where it was; nothing when
// no new segment holds the text.
std::optional<TranscriptTextRangeInput> place_mark(const TranscriptTextRangeRecord& mark,
                                                   const StoredTranscriptSegment& old,
                                                   const std::vector<NewSegment>& segments) {
  const std::string needle = marked_text(mark, old);
  if (needle.empty()) return std::nullopt;
  const std::size_t needle_units = text::count_utf16_units(needle);
  const double was_at = time_at(old.start_ms, old.end_ms, static_cast<std::size_t>(std::max(mark.start_offset, 0)),
                                text::count_utf16_units(old.text));
  const auto overlaps = [&](const NewSegment& s) { return s.start_ms < old.end_ms && s.end_ms > old.start_ms; };
  const bool any_overlap = std::any_of(segments.begin(), segments.end(), overlaps);
  std::optional<TranscriptTextRangeInput> best;
  double best_distance = 0;
  for (const NewSegment& s : segments) {
    if (any_overlap && !overlaps(s)) continue;
    auto id = db::checked_int32(s.id, "transcript_segment.id");
    if (!id) continue;
    const std::size_t length = text::count_utf16_units(s.text);
    for (std::size_t pos = s.text.find(needle); pos != std::string::npos; pos = s.text.find(needle, pos + 1)) {
      const std::size_t offset = text::count_utf16_units(std::string_view(s.text).substr(0, pos));
      const double distance = std::abs(time_at(s.start_ms, s.end_ms, offset, length) - was_at);
      if (!best || distance < best_distance) {
        best = TranscriptTextRangeInput{*id, static_cast<std::int32_t>(offset),
                                        static_cast<std::int32_t>(offset + needle_units), needle};
        best_distance = distance;
      }
    }
  }
  return best;
}

// The marks of the replaced segments with the segments that held them.
struct OldMarks {
  std::vector<StoredTranscriptSegment> segments;
  std::vector<TranscriptTextRangeRecord> deleted;
  std::vector<TranscriptTextRangeRecord> highlighted;
};

Result<OldMarks> load_old_marks(db::Connection& conn, std::int64_t transcript_id) {
  OldMarks out;
  auto segments = workspace::load_stored_segments(conn, transcript_id);
  if (!segments) return failure(std::move(segments.error()));
  out.segments = std::move(*segments);
  auto deleted = workspace::load_transcript_marks(conn, workspace::MarkTable::DeletedTextRanges, transcript_id);
  if (!deleted) return failure(std::move(deleted.error()));
  auto highlighted = workspace::load_transcript_marks(conn, workspace::MarkTable::HighlightedTextRanges, transcript_id);
  if (!highlighted) return failure(std::move(highlighted.error()));
  out.deleted = std::move(*deleted);
  out.highlighted = std::move(*highlighted);
  return out;
}

// Writes the old marks onto the new segments; returns those that found no place.
Status carry_marks(db::Connection& conn, std::int64_t transcript_id, const OldMarks& old,
                   const std::vector<NewSegment>& segments, SaveOutcome& outcome) {
  std::unordered_map<std::int32_t, const StoredTranscriptSegment*> by_id;
  for (const auto& s : old.segments) by_id[s.id] = &s;
  std::map<std::string, std::vector<TranscriptTextRangeInput>> deleted_by_type;
  std::vector<TranscriptTextRangeInput> highlighted;
  const auto place = [&](const TranscriptTextRangeRecord& mark) -> std::optional<TranscriptTextRangeInput> {
    auto it = by_id.find(mark.segment_id);
    if (it == by_id.end()) return std::nullopt;
    return place_mark(mark, *it->second, segments);
  };
  for (const auto& mark : old.deleted) {
    if (auto placed = place(mark)) {
      deleted_by_type[mark.removal_type.value_or(std::string(workspace::REMOVAL_TYPE_MANUAL))].push_back(*placed);
    } else {
      outcome.unplaced_deleted_ranges.push_back(mark);
    }
  }
  for (const auto& mark : old.highlighted) {
    if (auto placed = place(mark)) {
      highlighted.push_back(*placed);
    } else {
      outcome.unplaced_highlighted_ranges.push_back(mark);
    }
  }
  for (const auto& [type, ranges] : deleted_by_type) {
    if (auto st = workspace::insert_deleted_text_ranges(conn, transcript_id, ranges, type); !st) return st;
  }
  return workspace::insert_transcript_marks(conn, workspace::MarkTable::HighlightedTextRanges, transcript_id,
                                            highlighted);
}

std::string at(std::string_view list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

}  // namespace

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
  if (const std::string where = first_non_finite_time(transcript); !where.empty()) {
    return failure(i18n::tr("rust.transcript.error.non_finite_time", {{"where", where}}));
  }
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(media_file_path, ec);
  if (ec) return failure("Failed to resolve media file path " + media_file_path + ": " + ec.message());
  const std::string key = text::to_valid_utf8(canonical.string());
  const std::uintmax_t size = std::filesystem::file_size(canonical, ec);
  if (ec) return failure("Failed to read media file metadata: " + ec.message());
  const std::string file_name = text::to_valid_utf8(canonical.filename().string());
  if (file_name.empty()) return failure("Media file has no file name: " + key);
  std::optional<std::string> extension;
  if (const std::string ext = canonical.extension().string(); ext.size() > 1 && text::is_valid_utf8(ext)) {
    extension = text::ascii_lower(ext.substr(1));
  }
  std::optional<std::int64_t> duration_ms;
  if (!transcript.segments.empty()) {
    const std::int64_t last_end = workspace::seconds_to_millis(transcript.segments.back().end);
    if (last_end > 0) duration_ms = last_end;
  }

  db::Connection& conn = databases.main();
  auto vector = databases.vector();
  if (!vector) return failure(std::move(vector.error()));
  db::Connection& vector_conn = **vector;
  const std::int64_t workspace_id = databases.workspace().id;

  auto tx = conn.transaction();
  if (!tx) return failure("Failed to begin transcript save: " + tx.error());
  if (auto st = workspace::verify_workspace_record(conn, workspace_id, databases.workspace().name,
                                                   databases.workspace().local_path);
      !st) {
    return failure(std::move(st.error()));
  }
  const std::int64_t m = db::now_unix_seconds();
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
  row.now = db::now_unix_seconds();
  const std::int64_t now = row.now;

  auto vector_tx = vector_conn.transaction();
  if (!vector_tx) return failure("Failed to begin search document update: " + vector_tx.error());
  auto existing = workspace::find_newest_transcription_of_media(conn, *media_id);
  if (!existing) return failure("Failed to load existing transcript row: " + existing.error());
  OldMarks old_marks;
  std::int64_t transcript_id = 0;
  if (*existing) {
    transcript_id = **existing;
    auto ids = workspace::transcript_segment_ids(conn, transcript_id);
    if (!ids) return failure("Failed to load previous transcript segment ids: " + ids.error());
    auto marks = load_old_marks(conn, transcript_id);
    if (!marks) return failure(std::move(marks.error()));
    old_marks = std::move(*marks);
    if (auto st = workspace::delete_subtitle_embeddings(vector_conn, *ids); !st) return failure(std::move(st.error()));
    if (auto st = workspace::clear_transcript_segments(conn, transcript_id); !st) {
      return failure("Failed to clear transcript segments: " + st.error());
    }
    if (auto st = workspace::update_transcription_row(conn, transcript_id, row); !st) {
      return failure("Failed to update transcript row: " + st.error());
    }
  } else {
    auto inserted = workspace::insert_transcription_row(conn, row);
    if (!inserted) return failure("Failed to insert transcript row: " + inserted.error());
    transcript_id = *inserted;
  }
  outcome.transcript_id = transcript_id;

  std::vector<workspace::VadRange> ranges;
  ranges.reserve(transcript.vad_segments.size());
  for (const auto& v : transcript.vad_segments) ranges.push_back({v.start, v.end});
  if (auto st = workspace::store_vads_if_missing(conn, ranges, *media_id, transcript_id, now); !st) return failure(std::move(st.error()));
  if (auto st = workspace::link_video_vads_to_transcript(conn, *media_id, transcript_id); !st) return failure(std::move(st.error()));
  auto vads = workspace::load_video_vads(conn, *media_id);
  if (!vads) return failure(std::move(vads.error()));

  std::unordered_map<std::string, std::int64_t> speaker_ids;
  for (const Speaker& s : transcript.speakers) {
    auto id = workspace::ensure_workspace_speaker(conn, workspace_id, s.name);
    if (!id) return failure(std::move(id.error()));
    speaker_ids.emplace(std::string(text::trim(s.name)), *id);
  }

  std::int64_t word_counter = 0;
  std::vector<StoredSegmentEntry> stored;
  std::vector<NewSegment> placed;
  stored.reserve(transcript.segments.size());
  for (std::size_t i = 0; i < transcript.segments.size(); ++i) {
    const Segment& s = transcript.segments[i];
    workspace::SegmentValues v;
    v.transcript_id = transcript_id;
    if (s.speaker_id) {
      const std::string name(text::trim(*s.speaker_id));
      if (!name.empty()) {
        auto found = speaker_ids.find(name);
        if (found == speaker_ids.end()) {
          auto id = workspace::ensure_workspace_speaker(conn, workspace_id, name);
          if (!id) return failure(std::move(id.error()));
          found = speaker_ids.emplace(name, *id).first;
        }
        v.speaker_id = found->second;
      }
    }
    if (s.words) {
      std::vector<StoredTranscriptWord> words;
      words.reserve(s.words->size());
      for (const WordTimestamp& w : *s.words) {
        auto word = workspace::stored_word_from_timestamp(w, word_counter);
        if (!word) return failure(std::move(word.error()));
        words.push_back(std::move(*word));
      }
      v.words_json = workspace::write_stored_words(words);
    }
    v.vad_ids = workspace::write_vad_ids(workspace::vads_overlapping(*vads, s.start, s.end));
    v.segment_index = static_cast<std::int64_t>(i);
    v.start_ms = workspace::seconds_to_millis(s.start);
    v.end_ms = workspace::seconds_to_millis(s.end);
    v.text = std::string(text::trim(s.text));
    v.language = language;
    v.now = now;
    auto id = workspace::insert_transcript_segment(conn, v);
    if (!id) return failure("Failed to insert transcript segment: " + id.error());
    stored.push_back({*id, v.segment_index, &s});
    placed.push_back({*id, v.start_ms, v.end_ms, std::move(v.text)});
  }
  if (auto st = carry_marks(conn, transcript_id, old_marks, placed, outcome); !st) return failure(std::move(st.error()));

  TranscriptSearchSource search;
  search.project_space_id = workspace_id;
  search.media_file_id = *media_id;
  search.transcript_id = transcript_id;
  search.plain_text = row.plain_text;
  search.language = language;
  search.media_path = media_file_path;
  search.segment_count = transcript.segments.size();
  if (auto st = rebuild_transcript_search_documents(vector_conn, search, stored); !st) return failure(std::move(st.error()));

  if (auto st = tx->commit(); !st) return failure("Failed to commit transcript save: " + st.error());
  if (auto st = vector_tx->commit(); !st) return failure("Failed to commit transcript search documents: " + st.error());
  return outcome;
}

}  // namespace tamrix::transcript
