/*
 * Adds and removes spaces around CJK characters in transcript text and turns numerals before unit
 * words into digits with unit symbols. Text is decoded to UTF-32 wherever neighbouring characters
 * are compared, then encoded back to UTF-8. Spacing is decided on runs of ASCII letters, digits
 * and percent signs: a run that starts as number plus letter, such as 5G, gets no space beside CJK
 * text. The segment functions apply a rule to the segment's text and to its word list separately,
 * since neither is rebuilt from the other.
 */
#include "normalize/cjk_spacing.hpp"

#include "normalize/chars.hpp"
#include "support/regex.hpp"

namespace tamrix::normalize {
namespace {

// Decides where a space may be added. Hangul counts here but not in is_han_or_kana, which governs
// removal; compatibility ideographs and half-width kana are the reverse case.
bool is_spacing_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}
bool is_digit_for_spacing(char32_t c) { return is_ascii_digit(c) || (c >= 0xFF10 && c <= 0xFF19); }
bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x323AF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

bool unit_token_at(std::u32string_view chars, std::size_t i) {
  auto run = token_run_at(chars, i);
  return run && is_unit_token(chars.substr(run->first, run->second - run->first));
}

// Removes each run of U+0020 between two characters for which `pair` holds.
template <class Pair>
std::string remove_space_runs(std::string_view text, Pair pair) {
  std::u32string t = to_u32(text), out;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != U' ') {
      out += t[i++];
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] == U' ') ++j;
    bool drop = i > 0 && j < t.size() && pair(t[i - 1], t[j]);
    if (!drop) out.append(t, i, j - i);
    i = j;
  }
  return to_utf8(out);
}

__extension__ typedef unsigned __int128 Wide;

std::string digit_text(std::uint64_t v) { return std::to_string(v); }

// digits holds the number being read, since_wan the sum since the last 万, total the closed 万
// groups. For 三万五千, 3 closes as 30000, then 5 times 1000 is added, giving 35000. Digits in a row
// read by position, so 二五 is 25. In longer input an unknown character is skipped, so the caller's
// pattern must let through numerals only.
std::optional<std::uint64_t> unit_numeral_value(std::u32string_view s) {
  auto single = [](char32_t c) -> std::optional<std::uint64_t> {
    static constexpr std::u32string_view digits = U"零一二三四五六七八九";
    // The position in this string is the value, so the order of its characters must not change.
    if (auto at = digits.find(c); at != std::u32string_view::npos) return at;
    return std::nullopt;
  };
  if (s == U"十") return 10;
  if (s.size() == 1) {
    if (auto d = single(s[0])) return d;
    if (s[0] == U'百') return 100;
    if (s[0] == U'千') return 1000;
    if (s[0] == U'万') return 10000;
    return std::nullopt;
  }
  Wide total = 0, since_wan = 0, digits = 0;
  bool have = false;
  for (char32_t c : s) {
    if (auto d = single(c)) {
      digits = digits * 10 + *d;
      have = true;
    } else if (c == U'十' || c == U'百' || c == U'千') {
      unsigned m = c == U'十' ? 10 : c == U'百' ? 100 : 1000;
      // A multiplier with no digit before it counts once: 十五 gives 10, then 5, so 15. have tells
      // this apart from an explicit 零, whose product stays 0.
      since_wan += (have ? digits : 1) * m;
      digits = 0;
      have = false;
    } else if (c == U'万') {
      total += (since_wan + digits == 0 ? 1 : since_wan + digits) * 10000;
      since_wan = digits = 0;
      have = false;
    }
    // Checking after each character keeps the parts within 64 bits before the next step, which
    // multiplies by at most 10000, so the 128-bit sums cannot wrap.
    if (total + since_wan + digits > static_cast<Wide>(UINT64_MAX)) return std::nullopt;
  }
  return static_cast<std::uint64_t>(total + since_wan + digits);
}

