/*
 * Tidies transcript text for a few language tags and returns text for other tags unchanged.
 * normalize_chinese_text decodes the text to scalars, so that neighbours can be compared by index,
 * sends it through five passes that each build a new string, and encodes the result. The order
 * counts: the passes that turn digit characters into ASCII digits run before the one that drops
 * commas after ASCII digits, so 一，二，三 becomes 1，2，3 and then 123.
 */
#include "normalize/chinese_text.hpp"

#include "normalize/chars.hpp"
#include "support/text.hpp"

namespace tamrix::normalize {

namespace {

using Scalars = std::u32string;

constexpr char32_t ordinal_marker = U'\u7B2C';  // 第

// Nothing stands for a position past the end, which is_lone_digit_boundary counts as a boundary;
// before() does the same for the start.
std::optional<char32_t> at(const Scalars& s, std::size_t i) {
  if (i < s.size()) return s[i];
  return std::nullopt;
}
std::optional<char32_t> before(const Scalars& s, std::size_t i) {
  if (i > 0) return s[i - 1];
  return std::nullopt;
}

bool has_digit(char32_t c) { return chinese_digit_char(c).has_value(); }

// "a b c" -> "abc": a letter or digit absorbs following " x" pairs while each x stands alone.
Scalars close_spaced_letters(const Scalars& in) {
  Scalars out;
  out.reserve(in.size());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    char32_t c = in[i];
    // A pair needs two more characters, so near the end there is nothing left to absorb.
    if (!is_ascii_alnum(c) || i + 2 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    Scalars absorbed;
    std::size_t k = i + 1;
    // The last test stops at whole words: in "a bc" the b is followed by c, so nothing is joined.
    // The starting character may itself end a longer word, so "MP 3" becomes "MP3".
    while (k + 1 < n && in[k] == U' ' && is_ascii_alnum(in[k + 1]) && !(k + 2 < n && is_ascii_alnum(in[k + 2]))) {
      absorbed.push_back(in[k + 1]);
      k += 2;
    }
    out.push_back(c);
    if (absorbed.empty()) {
      ++i;
    } else {
      out.insert(out.end(), absorbed.begin(), absorbed.end());
      i = k;
    }
  }
  return out;
}

// "第一，" -> "第1，" when the digit character is followed by a boundary.
Scalars convert_ordinals(const Scalars& in) {
  Scalars out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // 第 is no boundary, so convert_lone_digits would skip these digits. In 第一百 the 百 follows the
    // digit and the text stays.
    if (in[i] == ordinal_marker && i + 1 < in.size() && has_digit(in[i + 1]) && is_lone_digit_boundary(at(in, i + 2))) {
      out.push_back(ordinal_marker);
      out.push_back(static_cast<char32_t>(*chinese_digit_char(in[i + 1])));
      ++i;
      continue;
    }
    out.push_back(in[i]);
  }
  return out;
}

// A digit character between two boundaries becomes its ASCII digit; runs of them stay words.
Scalars convert_lone_digits(const Scalars& in) {
  Scalars out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto digit = chinese_digit_char(in[i]);
    // Both neighbours are read from the input, so a digit already converted does not affect the
    // next one. In 一二 neither digit has two boundaries, and both stay.
    if (digit && is_lone_digit_boundary(before(in, i)) && is_lone_digit_boundary(at(in, i + 1))) {
      out.push_back(static_cast<char32_t>(*digit));
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// "1，2，3" -> "123": the comma after a single number goes.
Scalars drop_commas_after_numbers(const Scalars& in) {
  Scalars out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (!is_ascii_digit(in[i]) || i + 1 >= in.size()) continue;
    char32_t next = in[i + 1];
    if (next != U',' && next != U'\uFF0C') continue;
    auto previous = before(in, i);
    // Skips the comma after a single digit at the start, after a boundary or after 第: 第1， becomes
    // 第1. In 12，3 the 2 follows another digit, so its comma stays.
    if (previous == ordinal_marker || is_lone_digit_boundary(previous)) ++i;
  }
  return out;
}

// "。” " -> "。 ".
Scalars drop_quote_after_full_stop(const Scalars& in) {
  Scalars out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The space must be there: a closing quote at the end of the text or before another character
    // is kept.
    if (in[i] == U'\u3002' && i + 2 < in.size() && in[i + 1] == U'\u201D' && in[i + 2] == U' ') {
      out.push_back(U'\u3002');
      out.push_back(U' ');
      i += 2;
      continue;
    }
    out.push_back(in[i]);
  }
  return out;
}

// Accepts just these four tags, whatever their case and surrounding white space; zh-tw or an empty
// tag leaves the text alone.
bool language_wants_normalising(std::string_view language) {
  std::string lowered = text::to_lower(text::trim(language));
  return lowered == "zh" || lowered == "cn" || lowered == "zh-cn" || lowered == "auto";
}

}  // namespace

// The start and end of the text count as boundaries, so a text that is only 五 becomes 5.
bool is_lone_digit_boundary(std::optional<char32_t> c) {
  if (!c) return true;
  switch (*c) {
    case U',':
    case U'.':
    case U'\u3001':  // 、
    case U'\u3002':  // 。
    case U'\uFF0C':  // ，
      return true;
    default: return text::is_white_space(*c);
  }
}

// Differs from chinese_digit_value: 两 counts as 2 here, while 〇 and formal digits such as 壹 are
// not known.
std::optional<char> chinese_digit_char(char32_t c) {
  switch (c) {
    case U'\u96F6': return '0';  // 零
    case U'\u4E00': return '1';  // 一
    case U'\u4E8C': return '2';  // 二
    case U'\u4E24': return '2';  // 两
    case U'\u4E09': return '3';  // 三
    case U'\u56DB': return '4';  // 四
    case U'\u4E94': return '5';  // 五
    case U'\u516D': return '6';  // 六
    case U'\u4E03': return '7';  // 七
    case U'\u516B': return '8';  // 八
    case U'\u4E5D': return '9';  // 九
    default: return std::nullopt;
  }
}

std::string normalize_chinese_text(std::string_view text, std::string_view language) {
  if (!language_wants_normalising(language)) return std::string(text);
  Scalars s = to_u32(text);
  s = close_spaced_letters(s);
  s = convert_ordinals(s);
  s = convert_lone_digits(s);
  s = drop_commas_after_numbers(s);
  s = drop_quote_after_full_stop(s);
  return to_utf8(s);
}

}  // namespace tamrix::normalize
