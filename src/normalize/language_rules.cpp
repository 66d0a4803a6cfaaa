/*
 * Tidies transcript text and its timed words by rules for Chinese, English, German and Japanese.
 * Each rule has to work twice: regular expressions or trimming repair the text, while loops over
 * the word list make matching repairs where the parts sit in separate words. Words that are joined
 * take the time span of their parts, and a split word shares its span out. The two sides do not
 * read each other's result, so a rule changed on one side usually needs the same change on the
 * other.
 */
#include "normalize/language_rules.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "normalize/chars.hpp"
#include "normalize/chinese_numerals.hpp"
#include "support/regex.hpp"

namespace tamrix::normalize {
namespace {

// A macro, so that the list can be pasted between string literals inside a pattern. Short units
// may stand before longer ones because a \b follows the group: in "16 GB" the G alone fails there,
// and GB is tried next.
#define LR_UNITS "G|GB|GiB|M|MB|MiB|K|KB|KiB|T|TB|TiB|B|W|V|A|Hz|kHz|KHz|MHz|GHz|fps|FPS|px|PX"

const regex::Regex& unit_range() {
  static const regex::Regex re(R"(\b(\d+(?:\.\d+)?)\s*-\s*(\d+(?:\.\d+)?)\s*()" LR_UNITS R"()\b)");
  return re;
}

bool is_percent_numeral_text(std::string_view s) {
  static constexpr std::u32string_view set =
      U"0123456789.〇零一二两三四五六七八九十百千万亿兆廿卅壹貳參肆伍陸柒捌玖拾佰仟萬億点";
  if (s.empty()) return false;
  for (std::size_t pos = 0; pos < s.size();)
    if (set.find(text::decode_scalar(s, pos)) == std::u32string_view::npos) return false;
  return true;
}

// Holds the same units as LR_UNITS. Keep the two in step, or the text and its words will be joined
// differently.
bool is_short_unit_word(std::string_view w) {
  for (std::string_view u : {"GB",  "MB",  "KB",  "TB",  "Hz", "px", "PX", "GiB", "MiB", "KiB", "TiB", "kHz", "KHz",
                             "MHz", "GHz", "fps", "FPS", "A",  "B",  "G",  "K",   "M",   "T",   "V",   "W"})
    if (u == w) return true;
  return false;
}

bool is_model_name_word(std::string_view w) {
  for (std::string_view m : {"H", "L", "S", "V", "BF", "FP", "H.", "V.", "L.", "INT", "GPT", "UINT", "QWEN"})
    if (m == w) return true;
  return std::any_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool only(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }
bool digit_or_dot(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool is_german_special(std::string_view t) {
  for (std::string_view s : {"ä", "ö", "ü", "ß", "Ä", "Ö", "Ü", "ẞ"})
    if (s == t) return true;
  return false;
}

// größ with its ASCII letters compared without case.
bool is_gross(std::string_view t) {
  std::u32string u = to_u32(t);
  if (u.size() != 4) return false;
  auto lo = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
  return lo(u[0]) == U'g' && lo(u[1]) == U'r' && u[2] == U'ö' && u[3] == U'ß';
}

}  // namespace

std::string strip_ending_marks(std::string_view s) { return std::string(trim_end(strip_end_chars(s, ENDING_MARKS))); }

// Uses the Unicode Alphabetic property, so umlauts and other scripts pass, while digits, marks and
// white space fail, as does an empty text.
bool is_all_alphabetic(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t pos = 0; pos < s.size();)
    if (!u_isUAlphabetic(static_cast<UChar32>(text::decode_scalar(s, pos)))) return false;
  return true;
}

// The group also takes white space between and after the numerals, so convert_percent_phrase
// receives the phrase with its spaces.
std::string convert_chinese_percent(std::string_view text) {
  static const regex::Regex re(
      R"(百分之\s*([〇零一二两三四五六七八九十百千万亿兆廿卅壹貳參肆伍陸柒捌玖拾佰仟萬億点\d\.\s]+))");
  return re.replace_all(text, [](const regex::Match& m) { return convert_percent_phrase(m.str(1)); });
}

// Handles "百分之" and its number arriving as two words, which the conversion of a single word cannot
// see.
std::vector<WordTimestamp> merge_percent_words(const std::vector<WordTimestamp>& words) {
  std::vector<WordTimestamp> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    WordTimestamp w = words[i];
    std::string converted = convert_chinese_percent(w.word);
    // The next word is tried only if this one did not convert alone, and only if it consists
    // wholly of numeral characters: "五十" qualifies, "五十的" does not. The pair becomes one word with
    // the first start and the second end, and if joining converts nothing, both words stay
    // separate.
    if (converted == w.word && w.word.find("百分之") != std::string::npos && i + 1 < words.size() &&
        is_percent_numeral_text(remove_white_space(words[i + 1].word))) {
      std::string joined = w.word + words[i + 1].word;
      std::string merged = convert_chinese_percent(joined);
      if (merged != joined) {
        out.push_back(
            WordTimestamp{merged, w.start, words[i + 1].end, w.confidence ? w.confidence : words[i + 1].confidence});
        ++i;
        continue;
      }
    }
    w.word = std::move(converted);
    out.push_back(std::move(w));
  }
  return out;
}

// Clause marks become spaces first, then opening quotes are dropped at the start of the text or
// after a sentence end. The sentence mark and the space behind it are captured and put back, so
// "好。“是" becomes "好。是", while a quote in mid-sentence stays.
std::string clean_clause_marks(std::string_view text) {
  static const regex::Regex marks("[,;，；]");
  static const regex::Regex quotes(R"((^|[。！？!?]\s*)([“‘「『]+))");
  return quotes.replace_all(marks.replace_all(text, " "), "$1");
}

// Closes the gaps inside ranges, sizes, model names and years: "8 - 16 GB" becomes "8-16GB", "H.
// 264" becomes "H.264".
std::string join_number_units(std::string_view text) {
  static const regex::Regex with_unit(R"(\b(\d+(?:\.\d+)?)\s+()" LR_UNITS R"()\b)");
  static const regex::Regex model(R"(\b(BF|FP|INT|Int|Uint|UInt|Qwen|GPT|S|H|H\.|V|V\.|L|L\.)\s+(\d+)\b)");
  static const regex::Regex year(R"(\b(\d{1,3})\s+(\d{1,3})\s*年)");
  std::string t = unit_range().replace_all(text, "$1-$2$3");
  // Units come before model names, and the order decides who gets the number. "V 8 GB" becomes "V
  // 8GB", and the model pattern then finds no word boundary after the 8; the other way round it
  // would become "V8 GB".
  t = with_unit.replace_all(t, "$1$2");
  t = model.replace_all(t, "$1$2");
  // Two digit groups are joined only if they make four digits: "20 24 年" becomes "2024 年", while
  // "20 245 年" is returned as matched.
  t = year.replace_all(t, [](const regex::Match& m) {
    std::string digits = std::string(m.str(1)) + std::string(m.str(2));
    return digits.size() == 4 ? digits + " 年" : std::string(m.str());
  });
  return unit_range().replace_all(t, "$1-$2$3");
}

// Compares each word with the last one written to `out`, not with its input neighbour, so a word
// that was just joined can take part in the next comparison.
std::vector<WordTimestamp> merge_unit_words(const std::vector<WordTimestamp>& words) {
  std::vector<WordTimestamp> out;
  for (const WordTimestamp& w : words) {
    if (!out.empty()) {
      WordTimestamp& p = out.back();
      std::string_view a = trim(p.word), b = trim(w.word);
      bool merge = (!a.empty() && !b.empty() && only(a, digit_or_dot) && is_short_unit_word(b)) ||
                   (!a.empty() && only(b, digit) && is_model_name_word(a));
      if (merge) {
        // White space is cut only at the seam; the outer ends keep theirs. The start stays that of
        // the first part.
        p.word = std::string(trim_end(p.word)) + std::string(trim_start(w.word));
        p.end = w.end;
        if (!p.confidence) p.confidence = w.confidence;
        continue;
      }
    }
    WordTimestamp copy = w;
    copy.word = join_number_units(w.word);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<Segment> tidy_english_segments(std::vector<Segment> segments) {
  static constexpr std::u32string_view commas = U",，";
  for (Segment& seg : segments) {
    // Rebuilds the text with each run of white space as one space and none at either end, since a
    // space is written only when a further word begins.
    std::string joined;
    bool in_word = false;
    for (std::size_t pos = 0; pos < seg.text.size();) {
      std::size_t start = pos;
      char32_t c = text::decode_scalar(seg.text, pos);
      if (text::is_white_space(c)) {
        in_word = false;
        continue;
      }
      if (!in_word && !joined.empty()) joined += ' ';
      in_word = true;
      joined.append(seg.text, start, pos - start);
    }
    seg.text = strip_ending_marks(trim_start(strip_start_chars(joined, commas)));
    if (!seg.words) continue;
    auto& words = *seg.words;
    // Strips commas from the first word that has content. If it was nothing but commas, it turns
    // blank and the loop goes on to the next, so "," and ",so" leave "so". The loop below does the
    // same with ending marks from the back.
    for (auto& w : words) {
      if (is_blank(w.word)) continue;
      w.word = std::string(trim_start(strip_start_chars(w.word, commas)));
      if (!is_blank(w.word)) break;
    }
    for (std::size_t k = words.size(); k-- > 0;) {
      if (is_blank(words[k].word)) continue;
      words[k].word = strip_ending_marks(words[k].word);
      if (!is_blank(words[k].word)) break;
    }
    // Blank words go last, after the stripping above may have produced new ones.
    std::erase_if(words, [](const WordTimestamp& w) { return is_blank(w.word); });
  }
  return segments;
}

std::vector<Segment> apply_german_rules(std::vector<Segment> segments) {
  static const regex::Regex spaced(R"((?P<left>\p{Latin})\s+(?P<special>[äöüßÄÖÜẞ])\s+(?P<right>\p{Latin}))");
  static const regex::Regex gross(R"((?i)\b(größ)[ \t]+(e|er)\b)");
  static const regex::Regex glued(R"(\b(\p{Latin}{3,})(nicht)\b)");
  static const regex::Regex word_nicht(R"(^(\p{Latin}{3,})(nicht)(\p{P}*)$)");
  for (Segment& seg : segments) {
    // Repeated until nothing changes, because a match uses up its right-hand letter, which may be
    // the left-hand letter of the next one. "h ö r ü b" becomes "hör ü b" in the first pass and
    // "hörüb" in the second. Each replacement removes white space, so the loop ends.
    for (std::string next = spaced.replace_all(seg.text, "$left$special$right"); next != seg.text;
         next = spaced.replace_all(seg.text, "$left$special$right"))
      seg.text = next;
    seg.text = glued.replace_all(gross.replace_all(seg.text, "$1$2"), "$1 $2");
    if (!seg.words) continue;
    auto& words = *seg.words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!is_german_special(trim(words[i].word))) continue;
      // Looks past blank words for the neighbours on both sides. Without two purely alphabetic
      // neighbours, the lone letter stays a word of its own.
      std::optional<std::size_t> before, after;
      for (std::size_t k = i; k-- > 0;)
        if (!is_blank(words[k].word)) {
          before = k;
          break;
        }
      for (std::size_t k = i + 1; k < words.size(); ++k)
        if (!is_blank(words[k].word)) {
          after = k;
          break;
        }
      if (!before || !after || !is_all_alphabetic(trim(words[*before].word)) ||
          !is_all_alphabetic(trim(words[*after].word)))
        continue;
      WordTimestamp& p = words[*before];
      p.word = std::string(trim(p.word)) + std::string(trim(words[i].word)) + std::string(trim(words[*after].word));
      p.end = words[*after].end;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(*before) + 1,
                  words.begin() + static_cast<std::ptrdiff_t>(*after) + 1);
      // Erasing moved the later words down, so the scan resumes right after the joined word. A
      // following lone umlaut can then attach to it: "h", "ö", "r", "ü", "b" ends as one word.
      i = *before;
    }
    // Word-list side of the größ rule: "größ" followed by "er" or "e" becomes one word, and blank
    // words between them are erased with the ending.
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!is_gross(trim(words[i].word))) continue;
      std::size_t k = i + 1;
      while (k < words.size() && is_blank(words[k].word)) ++k;
      if (k >= words.size()) continue;
      std::string_view other = trim(words[k].word);
      if (other != "er" && other != "e") continue;
      WordTimestamp& w = words[i];
      w.word = std::string(trim_end(w.word)) + std::string(trim_start(words[k].word));
      w.end = std::max(w.end, words[k].end);
      if (!w.confidence) w.confidence = words[k].confidence;
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  words.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string_view t = trim(words[i].word);
      auto m = word_nicht.match_at(t, 0);
      if (!m) continue;
      // A copy, because words[i] is overwritten below. `t` still points into words[i].word, so
      // both halves must be finished before that assignment.
      const WordTimestamp w = words[i];
      std::size_t lead_size = static_cast<std::size_t>(t.data() - words[i].word.data());
      std::string_view lead = std::string_view(w.word).substr(0, lead_size);
      std::string_view trail = std::string_view(w.word).substr(lead_size + t.size());
      double c1 = static_cast<double>(text::count_scalars(m->str(1)));
      double c2 = static_cast<double>(text::count_scalars(m->str(2)));
      // The time is divided by letter count. "dasnicht" from 1.0 to 1.8 has 3 and 5 letters, so
      // "das" ends at 1.3, where "nicht" begins. A negative duration counts as zero. White space
      // in front stays with the first half; closing punctuation and white space behind go with the
      // second.
      WordTimestamp first{std::string(lead) + std::string(m->str(1)), w.start,
                          w.start + std::max(w.end - w.start, 0.0) * c1 / (c1 + c2), w.confidence};
      WordTimestamp second{std::string(m->str(2)) + std::string(m->str(3)) + std::string(trail), first.end, w.end,
                           w.confidence};
      words[i] = std::move(first);
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(second));
      // Steps over the "nicht" just inserted.
      ++i;
    }
  }
  return segments;
}

// Only the very last word is trimmed along with the text. If it consists of 、 alone, it stays in
// the list as an empty word.
std::vector<Segment> trim_japanese_trailing_commas(std::vector<Segment> segments) {
  for (Segment& seg : segments) {
    seg.text = std::string(strip_end_chars(seg.text, U"、"));
    if (seg.words && !seg.words->empty())
      seg.words->back().word = std::string(strip_end_chars(seg.words->back().word, U"、"));
  }
  return segments;
}

}  // namespace tamrix::normalize
