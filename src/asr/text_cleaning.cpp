/*
 * Turns raw recogniser output into transcript text, or into an empty string when it looks like
 * noise. Both entry points at the end normalise the text, pass it through filter_transcript_lines
 * and only then close the gaps between Han characters; the one for a single text also resolves
 * bracket tags first for one back-end. The filter judges each line alone and then the joined
 * result. Words are compared in the form `reduce` gives them, hot words and line pieces alike, so
 * spacing, case and punctuation don't matter there. Nothing is kept between calls.
 */
#include "asr/text_cleaning.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "asr/speech_utils.hpp"
#include "normalize/chinese_text.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

// Lines recognisers produce over silence and music: closing thanks and the credits of subtitle sources.
constexpr std::array<std::string_view, 5> CREDIT_LINES = {"感谢观看", "谢谢观看", "字幕由 Amara.org 社群提供",
                                                          "字幕由 Amara.org 社区提供",
                                                          "请不吝点赞 订阅 转发 打赏支持明镜与点点栏目"};

// The ranges are the ASCII punctuation around the digits and letters, so "don't" splits into "don"
// and "t". Han characters are not separators: an unspaced, unpunctuated run of them is one token
// however long it is.
bool is_token_separator(char32_t c) {
  if (text::is_white_space(c)) return true;
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
  switch (c) {
    case U'—':
    case U'…':
    case U'！':
    case U'，':
    case U'：':
    case U'；':
    case U'？':
    case U'、':
    case U'。': return true;
    default: return false;
  }
}

// Drops everything that is not a letter or digit, inside the piece too: "Hot-Word 2" becomes
// "hotword2". A piece of punctuation alone becomes empty, which callers take as "no word".
std::string reduce(std::string_view piece) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < piece.size()) {
    const char32_t c = text::decode_scalar(piece, pos);
    if (is_alphanumeric(c)) text::append_scalar(kept, c);
  }
  return text::to_lower(kept);
}

// Cuts at each separator and reduces what lies between; decode_scalar moves `pos` past the
// character, so `begin` is the separator's first byte and `pos` the start of the next piece. "a,
// b" cut at commas and spaces gives "a", an empty piece that is dropped, and "b".
template <class IsSeparator>
std::vector<std::string> reduced_pieces(std::string_view s, IsSeparator is_separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    std::string r = reduce(s.substr(start, end - start));
    if (!r.empty()) out.push_back(std::move(r));
  };
  while (pos < s.size()) {
    const std::size_t begin = pos;
    if (is_separator(text::decode_scalar(s, pos))) {
      flush(begin);
      start = pos;
    }
  }
  // The last piece has no separator after it and would be lost without this call.
  flush(s.size());
  return out;
}

// White space is left out on purpose of the match: "New York, Paris" must give "newyork" and
// "paris", the same form hot_word_keys makes of whole hot words.
bool is_item_separator(char32_t c) { return c == U',' || c == U';' || c == U'、' || c == U'，' || c == U'；'; }

bool ends_in_pause_mark(std::string_view s) {
  static constexpr std::array<std::string_view, 13> marks = {"！", "，", "：", "；", "？", "、", "。",
                                                             "!",  ",",  ".",  ":",  ";",  "?"};
  return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return s.ends_with(m); });
}

// Removes trailing white space (ASCII or Unicode); true when there was some.
bool strip_trailing_space(std::string& s) {
  bool stripped = false;
  while (!s.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that a three-byte
    // space such as U+3000 is decoded and removed whole.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!text::is_white_space(text::decode_scalar(s, pos))) break;
    s.resize(start);
    stripped = true;
  }
  return stripped;
}

// "S1" and "s12" match; a lone "S" does not, and its tag then stays in the text.
bool is_speaker_tag(std::string_view content) {
  if (content.size() < 2 || (content[0] != 'S' && content[0] != 's')) return false;
  return std::all_of(content.begin() + 1, content.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits and dots only, so signs and exponents are refused; "." fails for want of a digit, and
// "1.2.3" still has to get past parse_decimal.
bool is_time_tag(std::string_view content) {
  if (content.empty()) return false;
  bool digit = false;
  for (const char c : content) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.') {
      return false;
    }
  }
  if (!digit) return false;
  const auto v = text::parse_decimal(content);
  return v && std::isfinite(*v);
}

// "你好 [S2]好的[1.5]" becomes "你好，好的": the space turns into a comma and the time tag vanishes.
// Without the space the two parts simply join. Other bracketed text is copied with its brackets,
// and an unclosed "[" ends the search with the rest copied as it is.
std::string resolve_moss_tags(std::string_view input) {
  std::string out;
  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::size_t open = input.find('[', pos);
    if (open == std::string_view::npos) {
      out.append(input.substr(pos));
      break;
    }
    // The first "]" closes the tag, so brackets do not nest: "[a [S1]" is one tag with the content
    // "a [S1" and stays as text.
    const std::size_t close = input.find(']', open + 1);
    if (close == std::string_view::npos) {
      out.append(input.substr(pos));
      break;
    }
    out.append(input.substr(pos, open - pos));
    const std::string_view tag = input.substr(open, close - open + 1);
    const std::string_view content = text::trim(tag.substr(1, tag.size() - 2));
    if (is_speaker_tag(content)) {
      // A speaker change after a space reads as a pause: it becomes a comma unless a mark is already there.
      if (strip_trailing_space(out) && !out.empty() && !ends_in_pause_mark(out)) out += "，";
    } else if (!is_time_tag(content)) {
      out.append(tag);
    }
    pos = close + 1;
  }
  return std::string(text::trim(out));
}

}  // namespace