#define UNIT_ALTERNATION                                                                                                                           \
  "瓦特|瓦|W|毫米|厘米|米|千米|公里|毫秒|秒|分钟|小时|公斤|千克|克|毫克|升|毫升|平方|立方|px|像素|帧|fps|度|" \
  "摄氏度|华氏度|安培|伏特|欧姆|赫兹|兆赫|千赫|英寸|寸|斤"

}  // namespace

bool is_han_or_kana(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9D);
}

bool is_latin_cjk_pair(char32_t a, char32_t b) {
  return (is_ascii_letter(a) && is_han_or_kana(b)) || (is_han_or_kana(a) && is_ascii_letter(b));
}

// A percent sign joins a run only if the nearest non-blank character before it is an ASCII letter
// or digit: it counts in "50%" and "50 %", but not at the start of the text.
bool is_spacing_token_char(std::u32string_view chars, std::size_t i) {
  if (i >= chars.size()) return false;
  char32_t c = chars[i];
  if (is_ascii_alnum(c)) return true;
  if (c != U'%' && c != U'％') return false;
  for (std::size_t k = i; k-- > 0;) {
    if (text::is_white_space(chars[k])) continue;
    return is_ascii_alnum(chars[k]);
  }
  return false;
}

// White space and the decimal point are not token characters, so in 3.5mm the run around the last
// m is 5mm, which still passes is_unit_token.
std::optional<std::pair<std::size_t, std::size_t>> token_run_at(std::u32string_view chars, std::size_t i) {
  if (!is_spacing_token_char(chars, i)) return std::nullopt;
  std::size_t b = i, e = i + 1;
  while (b > 0 && is_spacing_token_char(chars, b - 1)) --b;
  while (e < chars.size() && is_spacing_token_char(chars, e)) ++e;
  return std::make_pair(b, e);
}

// After the first letter anything may follow. 50% fails for want of a letter, GPT4 because it does
// not start with a digit.
bool is_unit_token(std::u32string_view run) {
  std::u32string t;
  for (char32_t c : run)
    if (!text::is_white_space(c)) t += c;
  std::size_t i = 0;
  while (i < t.size() && is_ascii_digit(t[i])) ++i;
  if (i == 0) return false;
  if (i < t.size() && t[i] == U'.') {
    std::size_t j = i + 1;
    while (j < t.size() && is_ascii_digit(t[j])) ++j;
    if (j == i + 1) return false;
    i = j;
  }
  return i < t.size() && is_ascii_letter(t[i]);
}

std::string unit_symbol(std::string_view w) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"瓦", "W"},    {"瓦特", "W"},  {"米", "m"},      {"毫米", "mm"},   {"厘米", "cm"},   {"千米", "km"},
      {"公里", "km"}, {"克", "g"},    {"毫克", "mg"},   {"公斤", "kg"},   {"千克", "kg"},   {"升", "L"},
      {"毫升", "mL"}, {"度", "°"},    {"摄氏度", "°C"}, {"华氏度", "°F"}, {"安培", "A"},    {"伏特", "V"},
      {"欧姆", "Ω"},  {"赫兹", "Hz"}, {"兆赫", "MHz"},  {"千赫", "kHz"},  {"英寸", "inch"}, {"寸", "cun"},
      {"平方", "²"},  {"立方", "³"},  {"像素", "px"},   {"px", "px"},     {"帧", "frame"},  {"fps", "fps"},
  };
  // 斤 stays 斤: written behind its number, 500g would state another amount (三斤 is 1500 g, not 3500 g).
  for (const auto& [word, symbol] : table)
    if (word == w) return std::string(symbol);
  return std::string(w);
}

// Puts one space where a run touches CJK text: 用GPT4写 becomes 用 GPT4 写, while 用5G网 stays, since 5G
// is a unit token. A border that already has white space is left alone, so a second call changes
// nothing.
std::string space_cjk_boundaries(std::string_view text) {
  std::u32string t = to_u32(text), out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    if (i + 1 >= t.size()) break;
    char32_t a = t[i], b = t[i + 1];
    if (text::is_white_space(a) || text::is_white_space(b)) continue;
    if (is_spacing_token_char(t, i) && is_spacing_cjk(b) && !unit_token_at(t, i)) out += U' ';
    else if (is_spacing_cjk(a) && is_spacing_token_char(t, i + 1) && !unit_token_at(t, i + 1)) out += U' ';
  }
  return to_utf8(out);
}

