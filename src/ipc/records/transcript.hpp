// Interface records of transcripts, transcript marks, speakers and faces.
//
// Identifiers, media positions (milliseconds) and text offsets are 32-bit signed. Offsets count
// UTF-16 code units of a segment's text, as the interface does. Written with the keys in table order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/transcript_marks.hpp"
#include "ipc/records/declared_at.hpp"
#include "records/record.hpp"

namespace tamrix::ipc {

// One recognised word with its time span. The defaulted comparison looks at each member, so two
// words with the same text and times but different ids are unequal, and confidence is compared
// exactly, without a tolerance.
struct StoredTranscriptWord {
  std::int32_t id = 0;
  std::string word;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  // An empty optional says that no confidence is held, which is not the same as a confidence of
  // 0.0. Code that averages or filters words has to treat the two apart.
  std::optional<double> confidence;
  bool operator==(const StoredTranscriptWord&) const = default;
};

// Owned by the transcript marks store; named here for the command table.
using TranscriptTextRangeRecord = db::TranscriptTextRangeRecord;
using TranscriptTextRangeInput = db::TranscriptTextRangeInput;
using TranscriptTimelineRegionTime = db::TranscriptTimelineRegionTime;

// `words` absent and `words` empty are different values: no word list at all versus an empty one.
struct StoredTranscriptSegment {
  // The id and segment_index are separate numbers, and nothing in the struct derives one from the
  // other. Positions in a segment list must not be used as ids.
  std::int32_t id = 0;
  std::int32_t segment_index = 0;
  // The speaker's id and name are independent optionals, so a reader has to test each one before
  // use. An id of 0 is a held value, not a sign that there is no speaker.
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> speaker_name;
  // Signed 32-bit milliseconds reach 2147483647, which is a little under 25 days of media. Wider
  // values have to be range-checked before they are narrowed into this field.
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::string text;
  std::optional<std::vector<StoredTranscriptWord>> words;
  // Offsets must be converted before they index the std::string. If the text is the letter a, an
  // emoji outside the basic plane, then b, the b is at offset 3, because the emoji takes two
  // UTF-16 units, but at byte 5 in UTF-8.
  std::vector<TranscriptTextRangeRecord> deleted_ranges;
  std::vector<TranscriptTextRangeRecord> highlighted_ranges;
};

struct StoredSpeakerRecord {
  std::int32_t id = 0;
  std::string display_name;
  bool operator==(const StoredSpeakerRecord&) const = default;
};

// A whole transcript, held by value with its speakers and segments, so copying the record copies
// all of them. It has no equality operator, and neither has the segment type it contains; a
// defaulted one here would be deleted until segments could be compared too.
struct StoredTranscriptRecord {
  std::int32_t transcript_id = 0;
  std::int32_t media_file_id = 0;
  std::optional<std::string> language;
  std::string status;
  // Held apart from the text of the segments, and nothing in the record recomputes it. Code that
  // changes a segment's text has to set this member as well if the two are to agree.
  std::string plain_text;
  std::vector<StoredSpeakerRecord> speakers;
  std::vector<StoredTranscriptSegment> segments;
  // The largest value is 2147483647, which is too small for a present-day Unix time in
  // milliseconds.
  std::int32_t updated_at = 0;
};

// Refers to a segment by id only; the text and times have to be looked up in the transcript.
// Equality on the float distance is exact, so results computed in different ways may differ.
struct SubtitleSemanticSearchResult {
  std::int32_t segment_id = 0;
  float distance = 0;
  bool operator==(const SubtitleSemanticSearchResult&) const = default;
};

struct SpeakerRecognitionContext {
  std::string audio_path;
  bool operator==(const SpeakerRecognitionContext&) const = default;
};

// Carries a full transcript record together with the lists of what was removed. Gaps are named by
// string keys, while removed text is given as ranges.
struct SmartRemoveTranscriptWordsResult {
  StoredTranscriptRecord record;
  // These are range inputs, a different type from the range records in a segment's deleted_ranges,
  // so the two lists cannot be assigned to each other.
  std::vector<TranscriptTextRangeInput> deleted_text_ranges;
  // This list and the persisted one below are separate values, and the struct does not require
  // either to contain the other.
  std::vector<std::string> deleted_gap_keys;
  std::vector<std::string> persisted_deleted_gap_keys;
};

// Options for one transcription request. The two time limits are fractional seconds, unlike the
// millisecond integers of the stored records: a start_time of 1.5 is the moment that a start_ms
// would give as 1500.
struct RemoteTranscriptionOptions {
  std::string language;
  std::uint32_t max_line_length = 0;
  bool hotwords_enabled = false;
  bool recognize_speakers = false;
  std::optional<double> start_time;  // seconds
  // Can be empty or set regardless of start_time. The struct does not check that the end lies
  // after the start.
  std::optional<double> end_time;
  bool operator==(const RemoteTranscriptionOptions&) const = default;
};

// Only the sample path is optional. A missing name or model can be expressed only as an empty
// string, which the type does not reject.
struct RegisteredSpeakerProfile {
  std::string name;
  std::optional<std::string> sample_path;
  std::string speaker_model;
  bool operator==(const RegisteredSpeakerProfile&) const = default;
};

// Has the members of StoredSpeakerRecord plus a count, but is an unrelated type with its own
// table, so a change to one does not reach the other.
struct WorkspaceSpeakerRecord {
  std::int32_t id = 0;
  std::string display_name;
  std::int32_t segment_count = 0;
  bool operator==(const WorkspaceSpeakerRecord&) const = default;
};

struct WorkspaceFaceClusterRecord {
  std::int32_t video_id = 0;
  std::int32_t cluster_id = 0;
  std::string thumbnail_path;
  std::int32_t occurrence_count = 0;
  // Empty means that no person is linked to the cluster. Test has_value() rather than comparing
  // with 0, since 0 is a value the field can hold.
  std::optional<std::int32_t> person_id;
  bool operator==(const WorkspaceFaceClusterRecord&) const = default;
};

}  // namespace tamrix::ipc

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::ipc::StoredTranscriptWord> {
  // The specialization stands outside tamrix::ipc because C++ allows it only in a namespace that
  // encloses the Fields template. Inside it, names are looked up in tamrix::records and then
  // tamrix, so field and ipc:: need no longer prefix.
  static constexpr std::string_view name = "StoredTranscriptWord";
  // The path is a literal, so it has to be edited by hand if the record moves to another header.
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // Each entry ties a written key to a member pointer, from which the member's type is deduced. A
  // new member needs an entry here to take part in reading and writing, and moving an entry
  // changes the order of the written keys.
  static constexpr auto list = std::tuple{
      field("id", &ipc::StoredTranscriptWord::id),
      field("word", &ipc::StoredTranscriptWord::word),
      field("startMs", &ipc::StoredTranscriptWord::start_ms),
      field("endMs", &ipc::StoredTranscriptWord::end_ms),
      field("confidence", &ipc::StoredTranscriptWord::confidence),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::StoredTranscriptSegment> {
  static constexpr std::string_view name = "StoredTranscriptSegment";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // None of these entries is marked may_be_absent, so a segment without a word list is written
  // with words as null, while an empty list is written as an empty array. Adding the mark would
  // change what the interface receives.
  static constexpr auto list = std::tuple{
      field("id", &ipc::StoredTranscriptSegment::id),
      field("segmentIndex", &ipc::StoredTranscriptSegment::segment_index),
      field("speakerId", &ipc::StoredTranscriptSegment::speaker_id),
      field("speakerName", &ipc::StoredTranscriptSegment::speaker_name),
      field("startMs", &ipc::StoredTranscriptSegment::start_ms),
      field("endMs", &ipc::StoredTranscriptSegment::end_ms),
      field("text", &ipc::StoredTranscriptSegment::text),
      field("words", &ipc::StoredTranscriptSegment::words),
      field("deletedRanges", &ipc::StoredTranscriptSegment::deleted_ranges),
      field("highlightedRanges", &ipc::StoredTranscriptSegment::highlighted_ranges),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::StoredSpeakerRecord> {
  static constexpr std::string_view name = "StoredSpeakerRecord";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("id", &ipc::StoredSpeakerRecord::id),
      field("displayName", &ipc::StoredSpeakerRecord::display_name),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::StoredTranscriptRecord> {
  static constexpr std::string_view name = "StoredTranscriptRecord";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // Speakers and segments are lists of records, so their elements are written through the tables
  // of their own types above.
  static constexpr auto list = std::tuple{
      field("transcriptId", &ipc::StoredTranscriptRecord::transcript_id),
      field("mediaFileId", &ipc::StoredTranscriptRecord::media_file_id),
      field("language", &ipc::StoredTranscriptRecord::language),
      field("status", &ipc::StoredTranscriptRecord::status),
      field("plainText", &ipc::StoredTranscriptRecord::plain_text),
      field("speakers", &ipc::StoredTranscriptRecord::speakers),
      field("segments", &ipc::StoredTranscriptRecord::segments),
      field("updatedAt", &ipc::StoredTranscriptRecord::updated_at),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SubtitleSemanticSearchResult> {
  static constexpr std::string_view name = "SubtitleSemanticSearchResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // A result for segment 7 at distance 0.25 is written as segmentId 7 followed by distance 0.25.
  static constexpr auto list = std::tuple{
      field("segmentId", &ipc::SubtitleSemanticSearchResult::segment_id),
      field("distance", &ipc::SubtitleSemanticSearchResult::distance),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SpeakerRecognitionContext> {
  static constexpr std::string_view name = "SpeakerRecognitionContext";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // A single key still makes an object around the path, so more keys can be added later without
  // changing the shape.
  static constexpr auto list = std::tuple{
      field("audioPath", &ipc::SpeakerRecognitionContext::audio_path),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::SmartRemoveTranscriptWordsResult> {
  static constexpr std::string_view name = "SmartRemoveTranscriptWordsResult";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("record", &ipc::SmartRemoveTranscriptWordsResult::record),
      field("deletedTextRanges", &ipc::SmartRemoveTranscriptWordsResult::deleted_text_ranges),
      field("deletedGapKeys", &ipc::SmartRemoveTranscriptWordsResult::deleted_gap_keys),
      field("persistedDeletedGapKeys", &ipc::SmartRemoveTranscriptWordsResult::persisted_deleted_gap_keys),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::RemoteTranscriptionOptions> {
  static constexpr std::string_view name = "RemoteTranscriptionOptions";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // An unset startTime or endTime is written as null, not left out, so the interface can tell an
  // open limit from a limit of 0.
  static constexpr auto list = std::tuple{
      field("language", &ipc::RemoteTranscriptionOptions::language),
      field("maxLineLength", &ipc::RemoteTranscriptionOptions::max_line_length),
      field("hotwordsEnabled", &ipc::RemoteTranscriptionOptions::hotwords_enabled),
      field("recognizeSpeakers", &ipc::RemoteTranscriptionOptions::recognize_speakers),
      field("startTime", &ipc::RemoteTranscriptionOptions::start_time),
      field("endTime", &ipc::RemoteTranscriptionOptions::end_time),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::RegisteredSpeakerProfile> {
  static constexpr std::string_view name = "RegisteredSpeakerProfile";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("name", &ipc::RegisteredSpeakerProfile::name),
      field("samplePath", &ipc::RegisteredSpeakerProfile::sample_path),
      field("speakerModel", &ipc::RegisteredSpeakerProfile::speaker_model),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceSpeakerRecord> {
  static constexpr std::string_view name = "WorkspaceSpeakerRecord";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("id", &ipc::WorkspaceSpeakerRecord::id),
      field("displayName", &ipc::WorkspaceSpeakerRecord::display_name),
      field("segmentCount", &ipc::WorkspaceSpeakerRecord::segment_count),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ipc::WorkspaceFaceClusterRecord> {
  static constexpr std::string_view name = "WorkspaceFaceClusterRecord";
  static constexpr std::string_view location = TAMRIX_IPC_DECLARED_AT("src/ipc/records/transcript.hpp");
  // The key videoId is this record's own; other records call their file mediaFileId, and the
  // bindings follow the key, not the meaning.
  static constexpr auto list = std::tuple{
      field("videoId", &ipc::WorkspaceFaceClusterRecord::video_id),
      field("clusterId", &ipc::WorkspaceFaceClusterRecord::cluster_id),
      field("thumbnailPath", &ipc::WorkspaceFaceClusterRecord::thumbnail_path),
      field("occurrenceCount", &ipc::WorkspaceFaceClusterRecord::occurrence_count),
      field("personId", &ipc::WorkspaceFaceClusterRecord::person_id),
  };
};
