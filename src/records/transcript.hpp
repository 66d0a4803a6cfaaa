// Interface records of a stored transcript's parts and of the transcript marks. They stay below
// src/transcript because stores below it build them (the workspace's transcript and marks stores, the
// database migration that rewrites words) and an event carries text ranges; the whole transcript as
// the interface sees it is in transcript/stored_transcript.hpp.
//
// Identifiers, media positions (milliseconds) and text offsets are 32-bit signed. Offsets count
// UTF-16 code units of a segment's text, as the interface does. Written with the keys in table order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::transcript {

// A text range as the interface sends it.
struct TranscriptTextRangeInput {
  std::int32_t segment_id = 0;
  std::int32_t start_offset = 0;
  std::int32_t end_offset = 0;
  std::string text;
};

// A stored text range; removal_type only for deleted ranges ("manual", "duplicate", "filler").
struct TranscriptTextRangeRecord {
  std::int32_t id = 0;
  std::int32_t segment_id = 0;
  std::int32_t start_offset = 0;
  std::int32_t end_offset = 0;
  std::string text;
  std::optional<std::string> removal_type;
};

struct StoredTranscriptWord {
  std::int32_t id = 0;
  std::string word;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::optional<double> confidence;
  bool operator==(const StoredTranscriptWord&) const = default;
};

// `words` absent and `words` empty are different values: no word list at all versus an empty one.
struct StoredTranscriptSegment {
  std::int32_t id = 0;
  std::int32_t segment_index = 0;
  std::optional<std::int32_t> speaker_id;
  std::optional<std::string> speaker_name;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::string text;
  std::optional<std::vector<StoredTranscriptWord>> words;
  std::vector<TranscriptTextRangeRecord> deleted_ranges;
  std::vector<TranscriptTextRangeRecord> highlighted_ranges;
};

struct StoredSpeakerRecord {
  std::int32_t id = 0;
  std::string display_name;
  bool operator==(const StoredSpeakerRecord&) const = default;
};

}  // namespace tamrix::transcript

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::transcript::TranscriptTextRangeInput> {
  using T = tamrix::transcript::TranscriptTextRangeInput;
  static constexpr std::string_view name = "TranscriptTextRangeInput";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("segmentId", &T::segment_id),
      field("startOffset", &T::start_offset),
      field("endOffset", &T::end_offset),
      field("text", &T::text),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::TranscriptTextRangeRecord> {
  using T = tamrix::transcript::TranscriptTextRangeRecord;
  static constexpr std::string_view name = "TranscriptTextRangeRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("segmentId", &T::segment_id),
      field("startOffset", &T::start_offset),
      field("endOffset", &T::end_offset),
      field("text", &T::text),
      field("removalType", &T::removal_type, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::StoredTranscriptWord> {
  using T = tamrix::transcript::StoredTranscriptWord;
  static constexpr std::string_view name = "StoredTranscriptWord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("word", &T::word),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
      field("confidence", &T::confidence),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::StoredTranscriptSegment> {
  using T = tamrix::transcript::StoredTranscriptSegment;
  static constexpr std::string_view name = "StoredTranscriptSegment";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("segmentIndex", &T::segment_index),
      field("speakerId", &T::speaker_id),
      field("speakerName", &T::speaker_name),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
      field("text", &T::text),
      field("words", &T::words),
      field("deletedRanges", &T::deleted_ranges),
      field("highlightedRanges", &T::highlighted_ranges),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::StoredSpeakerRecord> {
  using T = tamrix::transcript::StoredSpeakerRecord;
  static constexpr std::string_view name = "StoredSpeakerRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("displayName", &T::display_name),
  };
};
