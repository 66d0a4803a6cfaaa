/*
 * Walks UTF-8 one scalar at a time and rests conversion, counting, offset lookup and trimming on
 * that walk. The shared step is decode_scalar: it takes a sequence that well_formed_length accepts
 * or, failing that, skips what ill_formed_length measures and yields U+FFFD, so counts and offsets
 * agree with what utf8_to_utf16 writes. Case mapping and character properties come from ICU, while
 * numbers go through std::to_chars and std::from_chars, which ignore the locale.
 */
#include "support/text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace tamrix::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Length of the well-formed sequence at `pos`, or 0 when ill-formed (Unicode table 3-7).
std::size_t well_formed_length(std::string_view s, std::size_t pos, char32_t& out) {
  // `pos` must lie inside `s`, as the lead byte is read unchecked. `out` is written only on
  // success, so it means nothing when the result is 0.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t left = s.size() - pos;
  const unsigned c0 = b(pos);
  if (c0 < 0x80) {
    out = c0;
    return 1;
  }
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && b(i) >= lo && b(i) <= hi;
  };
  // C0 and C1 could only begin overlong forms, so they fall through to the final 0, as do stray
  // continuation bytes and F5 to FF.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (left >= 2 && cont(pos + 1)) {
      out = ((c0 & 0x1F) << 6) | (b(pos + 1) & 0x3F);
      return 2;
    }
    return 0;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    // The second byte's range catches the bad values: after E0 anything below A0 would be
    // overlong, after ED anything above 9F a surrogate. E2 82 AC passes and gives 2 << 12 | 2 << 6
    // | 2C, which is U+20AC.
    unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    if (left >= 3 && cont(pos + 1, lo, hi) && cont(pos + 2)) {
      out = ((c0 & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
      return 3;
    }
    return 0;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
    unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (left >= 4 && cont(pos + 1, lo, hi) && cont(pos + 2) && cont(pos + 3)) {
      out = ((c0 & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) | (b(pos + 3) & 0x3F);
      return 4;
    }
    return 0;
  }
  return 0;
}

// Number of bytes of the maximal ill-formed subpart at `pos` (always at least 1).
std::size_t ill_formed_length(std::string_view s, std::size_t pos) {
  // Called once well_formed_length has given 0, and repeats its lead and second-byte ranges, so
  // the two must change together. E2 82 41 gives 2 and leaves 41 to be read as "A"; ED A0 80 gives
  // 1, since A0 is already out of range after ED.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned c0 = b(pos);
  std::size_t expected = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) expected = 2;
  else if (c0 >= 0xE0 && c0 <= 0xEF) {
    expected = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    expected = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else return 1;
  std::size_t n = 1;
  while (n < expected && pos + n < s.size()) {
    unsigned c = b(pos + n);
    unsigned l = n == 1 ? lo : 0x80, h = n == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
    ++n;
  }
  return n;
}

}  // namespace

// `pos` must be below the size on entry. It moves by at least one byte even on bad input, which is
// what ends the loops that call this.
char32_t decode_scalar(std::string_view utf8, std::size_t& pos) {
  char32_t c = 0;
  std::size_t n = well_formed_length(utf8, pos, c);
  if (n == 0) {
    pos += ill_formed_length(utf8, pos);
    return REPLACEMENT;
  }
  pos += n;
  return c;
}

void append_scalar(std::string& out, char32_t c) {
  // Replaced before the width is chosen, so what is appended is well-formed for every value.
  // utf16_to_utf8 relies on this for unpaired surrogates.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = REPLACEMENT;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c;
    std::size_t n = well_formed_length(bytes, pos, c);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a single unit uses up at least one byte, and the two units of a pair
  // come from four.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto c0 = static_cast<unsigned char>(utf8[pos]);
    if (c0 < 0x80) {
      out.push_back(c0);
      ++pos;
      continue;
    }
    char32_t c = decode_scalar(utf8, pos);
    if (c >= 0x10000) {
      // U+1F600 leaves F600 here: the top ten bits, 3D, give D83D and the low ten, 200, give DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return utf16_to_utf8(utf8_to_utf16(bytes));
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    append_scalar(out, c);
  }
  return out;
}

std::size_t count_scalars(std::string_view utf8) {
  std::size_t n = 0, pos = 0;
  while (pos < utf8.size()) {
    decode_scalar(utf8, pos);
    ++n;
  }
  return n;
}

