// Transcript store: the transcripts and transcript_segments rows of a workspace database, and the
// stored form of a segment's recognised words (words_json).
//
// A media file is found by its key, the text of its canonical path (absolute, links resolved,
// anything that is not valid Unicode replaced), which is what media_files.file_path holds for a
// transcribed file. Its current transcript is its newest transcription: task type
// 'transcription', latest updated_at, then highest id. Every edit moves updated_at forward, so an
// edited transcript stays current, and every reader picks the same row.
//
// words_json holds the segment's words as a compact JSON array of StoredTranscriptWord, the same
// record the interface reads, written with the keys in declared order. Reading it back is lenient
// on purpose: a NULL, an empty array or text that is not a list of words leaves the segment without
// words instead of failing the transcript.
//
// The writers here are single statements returning SQLite's own message as the failure, so each
// caller (save, split, merge, speaker assignment) words it for its own step; the caller decides the
// transaction around them.
//
// Thread-safety: no state; each call uses its caller's connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/transcript.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

using transcript::StoredSpeakerRecord;
using transcript::StoredTranscriptSegment;
using transcript::StoredTranscriptWord;

// The media file key of a path as the interface or a task gives it; the file must exist.
// Failure: "Failed to resolve media file path <path>: <error>".
Result<std::string> media_file_key(const std::filesystem::path& media_file);

// The id of the newest transcription of the media file at that path, or nothing.
Result<std::optional<std::int64_t>> find_latest_transcript_id(db::Connection& conn,
                                                              const std::filesystem::path& media_file);

// The columns of a transcripts row that the stored transcript shows, and the transcript's
// generation (transcript_generations; nothing for a transcript without its row).
struct TranscriptRow {
  std::int64_t id = 0;
  std::int64_t media_file_id = 0;
  std::optional<std::string> language;
  std::string status;
  std::optional<std::string> plain_text;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> generation;
};

// The newest transcription of the media file with that key, its generation read by the same
// statement. Failure: "Failed to query transcript row: <e>".
Result<std::optional<TranscriptRow>> load_latest_transcript_row(db::Connection& conn, std::string_view media_key);
// The transcript's generation (nothing without its row); run inside a writer's transaction it counts
// that writer's own changes too. Failure: "Failed to query transcript generation: <e>".
Result<std::optional<std::int64_t>> load_transcript_generation(db::Connection& conn, std::int64_t transcript_id);
// The speakers that at least one segment of the transcript names, by display name (ASCII case
// folded), then id. Failure: "Failed to query speakers: <e>", or the id's narrowing text.
Result<std::vector<StoredSpeakerRecord>> load_transcript_speakers(db::Connection& conn, std::int64_t transcript_id);
// Every segment of the transcript by segment_index, then id, with its speaker's name and words;
// the range lists are left empty. Failure: "Failed to query transcript segments: <e>", or the
// narrowing text of the first segment whose id or times do not fit 32 bits.
Result<std::vector<StoredTranscriptSegment>> load_stored_segments(db::Connection& conn, std::int64_t transcript_id);
// A segment as load_stored_segments reads it but with its words not yet read: the words_json as
// stored beside it, for a reader that can tell from it that words it read before are still current.
struct StoredSegmentSource {
  StoredTranscriptSegment segment;
  std::optional<std::string> words_json;
};
// Every segment in load_stored_segments' order and with its failures, or one segment of the
// transcript (nothing when it has no such segment).
Result<std::vector<StoredSegmentSource>> load_stored_segment_sources(db::Connection& conn, std::int64_t transcript_id);
Result<std::optional<StoredSegmentSource>> load_stored_segment_source(db::Connection& conn, std::int64_t transcript_id,
                                                                      std::int64_t segment_id);
// Every segment as load_stored_segments gives it but without its text and words (empty text, null
// words): what a segment edit elsewhere in the transcript can have moved (index, times, speaker).
Result<std::vector<StoredTranscriptSegment>> load_segment_outlines(db::Connection& conn, std::int64_t transcript_id);

