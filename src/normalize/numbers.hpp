// Number normalisation of transcript segments: spoken numbers become digits in segment texts and
// word lists. Chinese and Japanese go through the grammar engine (tagger and verbalizer files in
// the grammar folder "fsts"), English through the rules of english_numbers.hpp. Fixed phrases
// (十分重要 …) and approximate counts (几十, 十几万) are kept as spoken.
//
// Thread-safety: any thread, several at once. The grammar folder cell is set at most once per
// process; each call of normalize_segment_numbers has its own engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::normalize {

using transcript::Segment;
using transcript::WordTimestamp;

inline constexpr std::string_view WETEXT_FSTS_DIR_ENV = "WETEXT_FSTS_DIR";

// The six grammar files (zh, en, ja; tagger.fst, verbalizer.fst) must all be regular files.
Status check_wetext_fst_set(const std::filesystem::path& folder);

// Start-up: finds the bundled grammar folder, checks it and remembers it for the process.
Status init_wetext_resources(const settings::AppPaths& app);

// The remembered grammar folder, when set.
std::optional<std::filesystem::path> wetext_fst_dir();

// Rewrites the numbers of every segment. An unsupported language returns the segments unchanged.
// A segment the engine cannot read keeps its original text and words (with a warning line); the
// only failure is a missing grammar folder.
Result<std::vector<Segment>> normalize_segment_numbers(std::vector<Segment> segments, std::string_view language);

bool contains_chinese_numeral(std::string_view text);
bool is_numeral_connector_word(std::string_view text);
// Joins decimals the recogniser split into words: ‘3’ ‘.’ ‘5’ → ‘3.5’, ‘2.’ ‘1’ → ‘2.1’, ‘1’ ‘.5’ → ‘1.5’.
std::vector<WordTimestamp> merge_split_decimal_words(std::vector<WordTimestamp> words);

}  // namespace tamrix::normalize
