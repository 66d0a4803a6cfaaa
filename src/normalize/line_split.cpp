/*
 * Cuts segments that are too long for a subtitle line into several at word borders, and rebuilds
 * the text and times of each new line from its timed words. The splitter collects candidate cuts
 * as word indexes, where a cut c means that a line starts at words[c], then filters them and
 * removes late cuts that would leave too short a last line. Segments that fit or have no words
 * pass through as one. The functions share no state, and character tests work on code points, not
 * bytes.
 */
#include "normalize/line_split.hpp"

#include <algorithm>

#include "normalize/chars.hpp"

namespace tamrix::normalize {
namespace {

// Stands for a space the service itself sent while the joined text is cleaned of CJK spaces. As a
// private-use code point it is neither white space nor a CJK letter, so the cleaning cannot remove
// it.
constexpr char32_t KEPT_SPACE = 0xE000;

// Includes Thai, unlike is_cjk_letter, because Thai words are also joined without a space; the
// share counted in the space clean-up uses the narrower set.
bool is_cjk_word_char(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x0E00 && c <= 0x0E7F);
}
bool is_cjk_letter(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}
bool is_cjk_punctuation(char32_t c) {
  return c == 0x3001 || c == 0x3002 || (c >= 0x3008 && c <= 0x3011) || c == 0xFF01 || c == 0xFF08 || c == 0xFF09 ||
         c == 0xFF0C || c == 0xFF1A || c == 0xFF1B || c == 0xFF1F;
}
// Decides, with is_thai, whether a text is measured by characters. Han, CJK punctuation and
// full-width forms belong to it; kana and Hangul do not.
bool is_line_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}
bool is_thai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
// Vowel and tone signs written on the consonant before them: they add nothing to a line's length,
// and a line should not start with one.
bool is_thai_mark(char32_t c) { return c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E); }
bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
// Matches only a word that is the mark alone; a comma glued to its word, as in "hello,", opens no
// cut.
bool is_line_break_mark(std::string_view t) {
  for (std::string_view m : {"，", "。", "？", "！", "；", "!", ",", ".", ";"})
    if (t == m) return true;
  return false;
}
bool is_conjunction(std::string_view t) {
  std::string l = text::ascii_lower(t);
  for (std::string_view c : {"or", "so", "for", "and", "nor", "but", "yet"})
    if (l == c) return true;
  return false;
}
bool contains_line_cjk(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();)
    if (is_line_cjk(text::decode_scalar(s, pos))) return true;
  return false;
}

// Acts only when CJK letters make up at least 30 percent of the non-space characters. In "我 们 go"
// they are 2 of 4, so the result is "我们 go"; a mostly Latin text comes back as it was.
std::string phase_cjk_space_removal(const std::u32string& t) {
  std::size_t n = 0, cjk = 0;
  for (char32_t c : t) {
    if (text::is_white_space(c)) continue;
    ++n;
    cjk += is_cjk_letter(c);
  }
  if (n == 0 || static_cast<float>(cjk) / static_cast<float>(n) < 0.3f) return to_utf8(t);
  std::u32string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Both neighbours are read from the input, so a run of two or more spaces stays, as does a
    // space at either edge.
    if (text::is_white_space(t[i]) && i > 0 && i + 1 < t.size() && is_cjk_letter(t[i - 1]) && is_cjk_letter(t[i + 1]))
      continue;
    out += t[i];
  }
  return to_utf8(out);
}

std::string drop_thai_spaces(std::u32string_view t) {
  std::u32string out;
  char32_t last_written = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (!text::is_white_space(t[i])) {
      out += t[i];
      last_written = t[i];
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && text::is_white_space(t[j])) ++j;
    // A run at the start finds last_written still 0 and a run at the end has no next character, so
    // both are kept.
    bool drop = j < t.size() && is_thai(last_written) && is_thai(t[j]);
    if (!drop) out.append(t.substr(i, j - i));
    i = j;
  }
  return to_utf8(out);
}

}  // namespace

bool is_remote_punctuation_only(std::string_view s) {
  static constexpr std::u32string_view marks = U" ,，.。!！?？;；:：、\")）";
  std::string_view t = trim(s);
  for (std::size_t pos = 0; pos < t.size();) {
    char32_t c = text::decode_scalar(t, pos);
    if (marks.find(c) == std::u32string_view::npos && !text::is_white_space(c)) return false;
  }
  return true;
}