// A recognised word as stored: id from `counter` (advanced only on success), trimmed text, times in
// milliseconds narrowed to 32 bits ("transcript_word.start_ms" / ".end_ms" out of range fails).
Result<StoredTranscriptWord> stored_word_from_timestamp(const transcript::WordTimestamp& word, std::int64_t& counter);
// The words of a words_json value, or nothing for NULL, an empty array or unreadable text.
std::optional<std::vector<StoredTranscriptWord>> read_stored_words(const std::optional<std::string>& words_json);
std::string write_stored_words(const std::vector<StoredTranscriptWord>& words);
// The compact JSON array of voice-activity ids ("[]" when empty).
std::string write_vad_ids(const std::vector<std::int64_t>& ids);

// Ids of the transcript's segments.
Result<std::vector<std::int64_t>> transcript_segment_ids(db::Connection& conn, std::int64_t transcript_id);
// Removes the transcript with its segments and their marks in one transaction: all or nothing.
Status delete_transcript(db::Connection& conn, std::int64_t transcript_id);

// ---- writes of a save (failures are SQLite's message) ----

struct TranscriptionRowValues {
  std::int64_t project_space_id = 0;
  std::int64_t media_file_id = 0;
  std::optional<std::string> language;
  std::string engine_name;
  std::string engine_version;
  std::string plain_text;
  std::string raw_result_json;
  std::int64_t now = 0;
};

// The newest 'transcription' row of the media file.
Result<std::optional<std::int64_t>> find_newest_transcription_of_media(db::Connection& conn,
                                                                       std::int64_t media_file_id);
// Rewrites the row as completed; a save without a language keeps the stored one.
Status update_transcription_row(db::Connection& conn, std::int64_t transcript_id, const TranscriptionRowValues& v);
Result<std::int64_t> insert_transcription_row(db::Connection& conn, const TranscriptionRowValues& v);
Status clear_transcript_segments(db::Connection& conn, std::int64_t transcript_id);

// A segment's own columns of transcript_segments, as the edits read them and as a new row holds them.
struct SegmentContent {
  std::optional<std::int64_t> speaker_id;
  std::int64_t segment_index = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::string> words_json;
  std::optional<double> confidence;
  std::optional<std::string> language;
};

// A new transcript_segments row: the segment, its transcript and its voice activity; `now` fills
// both of its times.
struct SegmentValues {
  std::int64_t transcript_id = 0;
  SegmentContent segment;
  std::string vad_ids = "[]";
  std::int64_t now = 0;
};
Result<std::int64_t> insert_transcript_segment(db::Connection& conn, const SegmentValues& v);

// ---- segment edits (failures are SQLite's message) ----

// One transcript_segments row as the edits read it.
struct SegmentRow {
  std::int64_t id = 0;
  SegmentContent segment;
};

Result<std::optional<SegmentRow>> load_segment_row(db::Connection& conn, std::int64_t transcript_id,
                                                   std::int64_t segment_id);
// The segment and array position of the first stored word with that id among the transcript's segments.
struct WordPlace {
  std::int64_t segment_id = 0;
  std::int64_t position = 0;
};
Result<std::optional<WordPlace>> find_transcript_word(db::Connection& conn, std::int64_t transcript_id,
                                                      std::int64_t word_id);
// segment_index += delta for the transcript's segments whose index is above `above`. The places they
// move into must be free or theirs: a dense run moved up, or moved down into a place just emptied.
Status shift_segment_indexes(db::Connection& conn, std::int64_t transcript_id, std::int64_t above, std::int64_t delta);
// Sets end_ms, text, words_json, vad_ids and updated_at of one segment; returns the changed row count.
Result<std::int64_t> rewrite_segment(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id,
                                     std::int64_t end_ms, const std::string& text, const std::string& words_json,
                                     const std::string& vad_ids, std::int64_t now);
Status delete_segment(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id);
// Sets the speaker of one segment; returns the changed row count.
Result<std::int64_t> set_segment_speaker(db::Connection& conn, std::int64_t transcript_id, std::int64_t segment_id,
                                         std::optional<std::int64_t> speaker_id, std::int64_t now);
// Sets the speaker of every segment from `from_index` on whose speaker is `former` (NULL matching
// NULL); returns the changed row count.
Result<std::int64_t> replace_segment_speaker_from(db::Connection& conn, std::int64_t transcript_id,
                                                  std::int64_t from_index, std::optional<std::int64_t> former,
                                                  std::optional<std::int64_t> speaker_id, std::int64_t now);

// ---- replacing a time range (failures are SQLite's message) ----

