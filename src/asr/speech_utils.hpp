// Small operations shared by the speech pipeline in the worker and in the application: the language and
// back-end tests that select models and text rules, the copy of texts returned by the speech kit, words
// for segments that came without word timings, and the diagnostic listings. Pure; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "normalize/cjk_spacing.hpp"
#include "records/transcript_document.hpp"

namespace tamrix::asr {

using transcript::Segment;
using transcript::WordTimestamp;
using Span = std::pair<double, double>;  // seconds

// Trimmed and Unicode lower-cased, the text must be one of the accepted spellings exactly
// ("EN-US" is English, "en_US" is not).
bool is_english_language(std::string_view language);
bool is_japanese_language(std::string_view language);
// Trimmed, ASCII lower-cased: "mimo", "mimo-asr" or "mimo_asr".
bool is_mimo_asr_backend(std::string_view backend);
// At least one character, every one an ASCII letter or digit.
bool is_ascii_alnum_word(std::string_view text);
// The number with three decimals ("1.500"), as log lines and ffmpeg times write seconds.
std::string fixed3(double v);
// The number with `digits` decimals, as printf's "%.*f" writes it.
std::string fixed_digits(double v, int digits);
// True for an existing regular file; a failing check reads as false.
bool is_regular_file_quiet(const std::filesystem::path& p);
// True for a text that is empty once trimmed.
bool is_blank_text(std::string_view s);
// The text's Unicode scalar values (invalid UTF-8 read as U+FFFD).
std::vector<char32_t> unicode_scalars(std::string_view s);
// The text with every Unicode White_Space character removed.
std::string without_white_space(std::string_view s);
// One diagnostic line on standard error (standard output belongs to the worker protocol).
void diagnostic_line(const std::string& line);
// The given language, or "auto" when none is given.
std::string language_or_auto(const std::optional<std::string>& language);

// The bytes up to the first NUL, invalid UTF-8 replaced by U+FFFD; null gives "".
std::string kit_text_to_string(const char* text);

// A segment without words gets one word per non-white-space character, the segment's time shared out
// evenly; segments with words, and all segment times, are left alone.
void fill_missing_word_timings(std::vector<Segment>& segments);

// Writes label + "开始，共 N 段", one numbered line per segment, then label + "结束" to standard error.
void print_segment_list(std::string_view label, const std::vector<Segment>& segments);
// "1. [0.000-1.500] duration=1.500" lines joined by line feeds, none after the last.
std::string format_vad_span_lines(const std::vector<Span>& spans);

// Unicode White_Space is excluded; letters and digits of any script (Alphabetic, or a number category).
bool is_alphanumeric(char32_t c);
// A number of any script: decimal digit, letter number or other number (Nd, Nl, No).
bool is_numeric(char32_t c);
// The one rule for white space between Han ideographs lives with the other CJK spacing rules.
using normalize::remove_spaces_between_han;

}  // namespace tamrix::asr
