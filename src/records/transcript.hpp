// The transcript records that many subsystems read and write: a segment of recognised speech and
// its timed words. Plain structs; their field tables (keys, presence rules) are in
// records/transcript_fields.hpp, which the readers and writers include.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamrix::records {

struct WordTimestamp {
  std::string word;
  std::optional<float> confidence;
  double start = 0;  // seconds
  double end = 0;
};

struct Segment {
  std::string text;
  std::optional<std::string> speaker_id;  // the speaker's name
  // An absent list and an empty list are told apart.
  std::optional<std::vector<WordTimestamp>> words;
  double start = 0;  // seconds
  double end = 0;
};

}  // namespace tamrix::records
