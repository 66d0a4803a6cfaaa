// Text helpers: the one place where UTF-8, UTF-16 and Unicode scalar counts meet.
// The interface counts text offsets in UTF-16 code units; stored text is UTF-8. Convert at that
// edge with these functions, never ad hoc. Unicode properties come from ICU. All functions are
// pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Invalid input sequences become U+FFFD, one per maximal ill-formed subpart.
std::u16string utf8_to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);
// The bytes unchanged when they are well-formed UTF-8, else with every ill-formed sequence replaced
// by U+FFFD (the display text of a file path or of a child's output).
std::string to_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values (code points) in well-formed UTF-8.
std::size_t count_scalars(std::string_view utf8);
// Number of UTF-16 code units the text would take.
std::size_t count_utf16_units(std::string_view utf8);

// Byte offset in `utf8` of the given UTF-16 code-unit offset; nothing when the offset lies past
// the end or inside a surrogate pair.
std::optional<std::size_t> utf16_offset_to_byte(std::string_view utf8, std::size_t utf16_offset);
// Byte offset of the given scalar index; nothing when past the end.
std::optional<std::size_t> scalar_offset_to_byte(std::string_view utf8, std::size_t scalar_index);

// Decodes the scalar starting at byte `pos`, advancing `pos`; U+FFFD for an ill-formed sequence.
char32_t decode_scalar(std::string_view utf8, std::size_t& pos);
void append_scalar(std::string& out, char32_t scalar);

// Unicode White_Space property (U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, ...).
bool is_white_space(char32_t c);
// 0-9 or a character of a Unicode number category (Nd, Nl, No).
bool is_numeric(char32_t c);
// Removes leading and trailing White_Space characters.
std::string_view trim(std::string_view utf8);

// Full Unicode case mapping, locale-independent (root locale).
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// Each text trimmed, blank ones dropped, and a text whose lower-case form equals an earlier kept
// one's dropped: the kept texts in their first-seen case and order ("Um", " um " -> "Um").
std::vector<std::string> distinct_trimmed_texts(const std::vector<std::string>& texts);
// The texts that are not, byte for byte, in `known`, in order.
std::vector<std::string> texts_not_in_set(const std::vector<std::string>& texts, const std::set<std::string>& known);

// ASCII-only helpers for identifiers and protocol tokens, where locale rules must not apply.
std::string ascii_lower(std::string_view s);

// Decimal numbers as machines and stored files read them, whatever the C locale says (a desktop
// locale with a decimal comma would turn printf's "5.25" into "5,25" and make strtod stop at the
// point): printf's "%.<digits>f" and "%.<precision>g" as written in the C locale, and strtod of a
// whole text in the C locale; nothing when the text is not one decimal number (hexadecimal forms
// and surrounding white space are not numbers here).
std::string format_fixed(double v, int digits);
std::string format_general(double v, int precision);
std::optional<double> parse_decimal(std::string_view s);
bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix);

}  // namespace tamrix::text
