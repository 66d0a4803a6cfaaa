// Transcript rows as the mark and voice-activity operations need them: which transcript of a media
// file is the current one, and the stored form of recognised words.
//
// The current transcript of a media file is its newest transcription: task type "transcription",
// latest updated_at, then highest id. Every mark writer moves updated_at forward, so an edited
// transcript stays current.
//
// Thread-safety: no state; each call uses its caller's connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// The id of the newest transcription of the media file at that path (resolved to its canonical
// form, so the file must exist), or nothing.
Result<std::optional<std::int64_t>> find_latest_transcript_id(db::Connection& conn,
                                                              const std::filesystem::path& media_file);

// The ids of the transcript's segments.
Result<std::vector<std::int64_t>> transcript_segment_ids(db::Connection& conn, std::int64_t transcript_id);
// Removes the transcript with its segments and their marks in one transaction: all or nothing.
Status delete_transcript(db::Connection& conn, std::int64_t transcript_id);

// One word as the recogniser gives it: times in seconds.
struct RecognizedWord {
  std::string text;
  std::optional<float> confidence;
  double start = 0;
  double end = 0;
};

// The stored word entries {"id","word","startMs","endMs","confidence"} of a segment's words_json.
// Ids come from `next_id`, which the caller owns and which advances by one per word.
std::vector<nlohmann::ordered_json> words_to_stored_json(const std::vector<RecognizedWord>& words,
                                                         std::uint64_t& next_id);

// Seconds to whole milliseconds, rounded half away from zero; NaN gives 0, values beyond the 64-bit
// range saturate at its bounds.
std::int64_t seconds_to_millis(double seconds);

}  // namespace tamrix::workspace