// The test of space_cjk_boundaries for two words side by side, each run being measured inside its
// own word. An empty word, or white space where the two touch, gives false.
bool needs_space_between_words(std::string_view left, std::string_view right) {
  std::u32string l = to_u32(left), r = to_u32(right);
  if (l.empty() || r.empty() || text::is_white_space(l.back()) || text::is_white_space(r.front())) return false;
  std::size_t li = l.size();
  while (li > 0 && text::is_white_space(l[li - 1])) --li;
  if (li > 0 && is_spacing_token_char(l, li - 1) && is_spacing_cjk(r.front()) && !unit_token_at(l, li - 1)) return true;
  std::size_t ri = 0;
  while (ri < r.size() && text::is_white_space(r[ri])) ++ri;
  return is_spacing_cjk(l.back()) && ri < r.size() && is_spacing_token_char(r, ri) && !unit_token_at(r, ri);
}

std::vector<Segment> space_cjk_boundaries_in_segments(std::vector<Segment> segments) {
  for (Segment& seg : segments) {
    seg.text = space_cjk_boundaries(seg.text);
    if (!seg.words) continue;
    auto& words = *seg.words;
    for (auto& w : words) w.word = space_cjk_boundaries(w.word);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      // The space is appended to the left word, so word count and times stay as they are. An empty
      // left word fails the first test, so last_char is asked only about a word with content.
      if (needs_space_between_words(trim_end(words[i].word), trim_start(words[i + 1].word)) &&
          !text::is_white_space(last_char(words[i].word)))
        words[i].word += ' ';
    }
  }
  return segments;
}

std::vector<Segment> join_spaced_letters_and_digits(std::vector<Segment> segments) {
  // The characters around the spelled run are captured and put back; they cannot be letters or
  // digits, so "a b cd" becomes "ab cd".
  static const regex::Regex spelled(R"((^|[^A-Za-z0-9])([A-Za-z0-9](?:\s+[A-Za-z0-9])+)([^A-Za-z0-9]|$))");
  for (Segment& seg : segments) {
    seg.text = spelled.replace_all(seg.text, [](const regex::Match& m) {
      return std::string(m.str(1)) + remove_white_space(m.str(2)) + std::string(m.str(3));
    });
    if (!seg.words) continue;
    std::vector<transcript::WordTimestamp> out;
    auto single = [](const transcript::WordTimestamp& w) {
      std::string_view t = trim(w.word);
      return t.size() == 1 && is_ascii_alnum(static_cast<unsigned char>(t[0]));
    };
    const auto& words = *seg.words;
    for (std::size_t i = 0; i < words.size();) {
      if (!single(words[i])) {
        out.push_back(words[i++]);
        continue;
      }
      // The merged word runs from the first start to the last end, and its fourth field is left
      // empty.
      transcript::WordTimestamp run{std::string(trim(words[i].word)), words[i].start, words[i].end, std::nullopt};
      std::size_t j = i + 1;
      for (; j < words.size() && single(words[j]); ++j) {
        run.word += trim(words[j].word);
        run.end = words[j].end;
      }
      out.push_back(std::move(run));
      i = j;
    }
    seg.words = std::move(out);
  }
  return segments;
}

std::string remove_cjk_digit_spaces(std::string_view text) {
  return remove_space_runs(text, [](char32_t a, char32_t b) {
    return (is_han_or_kana(a) && is_digit_for_spacing(b)) || (is_digit_for_spacing(a) && is_han_or_kana(b));
  });
}

std::string remove_latin_cjk_spaces(std::string_view text) { return remove_space_runs(text, is_latin_cjk_pair); }

