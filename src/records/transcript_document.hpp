// The transcript document: the one exchange form of a speech-recognition result. The speech worker sends
// it in its result event, the remote flow produces it, and the transcript store keeps it whole as JSON in
// `raw_result_json`; everything that reads that column reads it through these records.
//
// Times are seconds from the start of the media. The writer rounds segment, word and voice-activity times
// to milliseconds (half away from zero) and writes a non-finite time as null, which the reader refuses:
// a document with a broken time cannot pass for a good one. Speaker samples keep full precision.
// Plain values; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::transcript {

struct WordTimestamp {
  std::string word;
  double start = 0;
  double end = 0;
  std::optional<float> confidence;
  bool operator==(const WordTimestamp&) const = default;
};

// `words` absent (no word timings at all) differs from an empty list.
struct Segment {
  std::optional<std::string> speaker_id;
  double start = 0;
  double end = 0;
  std::string text;
  std::optional<std::vector<WordTimestamp>> words;
  bool operator==(const Segment&) const = default;
};

struct VadSegment {
  double start = 0;
  double end = 0;
  bool operator==(const VadSegment&) const = default;
};

struct Sample {
  double start = 0;
  double end = 0;
  bool operator==(const Sample&) const = default;
};

struct ColorModifier {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColorModifier&) const = default;
};

struct Speaker {
  std::string name;
  Sample sample;
  ColorModifier fill;
  ColorModifier outline;
  ColorModifier border;
  bool operator==(const Speaker&) const = default;
};

struct Transcript {
  std::uint64_t processing_time_sec = 0;
  std::vector<Segment> segments;
  std::vector<VadSegment> vad_segments;
  std::vector<Speaker> speakers;
  std::string srt;
  std::string last_updated;
  bool operator==(const Transcript&) const = default;
};

// A copy whose segment, word and voice-activity times are rounded to milliseconds as the writer stores them.
Transcript with_rounded_times(const Transcript& transcript);
// Compact JSON, members in declared order, every member present (absent values as null).
std::string serialize_transcript(const Transcript& transcript);
// The stored column's text; the failure names the member at fault.
Result<Transcript> read_transcript_text(std::string_view text);

// Trimmed non-blank segment texts joined by one space.
std::string transcript_plain_text(const Transcript& transcript);
// White-space runs folded to one space, then the first 64 Unicode scalars.
std::string segment_text_excerpt(std::string_view text);
// "audio" for the audio extensions (ASCII case ignored), "video" for anything else.
std::string_view media_type_for_transcript_path(std::string_view path);

}  // namespace tamrix::transcript

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::transcript::WordTimestamp> {
  using T = tamrix::transcript::WordTimestamp;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "WordTimestamp";
  static constexpr auto list = std::tuple{
      field("word", &T::word, second_spelling("text")),
      field("start", &T::start),
      field("end", &T::end),
      field("confidence", &T::confidence, second_spelling("probability")),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::Segment> {
  using T = tamrix::transcript::Segment;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "Segment";
  static constexpr auto list = std::tuple{
      field("speakerId", &T::speaker_id), field("start", &T::start), field("end", &T::end), field("text", &T::text),
      field("words", &T::words),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::VadSegment> {
  using T = tamrix::transcript::VadSegment;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "VadSegment";
  static constexpr auto list = std::tuple{
      field("start", &T::start),
      field("end", &T::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::Sample> {
  using T = tamrix::transcript::Sample;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "Sample";
  static constexpr auto list = std::tuple{
      field("start", &T::start),
      field("end", &T::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::ColorModifier> {
  using T = tamrix::transcript::ColorModifier;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "ColorModifier";
  static constexpr auto list = std::tuple{
      field("r", &T::r),
      field("g", &T::g),
      field("b", &T::b),
      field("a", &T::a),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::Speaker> {
  using T = tamrix::transcript::Speaker;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "Speaker";
  static constexpr auto list = std::tuple{
      field("name", &T::name),       field("sample", &T::sample), field("fill", &T::fill),
      field("outline", &T::outline), field("border", &T::border),
  };
};

template <>
struct tamrix::records::Fields<tamrix::transcript::Transcript> {
  using T = tamrix::transcript::Transcript;
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/transcript_document.hpp");
  static constexpr std::string_view name = "Transcript";
  static constexpr auto list = std::tuple{
      field("processingTimeSec", &T::processing_time_sec),
      field("segments", &T::segments),
      field("vadSegments", &T::vad_segments, defaulted),
      field("speakers", &T::speakers),
      field("srt", &T::srt, defaulted),
      field("lastUpdated", &T::last_updated, defaulted),
  };
};