bool is_repetitive_text(std::string_view t) {
  std::size_t alnum = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    if (is_alphanumeric(text::decode_scalar(t, pos))) ++alnum;
  }
  if (alnum <= 39) return false;
  const std::vector<std::string> tokens = reduced_pieces(t, is_token_separator);
  if (tokens.size() <= 11) return false;
  std::map<std::string, std::size_t> counts;
  std::size_t most = 0;
  for (const std::string& token : tokens) most = std::max(most, ++counts[token]);
  const double n = static_cast<double>(tokens.size());
  // With 12 tokens the limit is 6.6, so 7 equal ones are repetitive and 6 are not.
  if (static_cast<double>(most) >= 0.55 * n) return true;
  // Catches a loop over a phrase, where no single token dominates: with 24 tokens the limit is
  // 4.32, so at most 4 distinct ones.
  return tokens.size() > 23 && static_cast<double>(counts.size()) <= 0.18 * n;
}

// The set merges spellings that reduce alike, "GPT-4" and "gpt 4" for one, so its size counts
// distinct keys; keep_transcript_line relies on that.
std::set<std::string> hot_word_keys(const std::vector<std::string>& hot_words) {
  std::set<std::string> keys;
  for (const std::string& word : hot_words) {
    std::string key = reduce(word);
    if (!key.empty()) keys.insert(std::move(key));
  }
  return keys;
}

bool keep_transcript_line(std::string_view line, const std::set<std::string>& keys) {
  if (line.empty()) return false;
  const std::string lowered = text::ascii_lower(line);
  for (const std::string_view credit : CREDIT_LINES) {
    // The whole line must equal the credit, ASCII case aside; a longer sentence that contains one
    // is not dropped here.
    if (lowered == text::ascii_lower(credit)) return false;
  }
  if (is_repetitive_text(line)) return false;
  if (keys.size() >= 4) {
    const std::vector<std::string> items = reduced_pieces(line, is_item_separator);
    if (items.size() > 4) {
      std::size_t hits = 0;
      std::set<std::string> distinct;
      for (const std::string& item : items) {
        if (keys.contains(item)) {
          ++hits;
          distinct.insert(item);
        }
      }
      // Both limits must be met: of 8 items 5 hits suffice (0.625) and 4 do not (0.5), and the
      // hits must include four different hot words, so one name said over and over is no echo.
      if (static_cast<double>(hits) / static_cast<double>(items.size()) >= 0.55 && distinct.size() >= 4) return false;
    }
  }
  return true;
}

std::string filter_transcript_lines(std::string_view t, const std::vector<std::string>& hot_words) {
  const std::set<std::string> keys = hot_word_keys(hot_words);
  std::string kept;
  std::size_t start = 0;
  // `<=` is harmless for an empty text or a final line feed: the extra pass sees an empty line,
  // which is not kept, and `end + 1` then passes the size and ends the loop.
  while (start <= t.size()) {
    const std::size_t end = std::min(t.find('\n', start), t.size());
    const std::string_view line = text::trim(t.substr(start, end - start));
    if (keep_transcript_line(line, keys)) {
      if (!kept.empty()) kept.push_back('\n');
      kept.append(line);
    }
    start = end + 1;
  }
  // Finds loops spread over lines that each pass alone: twelve lines "thank you" have 8 letters
  // each, but joined they make 24 tokens with 2 distinct ones, and the result is empty.
  return is_repetitive_text(kept) ? std::string() : kept;
}

std::string clean_recognized_text(std::string_view t, std::string_view backend, std::string_view language,
                                  const std::vector<std::string>& hot_words) {
  std::string out = backend == "moss-diarize" ? resolve_moss_tags(t) : std::string(t);
  out = normalize::normalize_chinese_text(out, language);
  out = filter_transcript_lines(out, hot_words);
  // Must come after the filter, whose repetition test splits at white space: "好 好 好" is three
  // tokens before this step and one after it.
  return remove_spaces_between_han(out);
}

void clean_segment_texts(std::vector<transcript::Segment>& segments, std::string_view language,
                         const std::vector<std::string>& hot_words) {
  for (transcript::Segment& segment : segments) {
    const std::string filtered =
        filter_transcript_lines(normalize::normalize_chinese_text(segment.text, language), hot_words);
    // The segment itself is not erased, so positions and times in the list hold; its words go
    // because they would describe text that is gone. A segment that keeps text keeps its words
    // untouched.
    if (filtered.empty()) {
      segment.text.clear();
      segment.words.reset();
    } else {
      segment.text = remove_spaces_between_han(filtered);
    }
  }
}

}  // namespace tamrix::asr
