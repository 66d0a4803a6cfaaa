// Field tables of the transcript records (records/transcript.hpp).
#pragma once

#include "records/record.hpp"
#include "records/transcript.hpp"

template <>
struct tamrix::records::Fields<tamrix::records::WordTimestamp> {
  static constexpr std::string_view name = "WordTimestamp";
  // List order is its own: WordTimestamp's members run word, start, end, confidence, as positional
  // initializers elsewhere show, so this order is no guide for brace initialization.
  static constexpr auto list = std::tuple{
      field("word", &WordTimestamp::word),
      field("confidence", &WordTimestamp::confidence, may_be_absent),
      field("start", &WordTimestamp::start),
      field("end", &WordTimestamp::end),
  };
};

template <>
struct tamrix::records::Fields<tamrix::records::Segment> {
  static constexpr std::string_view name = "Segment";
  // The JSON key speakerId differs in spelling from its member speaker_id, so a rename must treat
  // the two separately.
  static constexpr auto list = std::tuple{
      field("text", &Segment::text),
      field("speakerId", &Segment::speaker_id, may_be_absent),
      field("words", &Segment::words, may_be_absent),
      field("start", &Segment::start),
      field("end", &Segment::end),
  };
};