std::size_t count_utf16_units(std::string_view utf8) {
  std::size_t n = 0, pos = 0;
  while (pos < utf8.size()) n += decode_scalar(utf8, pos) >= 0x10000 ? 2 : 1;
  return n;
}

std::optional<std::size_t> utf16_offset_to_byte(std::string_view utf8, std::size_t utf16_offset) {
  std::size_t units = 0, pos = 0;
  // For a one-byte letter followed by U+1F600, offset 1 gives byte 1 and offset 3 gives byte 5,
  // the end. Offset 2 makes `units` jump from 1 to 3, and the mismatch after the loop reports the
  // split pair.
  while (units < utf16_offset) {
    if (pos >= utf8.size()) return std::nullopt;
    units += decode_scalar(utf8, pos) >= 0x10000 ? 2 : 1;
  }
  if (units != utf16_offset) return std::nullopt;
  return pos;
}

std::optional<std::size_t> scalar_offset_to_byte(std::string_view utf8, std::size_t scalar_index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < scalar_index; ++i) {
    if (pos >= utf8.size()) return std::nullopt;
    decode_scalar(utf8, pos);
  }
  return pos;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_numeric(char32_t c) {
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    if (!is_white_space(decode_scalar(utf8, next))) break;
    begin = next;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    // Step back to the start of the previous scalar.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    char32_t c = decode_scalar(utf8, probe);
    // When the bytes before `end` are ill-formed, decoding from `start` may stop short of `end`.
    // Trimming ends there, so a space followed by a stray 80 byte stays along with it.
    if (probe != end || !is_white_space(c)) break;
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

namespace {
std::string map_case(std::string_view utf8, bool lower) {
  // Ill-formed input becomes U+FFFD here. The result may differ in length from the input: "ß" in
  // upper case is "SS".
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  if (lower) u.toLower(icu::Locale::getRoot());
  else u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}
}  // namespace

std::string to_lower(std::string_view utf8) { return map_case(utf8, true); }
std::string to_upper(std::string_view utf8) { return map_case(utf8, false); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_lower(s.substr(0, prefix.size())) == ascii_lower(prefix);
}

std::vector<std::string> distinct_trimmed_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const std::string& t : texts) {
    const std::string_view trimmed = trim(t);
    // Blank texts are tested first and so never enter `seen`; insert reports false for a
    // lower-case form already there.
    if (trimmed.empty() || !seen.insert(to_lower(trimmed)).second) continue;
    kept.emplace_back(trimmed);
  }
  return kept;
}

std::vector<std::string> texts_not_in_set(const std::vector<std::string>& texts, const std::set<std::string>& known) {
  std::vector<std::string> out;
  for (const std::string& t : texts)
    if (!known.contains(t)) out.push_back(t);
  return out;
}

namespace {

std::string format_with(double v, std::chars_format format, int precision) {
  // Room for the 309 integer digits of the largest double and a long fraction.
  char buf[512];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format, precision);
  // A result that does not fit gives an empty string. In fixed form the largest negative double
  // still leaves room for 201 decimals.
  if (ec != std::errc()) return std::string();
  return std::string(buf, end);
}

}  // namespace

std::string format_fixed(double v, int digits) { return format_with(v, std::chars_format::fixed, digits); }

std::string format_general(double v, int precision) { return format_with(v, std::chars_format::general, precision); }

std::optional<double> parse_decimal(std::string_view s) {
  // strtod takes a leading plus sign, the C++ reader does not.
  if (s.size() > 1 && s[0] == '+' && s[1] != '+' && s[1] != '-') s.remove_prefix(1);
  double v = 0;
  const char* const last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(s.data(), last, v);
  // Checked before the range error, since from_chars consumes the whole number even when it is out
  // of range: "1e999x" is refused, not read as infinity. An empty text needs its own test because
  // there `end` equals `last`.
  if (end != last || s.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // What strtod gives beyond the range: zero below it, infinity above it, with the sign.
    const bool negative = s.front() == '-';
    const auto e = s.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    // from_chars leaves `v` alone when out of range, so the exponent's sign decides: "-1e999"
    // gives minus infinity, "1e-999" gives zero.
    v = tiny ? 0.0 : HUGE_VAL;
    return negative ? -v : v;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace tamrix::text