// Trims each word and decides the gap after it from the characters on both sides: "我" "用" "Python"
// gives "我用 Python".
std::string join_remote_word_texts(const std::vector<WordTimestamp>& words) {
  std::u32string t;
  const std::size_t n = words.size();
  std::vector<bool> later_has_text(n + 1, false);
  // Filled from the back: entry i tells whether a word from i on has text. A kept space is written
  // only when text follows, so the result does not end in one.
  for (std::size_t i = n; i-- > 0;) later_has_text[i] = later_has_text[i + 1] || !is_blank(words[i].word);
  auto mark = [&] {
    // A word with a trailing space followed by a blank word still yields one space.
    if (t.empty() || t.back() != KEPT_SPACE) t += KEPT_SPACE;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& raw = words[i].word;
    if (raw.empty()) continue;
    std::string_view w = trim(raw);
    if (w.empty()) {
      if (!t.empty() && later_has_text[i + 1]) mark();
      continue;
    }
    t += to_u32(w);
    if (text::is_white_space(last_char(raw)) && later_has_text[i + 1]) {
      mark();
    } else if (i + 1 < n && !trim(words[i + 1].word).empty()) {
      char32_t a = last_char(w), b = first_char(trim(words[i + 1].word));
      if (is_cjk_punctuation(a) || is_cjk_punctuation(b)) continue;
      bool ca = is_cjk_word_char(a), cb = is_cjk_word_char(b);
      if (ca && cb) continue;
      // Mixed scripts and two plain Latin words get a space. ASCII punctuation between non-CJK
      // words gets none, so "it" "'s" becomes "it's", and a space after a comma has to come from
      // the service.
      if (ca != cb || !(is_ascii_punct(a) || is_ascii_punct(b))) t += U' ';
    }
  }
  // The clean-up must run while the service's spaces are still marks, or those between CJK letters
  // would be lost. The Thai pass runs after they are restored and so removes them between Thai
  // characters.
  std::string removed = phase_cjk_space_removal(t);
  std::u32string back = to_u32(removed);
  for (char32_t& c : back)
    if (c == KEPT_SPACE) c = U' ';
  return drop_thai_spaces(back);
}

// One Han, full-width or Thai character switches the whole text to character counting, Latin
// letters included: "你好 world" is 7, "hello world" is 2.
std::uint32_t subtitle_line_length(std::string_view s) {
  bool by_chars = false;
  for (std::size_t pos = 0; pos < s.size() && !by_chars;) {
    char32_t c = text::decode_scalar(s, pos);
    by_chars = is_thai(c) || is_line_cjk(c);
  }
  std::uint32_t count = 0;
  if (by_chars) {
    for (std::size_t pos = 0; pos < s.size();) {
      char32_t c = text::decode_scalar(s, pos);
      if (!text::is_white_space(c) && !is_thai_mark(c)) ++count;
    }
    return count;
  }
  bool in_word = false;
  for (std::size_t pos = 0; pos < s.size();) {
    bool ws = text::is_white_space(text::decode_scalar(s, pos));
    if (!ws && !in_word) ++count;
    in_word = !ws;
  }
  return std::max<std::uint32_t>(count, 1);
}

double line_end_time(const std::vector<WordTimestamp>& words) {
  if (words.empty()) return 0;
  const WordTimestamp& last = words.back();
  std::string_view t = trim(last.word);
  bool full_stop = t == "。" || t == "！" || t == "？" || t == "!" || t == "." || t == "?";
  // With "好" ending at 2.0 and "。" lasting from 2.0 to 3.1, the result is 2.0. If every earlier
  // word is punctuation too, the last word's own end is used.
  if (is_remote_punctuation_only(last.word) && full_stop && std::max(last.end - last.start, 0.0) > 0.45) {
    for (std::size_t k = words.size() - 1; k-- > 0;)
      if (!is_remote_punctuation_only(words[k].word)) return words[k].end;
  }
  return last.end;
}

// Tests a cut before words[k] on the joined text of each side, so the number may be spread over
// words: "3" "." "5" is caught at k = 1 and at k = 2.
bool splits_decimal_number(const std::vector<WordTimestamp>& words, std::size_t k) {
  std::string left, right;
  for (std::size_t i = 0; i < words.size(); ++i) (i < k ? left : right) += trim(words[i].word);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (left.size() >= 2 && left.back() == '.' && digit(left[left.size() - 2]) && !right.empty() && digit(right[0]))
    return true;
  return !left.empty() && digit(left.back()) && right.size() >= 2 && right[0] == '.' && digit(right[1]);
}

