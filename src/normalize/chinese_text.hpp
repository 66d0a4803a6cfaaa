// Chinese text normalisation for the transcript producers.
//
// `normalize_chinese_text` tidies recognised or imported transcript text when the transcription
// language is Chinese or automatic: it closes up single ASCII letters and digits separated by single
// spaces ("G P T 4" -> "GPT4"), turns lone Chinese digit characters (alone, or after the ordinal
// marker 第) into ASCII digits, drops a comma after such a number and drops a right quotation mark
// between a Chinese full stop and a space. It works on Unicode scalars in five passes, each over the
// complete output of the one before. Everything here is pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::normalize {

// `language` decides: trimmed and lower-cased it must be "zh", "cn", "zh-cn" or "auto", else the
// text comes back unchanged. Never fails.
std::string normalize_chinese_text(std::string_view text, std::string_view language);

// White_Space, "," "." "、" "。" "，", or no character at all (before the start, after the end).
bool is_lone_digit_boundary(std::optional<char32_t> c);
// The ASCII digit of 零 一 二 两 三 四 五 六 七 八 九; nothing for every other character (the numeral
// rewriting's `chinese_digit_value` reads more of them).
std::optional<char> chinese_digit_char(char32_t c);

}  // namespace tamrix::normalize
