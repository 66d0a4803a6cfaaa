// Character helpers shared by the transcript text rules: scalar decoding, White_Space trimming and
// the CJK ranges several rules test.
#pragma once

#include <string>
#include <string_view>

#include "support/text.hpp"

namespace tamrix::normalize {

std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline std::string_view trim(std::string_view s) { return text::trim(s); }
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// First and last scalar of a text; 0 for an empty text.
char32_t first_char(std::string_view s);
char32_t last_char(std::string_view s);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool is_ascii_alnum(char32_t c) { return is_ascii_digit(c) || is_ascii_letter(c); }
// The CJK unified ideographs of the basic block and extension A.
inline bool is_han_basic(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }

// Removes the characters of `set` (scalars) from the end, then returns the rest.
std::string_view strip_end_chars(std::string_view s, std::u32string_view set);
std::string_view strip_start_chars(std::string_view s, std::u32string_view set);
// Every White_Space character removed.
std::string remove_white_space(std::string_view s);

}  // namespace tamrix::normalize
