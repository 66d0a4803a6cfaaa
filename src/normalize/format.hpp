// The transcript formatting pipeline: remote transcript segments become subtitle-ready segments.
// It repairs times that run backwards or are invalid, splits at long silences between words,
// normalises numbers, applies the language's text rules, removes interjections, settles the
// sentence endings and makes the subtitle timeline continuous and free of overlaps.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::normalize {

// The five formatting keys of the "settings.local_transcription" value.
struct TranscriptFormatOptions {
  bool keep_sentence_ending_punctuation = false;
  bool remove_interjections = true;
  bool add_space_between_english_and_cjk = true;
  bool add_space_between_cjk_and_numbers = true;
  bool auto_plying_up_subtitle = true;  // close small gaps between subtitles
};

// Reads the options from the raw settings value; a missing value, a value that is no object, and a
// key that is missing or holds anything but a boolean give the defaults.
TranscriptFormatOptions read_transcript_format_options(const nlohmann::json* value);

// Fails only when number normalisation fails, with its text.
Result<std::vector<transcript::Segment>> format_transcribe_result(std::vector<transcript::Segment> segments,
                                                                  std::string_view language,
                                                                  const TranscriptFormatOptions& options);

}  // namespace tamrix::normalize