// Deletes the segments that overlap [start_ms, end_ms) (their marks go with them) and returns their ids.
Result<std::vector<std::int64_t>> delete_segments_overlapping(db::Connection& conn, std::int64_t transcript_id,
                                                              std::int64_t start_ms, std::int64_t end_ms);
// Moves every segment_index out of the way (to -id), so new indexes can be given without collisions.
Status park_segment_indexes(db::Connection& conn, std::int64_t transcript_id);
// The words_json of every segment of the transcript.
Result<std::vector<std::optional<std::string>>> transcript_words_json(db::Connection& conn, std::int64_t transcript_id);
// Numbers all segments 0, 1, 2, ... by start_ms, then id, stamping updated_at; returns their texts in that order.
Result<std::vector<std::string>> renumber_segments_by_time(db::Connection& conn, std::int64_t transcript_id,
                                                           std::int64_t now);

struct RangeTranscriptValues {
  std::string engine_name;
  std::string language;
  std::string plain_text;
  std::string raw_result_json;
  std::int64_t now = 0;
};
// Marks the row completed with the merged document and text.
Status update_transcript_after_range(db::Connection& conn, std::int64_t transcript_id, const RangeTranscriptValues& v);
Status set_transcript_engine_name(db::Connection& conn, std::int64_t transcript_id, std::string_view engine_name);

// ---- what speaker work reads ----

// The newest transcription of a media file with its stored document (NULL stays nothing).
struct TranscriptionSource {
  std::int64_t transcript_id = 0;
  std::int64_t media_file_id = 0;
  std::optional<std::string> language;
  std::optional<std::string> raw_result_json;
};
// Failure: "Failed to query transcript source: <e>".
Result<std::optional<TranscriptionSource>> load_transcription_source(db::Connection& conn, std::string_view media_key);

// A segment's times in milliseconds, when the segment belongs to the transcript.
// Failure: "Failed to load transcript segment timing: <e>".
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> load_segment_timing(db::Connection& conn,
                                                                                 std::int64_t segment_id,
                                                                                 std::int64_t transcript_id);

}  // namespace tamrix::workspace

template <>
struct tamrix::db::Rows<tamrix::transcript::StoredSpeakerRecord> {
  static constexpr std::string_view table = "speakers";
  static constexpr std::string_view label = "speaker";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::TranscriptRow> {
  using T = tamrix::workspace::TranscriptRow;
  static constexpr std::string_view name = "TranscriptRow";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("media_file_id", &T::media_file_id),
      field("language", &T::language),
      field("status", &T::status),
      field("plain_text", &T::plain_text),
      field("updated_at", &T::updated_at),
      field("generation", &T::generation),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::TranscriptRow> {
  static constexpr std::string_view table = "transcripts";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::SegmentContent> {
  using T = tamrix::workspace::SegmentContent;
  static constexpr std::string_view name = "SegmentContent";
  static constexpr auto list = std::tuple{
      field("speaker_id", &T::speaker_id),
      field("segment_index", &T::segment_index),
      field("start_ms", &T::start_ms),
      field("end_ms", &T::end_ms),
      field("text", &T::text),
      field("words_json", &T::words_json),
      field("confidence", &T::confidence),
      field("language", &T::language),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::SegmentRow> {
  using T = tamrix::workspace::SegmentRow;
  static constexpr std::string_view name = "SegmentRow";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("segment", &T::segment),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SegmentRow> {
  static constexpr std::string_view table = "transcript_segments";
};

// `now` is the store's own, written into both times of the row.
template <>
struct tamrix::records::Fields<tamrix::workspace::SegmentValues> {
  using T = tamrix::workspace::SegmentValues;
  static constexpr std::string_view name = "SegmentValues";
  static constexpr auto list = std::tuple{
      field("transcript_id", &T::transcript_id),
      field("segment", &T::segment),
      field("vad_ids", &T::vad_ids),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::SegmentValues> {
  static constexpr std::string_view table = "transcript_segments";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::TranscriptionSource> {
  using T = tamrix::workspace::TranscriptionSource;
  static constexpr std::string_view name = "TranscriptionSource";
  static constexpr auto list = std::tuple{
      field("id", &T::transcript_id),
      field("media_file_id", &T::media_file_id),
      field("language", &T::language),
      field("raw_result_json", &T::raw_result_json),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::TranscriptionSource> {
  static constexpr std::string_view table = "transcripts";
};