std::vector<Segment> remove_latin_cjk_spaces_in_segments(std::vector<Segment> segments) {
  for (Segment& seg : segments) {
    seg.text = remove_latin_cjk_spaces(seg.text);
    if (!seg.words) continue;
    auto& words = *seg.words;
    for (auto& w : words) w.word = remove_latin_cjk_spaces(w.word);
    // prev is the last word with content, blanks the indices of the blank words since then. For 用,
    // a blank and GPT the pair is judged across the blank, which is emptied rather than erased, so
    // indices and word count hold.
    std::optional<std::size_t> prev;
    std::vector<std::size_t> blanks;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (is_blank(words[i].word)) {
        blanks.push_back(i);
        continue;
      }
      if (prev && is_latin_cjk_pair(last_char(trim_end(words[*prev].word)), first_char(trim_start(words[i].word)))) {
        words[*prev].word = std::string(trim_end(words[*prev].word));
        words[i].word = std::string(trim_start(words[i].word));
        for (std::size_t b : blanks) words[b].word.clear();
      }
      prev = i;
      blanks.clear();
    }
  }
  return segments;
}

// The order of the passes matters: 一 before a unit is hidden first, then spoken numerals become
// digits, then digits before unit words take the symbol. 五米 becomes 5m, 5 米 becomes 5 m, and 一米
// stays 一米.
std::string convert_unit_numerals(std::string_view text) {
  static const regex::Regex one_unit(
      "一(摄氏度|华氏度|瓦特|毫米|厘米|千米|公里|分钟|小时|公斤|千克|毫克|毫升|平方|立方|像素|安培|伏特|欧姆|赫兹|兆赫|千赫|"
      "英寸|fps|px|秒|瓦|米|克|升|帧|度|寸|斤)");
  // The numeral group is greedy, so 三千米 is read as 三千 plus 米 and becomes 3000m, not 3km.
  static const regex::Regex spoken("([一二三四五六七八九十百千万]+)(?:(" UNIT_ALTERNATION "))");
  static const regex::Regex written("(\\d+(?:\\.\\d+)?)(\\s*)(" UNIT_ALTERNATION ")");
  std::vector<std::string> kept;
  std::string t = one_unit.replace_all(text, [&](const regex::Match& m) {
    // The match is parked under its index. The placeholder has no numeral directly before a unit
    // word, so the later patterns pass over it.
    kept.emplace_back(m.str());
    return "__ZENTIK_PRESERVE_ONE_UNIT_" + std::to_string(kept.size() - 1) + "__";
  });
  t = spoken.replace_all(t, [](const regex::Match& m) {
    // A lone 千 before 米 or 克 is the unit 千米 or 千克 itself, which the written-number step reads.
    if (m.str(1) == "千" && (m.str(2) == "米" || m.str(2) == "克")) return std::string(m.str());
    auto v = unit_numeral_value(to_u32(m.str(1)));
    if (!v) return std::string(m.str());
    return digit_text(*v) + unit_symbol(m.str(2));
  });
  t = written.replace_all(t, [](const regex::Match& m) {
    return std::string(m.str(1)) + (m.str(2).empty() ? "" : " ") + unit_symbol(m.str(3));
  });
  for (std::size_t k = 0; k < kept.size(); ++k) {
    // The closing underscores keep index 1 from matching inside index 10.
    std::string token = "__ZENTIK_PRESERVE_ONE_UNIT_" + std::to_string(k) + "__";
    if (auto at = t.find(token); at != std::string::npos) t.replace(at, token.size(), kept[k]);
  }
  return t;
}

std::string remove_spaces_between_han(std::string_view text) {
  std::u32string t = to_u32(text), out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Both Han neighbours must touch the white space in the input, so the single space in 你 好
    // goes, while two in a row both stay.
    if (text::is_white_space(t[i]) && i > 0 && i + 1 < t.size() && is_han(t[i - 1]) && is_han(t[i + 1])) continue;
    out += t[i];
  }
  return to_utf8(out);
}

}  // namespace tamrix::normalize