std::size_t count_latin_words(const std::vector<WordTimestamp>& words) {
  std::size_t n = 0;
  for (const auto& w : words) {
    std::string_view t = trim(w.word);
    n += std::any_of(t.begin(), t.end(), [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
  }
  return n;
}

// The maximum is a target, not a bound. Ten plain Latin words with max 4 get cuts at 4 and 8; the
// cut at 8 leaves two words and is dropped, giving lines of 4 and 6.
std::vector<Segment> split_segments_by_line_length(const std::vector<Segment>& segments, std::uint32_t max) {
  std::vector<Segment> out;
  for (const Segment& seg : segments) {
    if (subtitle_line_length(seg.text) <= max) {
      Segment s = seg;
      // Even a segment that fits gets a new end, so a long closing full stop does not stretch it.
      if (s.words && !s.words->empty()) s.end = line_end_time(*s.words);
      out.push_back(std::move(s));
      continue;
    }
    if (!seg.words || seg.words->empty()) {
      out.push_back(seg);
      continue;
    }
    const std::vector<WordTimestamp>& words = *seg.words;
    const std::size_t n = words.size();
    std::vector<std::size_t> cand;
    // The cut goes before the conjunction, and at least two words must follow it.
    if (!contains_line_cjk(seg.text))
      for (std::size_t i = 0; i < n; ++i)
        if (is_conjunction(trim(words[i].word)) && i + 2 < n) cand.push_back(i);
    for (std::size_t r = 0; r < n; ++r) {
      std::string_view t = trim(words[r].word);
      if (is_line_break_mark(t)) {
        // The cut goes after the mark, which keeps the mark on the line it closes. The index may
        // equal n here; the filter below removes that.
        if (r > 0 && !splits_decimal_number(words, r + 1)) cand.push_back(r + 1);
      } else if (r > 0) {
        std::size_t s = cand.empty() ? 0 : cand.back();
        if (r > s) {
          // The length is measured from the candidate added last. The joining space keeps Latin
          // words countable, and the cut goes before the word that overflows.
          std::string joined;
          for (std::size_t k = s; k <= r; ++k) {
            if (k > s) joined += ' ';
            joined += words[k].word;
          }
          if (subtitle_line_length(joined) > max) cand.push_back(r);
        }
      }
    }
    // With fewer than two candidates, a running sum of word lengths replaces them and cuts after
    // the word that passes the maximum. Eight plain Latin words with max 4 had one cut at 4; it
    // becomes 5, giving lines of 5 and 3.
    if (cand.size() < 2) {
      std::vector<std::size_t> fresh;
      std::uint64_t sum = 0;
      for (std::size_t q = 0; q < n; ++q) {
        sum += subtitle_line_length(words[q].word);
        if (sum > max && q + 1 < n) {
          fresh.push_back(q + 1);
          sum = 0;
        }
      }
      if (!fresh.empty()) cand = std::move(fresh);
    }
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    // Applies to cuts from every rule above: index 0 or n would make an empty line, and "、" must
    // not stand beside a break.
    std::erase_if(cand, [&](std::size_t c) {
      return c == 0 || c >= n || trim(words[c - 1].word) == "、" || trim(words[c].word) == "、" ||
             splits_decimal_number(words, c);
    });
    // Moves the cut past words that start with a Thai mark, so the mark stays with its consonant.
    // Two cuts can meet or reach n this way, hence the second unique and the c >= n test below.
    for (std::size_t& c : cand)
      while (c < n && !words[c].word.empty() && is_thai_mark(first_char(words[c].word))) ++c;
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    // Goes from the back: a tail with at most two Han characters, or at most two words with Latin
    // letters, loses its cut and joins the line before, then the next longer tail is tested.
    while (!cand.empty()) {
      std::size_t c = cand.back();
      if (c >= n) {
        cand.pop_back();
        continue;
      }
      std::string tail;
      for (std::size_t k = c; k < n; ++k) tail += words[k].word;
      std::size_t f = 0;
      if (contains_line_cjk(tail)) {
        for (std::size_t pos = 0; pos < tail.size();) f += is_han_basic(text::decode_scalar(tail, pos));
      } else {
        f = count_latin_words({words.begin() + static_cast<std::ptrdiff_t>(c), words.end()});
      }
      if (f > 2) break;
      cand.pop_back();
    }
    if (cand.empty()) {
      out.push_back(seg);
      continue;
    }
    // Takes the half-open range [from, to), which must not be empty because words[from] gives the
    // start. The text is rebuilt from the words, not cut out of the segment's text.
    auto make_line = [&](std::size_t from, std::size_t to) {
      Segment line;
      line.words = std::vector<WordTimestamp>(words.begin() + static_cast<std::ptrdiff_t>(from),
                                              words.begin() + static_cast<std::ptrdiff_t>(to));
      line.text = join_remote_word_texts(*line.words);
      line.speaker_id = seg.speaker_id;
      line.start = words[from].start;
      line.end = line_end_time(*line.words);
      out.push_back(std::move(line));
    };
    std::size_t j = 0;
    for (std::size_t c : cand)
      if (c > j && c < n) {
        make_line(j, c);
        j = c;
      }
    if (j < n) make_line(j, n);
  }
  return out;
}

}  // namespace tamrix::normalize
