// Chinese numeral rewriting by a fixed sequence of regular-expression passes: numerals become
// digits, fractions and ratios become 1/3, 25%, 5‰, spoken ranges become 20～30 or 5、6, while
// fixed phrases (一样, 一个, 十分, 万一) and approximate counts (几十, 两两) stay as spoken. Protected
// parts are swapped for placeholder tokens during the passes and put back at the end.
// Pure functions; the patterns are compiled once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::normalize {

bool is_chinese_numeral_char(char32_t c);
bool has_chinese_numeral_char(std::string_view text);
std::optional<int> chinese_digit_value(char32_t c);
bool is_numeral_boundary_char(char32_t c);

// Reads numeral characters (digits, 十 百 千, 万 亿 兆 with ten-thousand grouping) as an integer;
// nothing for any other character or a value beyond 64 bits.
std::optional<std::int64_t> parse_chinese_numeral(std::string_view text);

std::string chinese_numeral_to_digits(std::string_view text);
std::string chinese_denominator_to_digits(std::string_view text);
std::string format_chinese_ratio(std::string_view numerator, std::string_view denominator);
std::string convert_chinese_numeral_token(std::string_view text);
std::string rewrite_chinese_numerals(std::string_view text);
// The number after 百分之, as the replacement of the whole phrase: ‘二十五’ → ‘25%’.
std::string convert_percent_phrase(std::string_view number);

}  // namespace tamrix::normalize
