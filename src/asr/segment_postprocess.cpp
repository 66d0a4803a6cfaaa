/*
 * Reshapes timed segments by working on their word lists and then rebuilding text and times from
 * the words. The punctuation and pause splitters collect words into a piece and close it through
 * build_segment_from_words, which drops blank words and lone marks; the sentence splitter joins
 * words unchanged so that it can compare the result with the original text. When a splitter ends
 * up with nothing usable it returns the segment it was given. The Japanese steps do nothing for
 * other languages, and no state is kept between calls.
 */
#include "asr/segment_postprocess.hpp"

#include <algorithm>
#include <cmath>

#include "asr/speech_utils.hpp"
#include "normalize/chinese_text.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

// How far a word's midpoint may lie outside a voice span and still belong to it; also how far
// after the word's old end a mark may start and still move with it.
constexpr double MIDPOINT_SLACK_S = 0.15;
// Largest distance from a word's end to the span's end that is closed by stretching; a wider gap
// is left alone.
constexpr double MAX_STRETCH_S = 0.35;
// A word lasting this long or longer is taken to contain a pause.
constexpr double PAUSE_WORD_S = 0.4;
// Largest silence between two letter or digit fragments that may still be joined.
constexpr double ALNUM_JOIN_GAP_S = 0.15;

// Cuts the text into one string per character, keeping the original bytes. The loop relies on
// decode_scalar moving pos forward on each call.
std::vector<std::string> chars_of(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t begin = pos;
    text::decode_scalar(s, pos);
    out.emplace_back(s.substr(begin, pos - begin));
  }
  return out;
}

char32_t scalar_of(std::string_view one_char) {
  std::size_t pos = 0;
  return text::decode_scalar(one_char, pos);
}

// True only for exactly one full-width mark after trimming; "。。" and an ASCII "." are both
// ordinary words here.
bool is_punctuation_word(const WordTimestamp& w) {
  const std::string_view t = text::trim(w.word);
  const auto cs = chars_of(t);
  return cs.size() == 1 && is_punctuation_mark(scalar_of(cs[0]));
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool all_ascii_letters(std::string_view s) {
  // Setting bit 0x20 maps upper case onto lower case. The neighbours of the letters stay outside
  // the range: "@" becomes "`" and "[" becomes "{".
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// Not the same set as is_punctuation_mark: it has the ASCII marks as well and leaves out the pause
// marks ， and 、.
bool is_sentence_end(char32_t c) {
  return c == U'!' || c == U'.' || c == U'?' || c == U'。' || c == U'！' || c == U'？';
}
bool is_ascii_digit(std::optional<char32_t> c) { return c && *c >= U'0' && *c <= U'9'; }

}  // namespace

bool is_punctuation_mark(char32_t c) { return c == U'！' || c == U'，' || c == U'？' || c == U'、' || c == U'。'; }

std::size_t count_content_chars(std::string_view t) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const char32_t c = text::decode_scalar(t, pos);
    // ASCII punctuation counts as content: "ok." gives 3, while "好。" gives 1.
    if (!text::is_white_space(c) && !is_punctuation_mark(c)) ++n;
  }
  return n;
}

bool is_spoken_word(const WordTimestamp& word) {
  std::size_t pos = 0;
  while (pos < word.word.size()) {
    if (is_alphanumeric(text::decode_scalar(word.word, pos))) return true;
  }
  return false;
}

void normalize_segment_whitespace(std::vector<Segment>& segments) {
  for (Segment& s : segments) {
    std::string folded;
    bool gap = false;
    std::size_t pos = 0;
    while (pos < s.text.size()) {
      const std::size_t begin = pos;
      if (text::is_white_space(text::decode_scalar(s.text, pos))) {
        // The space is only noted here and written before the next visible character, so leading
        // and trailing white space vanish: " a \n b " becomes "a b".
        gap = !folded.empty();
        continue;
      }
      if (gap) folded.push_back(' ');
      gap = false;
      folded.append(s.text, begin, pos - begin);
    }
    s.text = std::move(folded);
    if (s.words) {
      for (WordTimestamp& w : *s.words) {
        // Word texts are otherwise left as they are, so spaces inside or around a word remain. An
        // empty word stays empty.
        if (!w.word.empty() && is_blank_text(w.word)) w.word = " ";
      }
    }
  }
}

// Joins the words with nothing between them, so a space survives only as part of a word: "hello"
// and " world" give "hello world", while a word that is just a space adds nothing. Japanese text
// skips the Chinese normalising and the removal of spaces between Han characters.
std::string segment_text_from_words(const std::vector<WordTimestamp>& words, std::string_view language) {
  std::string joined;
  for (const WordTimestamp& w : words) {
    if (!is_blank_text(w.word)) joined += w.word;
  }
  std::string t(text::trim(joined));
  if (is_japanese_language(language)) return t;
  return remove_spaces_between_han(normalize::normalize_chinese_text(t, language));
}

std::optional<Segment> build_segment_from_words(const std::optional<std::string>& speaker,
                                                std::vector<WordTimestamp> words, std::string_view language) {
  // Lone marks go, but a mark attached to a word stays: "好。" is kept and "。" is dropped. Callers
  // that want to keep a mark must attach it to a word first.
  std::erase_if(words, [](const WordTimestamp& w) { return is_blank_text(w.word) || is_punctuation_word(w); });
  if (words.empty()) return std::nullopt;
  Segment s;
  s.speaker_id = speaker;
  s.start = words.front().start;
  // Keeps the segment from ending before it starts when the last word's times are reversed or out
  // of order.
  s.end = std::max(s.start, words.back().end);
  s.text = segment_text_from_words(words, language);
  if (is_blank_text(s.text)) return std::nullopt;
  s.words = std::move(words);
  return s;
}

// Positions count characters of t, not bytes, and an empty or overlong range gives nullopt. For
// "你好吗" at 1.0 to 1.6, the range [1, 3) gives "好吗" at 1.2 to 1.6.
std::optional<WordTimestamp> sub_word_by_chars(const WordTimestamp& word, std::string_view t, std::size_t from,
                                               std::size_t to) {
  const auto cs = chars_of(t);
  if (from >= to || cs.size() < to) return std::nullopt;
  WordTimestamp out;
  for (std::size_t i = from; i < to; ++i) out.word += cs[i];
  out.confidence = word.confidence;
  const double d = std::max(word.end - word.start, 0.0);
  if (d > 0) {
    const double n = static_cast<double>(cs.size());
    out.start = word.start + static_cast<double>(from) / n * d;
    out.end = word.start + static_cast<double>(to) / n * d;
  } else {
    // A word without positive duration has nothing to share out, so the piece takes its times, and
    // a reversed end is then raised to the start.
    out.start = word.start;
    out.end = word.end;
  }
  out.end = std::max(out.end, out.start);
  return out;
}

std::vector<WordTimestamp> split_word_at_cjk_punctuation(const WordTimestamp& word) {
  const std::string t(text::trim(word.word));
  const auto cs = chars_of(t);
  const bool has_mark =
      std::any_of(cs.begin(), cs.end(), [](const std::string& c) { return is_punctuation_mark(scalar_of(c)); });
  if (!has_mark) {
    WordTimestamp w = word;
    w.word = t;
    return {w};
  }
  std::vector<WordTimestamp> out;
  std::size_t run = 0;
  // An empty run, as before a leading mark or between two marks, gives nullopt from
  // sub_word_by_chars and adds nothing.
  const auto add = [&](std::size_t from, std::size_t to) {
    if (auto w = sub_word_by_chars(word, t, from, to)) out.push_back(std::move(*w));
  };
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (!is_punctuation_mark(scalar_of(cs[i]))) continue;
    add(run, i);
    add(i, i + 1);
    run = i + 1;
  }
  // The characters after the last mark. "你好，世界" at 0.0 to 1.0 becomes "你好" to 0.4, "，" to 0.6 and
  // "世界" to 1.0.
  add(run, cs.size());
  return out;
}

std::vector<Segment> split_segment_at_cjk_punctuation(const Segment& segment, std::string_view language) {
  if (!segment.words || segment.words->empty()) return {segment};
  std::vector<WordTimestamp> words;
  for (const WordTimestamp& w : *segment.words) {
    for (WordTimestamp& piece : split_word_at_cjk_punctuation(w)) words.push_back(std::move(piece));
  }
  if (words.empty()) return {segment};
  std::vector<Segment> out;
  std::vector<WordTimestamp> piece;
  std::size_t content = 0;
  // The words are moved out, which leaves piece in an unspecified state; clear() makes it empty
  // for the next run.
  const auto close = [&] {
    if (auto s = build_segment_from_words(segment.speaker_id, std::move(piece), language)) out.push_back(std::move(*s));
    piece.clear();
    content = 0;
  };
  for (WordTimestamp& w : words) {
    if (!is_punctuation_word(w)) {
      content += count_content_chars(w.word);
      piece.push_back(std::move(w));
      continue;
    }
    // A mark with no word before it in the piece has nothing to attach to and is dropped, such as
    // the second one in "。。".
    if (piece.empty()) continue;
    const std::string mark(text::trim(w.word));
    WordTimestamp& last = piece.back();
    last.word += mark;
    last.end = std::max(last.end, w.end);
    if (!last.confidence) last.confidence = w.confidence;
    // Sentence marks close a piece at once; ， and 、 do so only after 4 content characters.
    // "你好，世界。" stays whole because the comma comes after 2, while "今天天气，很好。" splits at its comma.
    if (mark == "。" || mark == "！" || mark == "？" || content >= 4) close();
  }
  close();
  if (out.empty()) return {segment};
  return out;
}

// Splits only segments of more than 18 content characters. Even if no break is found, the result
// is rebuilt from the words, so lone marks leave the word list and the text.
std::vector<Segment> split_long_segment_at_pauses(const Segment& segment, std::string_view language) {
  if (!segment.words || segment.words->empty() || count_content_chars(segment.text) <= 18) return {segment};
  std::vector<Segment> out;
  std::vector<WordTimestamp> piece;
  std::size_t content = 0;
  bool first = true;
  const auto close = [&] {
    if (auto s = build_segment_from_words(segment.speaker_id, std::move(piece), language)) out.push_back(std::move(*s));
    piece.clear();
    content = 0;
  };
  for (const WordTimestamp& w : *segment.words) {
    const std::string_view t = text::trim(w.word);
    if (t.empty()) continue;
    if (!first && !piece.empty()) {
      const WordTimestamp& last = piece.back();
      const double lasts = std::max(last.end - last.start, 0.0);
      // The pause is read from the length of the previous word, not from the gap between words.
      // The break needs at least 5 content characters in the piece, and は never starts a new one,
      // since the particle belongs to what precedes it.
      if (lasts >= PAUSE_WORD_S && !is_blank_text(last.word) && content > 4 && t != "は") close();
    }
    first = false;
    piece.push_back(w);
    content += count_content_chars(t);
  }
  close();
  if (out.empty()) return {segment};
  return out;
}

std::vector<Segment> split_long_segments_for_japanese(const std::vector<Segment>& segments, std::string_view language) {
  if (!is_japanese_language(language) || segments.empty()) return segments;
  return flat_map_segments(segments, [&](const Segment& s) { return split_long_segment_at_pauses(s, language); });
}

std::vector<Segment> merge_japanese_alnum_words(const std::vector<Segment>& segments, std::string_view language) {
  if (!is_japanese_language(language) || segments.empty()) return segments;
  std::vector<Segment> merged = segments;
  for (Segment& s : merged) {
    if (!s.words) continue;
    std::vector<WordTimestamp> finished;
    for (const WordTimestamp& next : *s.words) {
      if (finished.empty()) {
        finished.push_back(next);
        continue;
      }
      // This refers to the last element of finished, so it must not be used after the push_back
      // below, which can move the storage. Because it is the grown word, fragments chain: "M",
      // "P", "3" become "MP3".
      WordTimestamp& w = finished.back();
      const std::string a(text::trim(w.word));
      const std::string_view b = text::trim(next.word);
      // Two runs of digits or two runs of letters join, and a single character joins either kind.
      // So "MP" and "3" join, but "3" and "MP" do not. Overlapping words have a negative gap and
      // pass the time test.
      const bool joinable = is_ascii_alnum_word(a) && is_ascii_alnum_word(b) &&
                            next.start - w.end <= ALNUM_JOIN_GAP_S &&
                            ((all_ascii_digits(a) && all_ascii_digits(b)) ||
                             (all_ascii_letters(a) && all_ascii_letters(b)) || b.size() == 1);
      if (joinable) {
        w.word += b;
        w.end = next.end;
        if (!w.confidence) w.confidence = next.confidence;
      } else {
        finished.push_back(next);
      }
    }
    // The caller may have used another spelling of the language; the fixed code selects the same
    // Japanese path.
    s.text = segment_text_from_words(finished, "ja");
    if (finished.empty()) {
      s.words.reset();
    } else {
      s.words = std::move(finished);
    }
  }
  return flat_map_segments(merged, [&](const Segment& s) { return split_segment_at_cjk_punctuation(s, language); });
}

// For each span, finds the last suitable spoken word and moves its end to the span's end. With a
// span of 1.0 to 3.0, a word at 2.4 to 2.8 has its midpoint inside and a gap of 0.2, so it now
// ends at 3.0.
void extend_words_to_vad_ends(Segment& segment, const std::vector<Span>& spans) {
  if (!segment.words) return;
  auto& words = *segment.words;
  const auto finite = [](const WordTimestamp& w) { return std::isfinite(w.start) && std::isfinite(w.end); };
  for (const auto& [s, e] : spans) {
    if (!std::isfinite(s) || !std::isfinite(e) || s >= e) continue;
    std::optional<std::size_t> found;
    for (std::size_t k = words.size(); k-- > 0;) {
      const WordTimestamp& w = words[k];
      // Marks, and words with NaN or infinite times, cannot be stretched.
      if (!is_spoken_word(w) || !finite(w)) continue;
      const double mid = (w.start + w.end) / 2;
      const double gap = e - std::max(w.start, w.end);
      if (mid >= s - MIDPOINT_SLACK_S && mid <= e + MIDPOINT_SLACK_S && gap > 0 && gap <= MAX_STRETCH_S) {
        found = k;
        break;
      }
    }
    if (!found) continue;
    const std::size_t k = *found;
    std::size_t next_spoken = words.size();
    for (std::size_t j = k + 1; j < words.size(); ++j) {
      if (is_spoken_word(words[j]) && std::isfinite(words[j].start)) {
        next_spoken = j;
        break;
      }
    }
    // The next spoken word's start caps the stretch, so the two do not come to overlap: if that
    // word starts at 2.9, the end moves to 2.9, not 3.0.
    const double target = next_spoken < words.size() ? std::min(e, words[next_spoken].start) : e;
    const double old_end = std::max(words[k].start, words[k].end);
    // An end is only ever moved later, never earlier.
    if (target <= old_end) continue;
    words[k].end = target;
    // Marks that trailed the word move with its end; a later spoken word ends the run.
    for (std::size_t j = k + 1; j < words.size() && !is_spoken_word(words[j]); ++j) {
      // A mark that moves becomes a point of zero length at the new end.
      if (words[j].start <= old_end + MIDPOINT_SLACK_S) words[j].start = words[j].end = target;
    }
  }
  // Runs even when no word was stretched, so the segment's end then becomes that of its last word.
  if (!words.empty()) segment.end = std::max(words.back().start, words.back().end);
}

std::string join_segment_texts(const std::vector<Segment>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += segments[i].text;
  }
  return out;
}

// Works in two passes: words are first cut into pieces that each know whether they end a sentence,
// then pieces are grouped into segments up to each such end.
std::vector<Segment> split_segments_at_sentence_ends(const std::vector<Segment>& segments) {
  return flat_map_segments(segments, [](const Segment& segment) -> std::vector<Segment> {
    if (!segment.words || segment.words->empty()) return {segment};
    const auto& words = *segment.words;
    std::vector<std::vector<std::string>> chars;
    for (const WordTimestamp& w : words) chars.push_back(chars_of(w.word));
    // The neighbour across word boundaries: the nearest word that has text.
    const auto neighbour_before = [&](std::size_t k) -> std::optional<char32_t> {
      for (std::size_t j = k; j-- > 0;) {
        if (!chars[j].empty()) return scalar_of(chars[j].back());
      }
      return std::nullopt;
    };
    const auto neighbour_after = [&](std::size_t k) -> std::optional<char32_t> {
      for (std::size_t j = k + 1; j < chars.size(); ++j) {
        if (!chars[j].empty()) return scalar_of(chars[j].front());
      }
      return std::nullopt;
    };
    struct Piece {
      WordTimestamp word;
      bool ends_sentence;
    };
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < words.size(); ++k) {
      const auto& cs = chars[k];
      const auto ending = [&](std::size_t i) {
        const char32_t c = scalar_of(cs[i]);
        if (!is_sentence_end(c)) return false;
        if (c != U'.') return true;
        // At a word's edge the neighbour comes from the next word with text, so "3", "." and "14"
        // as separate words are kept together just like "3.14".
        const auto before = i > 0 ? std::optional<char32_t>(scalar_of(cs[i - 1])) : neighbour_before(k);
        const auto after = i + 1 < cs.size() ? std::optional<char32_t>(scalar_of(cs[i + 1])) : neighbour_after(k);
        return !(is_ascii_digit(before) && is_ascii_digit(after));
      };
      bool any = false;
      // Words of one character are left out here because they cannot be cut; the branch below
      // tests them for being an ending themselves.
      for (std::size_t i = 0; i < cs.size() && cs.size() > 1; ++i) any = any || ending(i);
      const WordTimestamp& w = words[k];
      if (!any) {
        pieces.push_back({w, !cs.empty() && ending(cs.size() - 1)});
        continue;
      }
      const double n = static_cast<double>(cs.size());
      const double d = std::max(w.end - w.start, 0.0);
      std::size_t from = 0;
      for (std::size_t i = 0; i < cs.size(); ++i) {
        if (!ending(i)) continue;
        // Time is shared out by character count: "好。再" at 0.0 to 0.9 gives "好。" up to 0.6 and "再"
        // from there.
        WordTimestamp p{"", w.start + static_cast<double>(from) * d / n, w.start + static_cast<double>(i + 1) * d / n,
                        w.confidence};
        for (std::size_t j = from; j <= i; ++j) p.word += cs[j];
        pieces.push_back({std::move(p), true});
        from = i + 1;
      }
      if (from < cs.size()) {
        WordTimestamp tail{"", w.start + static_cast<double>(from) * d / n, w.end, w.confidence};
        for (std::size_t j = from; j < cs.size(); ++j) tail.word += cs[j];
        pieces.push_back({std::move(tail), false});
      }
    }
    std::vector<Segment> out;
    std::vector<WordTimestamp> group;
    const auto close = [&] {
      if (group.empty()) return;
      std::string t;
      // The text is the plain join of the words; normalising it here could change characters and
      // make the comparison below fail.
      for (const WordTimestamp& w : group) t += w.word;
      if (!is_blank_text(t)) {
        Segment s;
        s.speaker_id = segment.speaker_id;
        s.text = std::move(t);
        s.start = group.front().start;
        s.end = std::max(s.start, group.back().end);
        s.words = std::move(group);
        out.push_back(std::move(s));
      }
      group.clear();
    };
    for (Piece& p : pieces) {
      group.push_back(std::move(p.word));
      if (p.ends_sentence) close();
    }
    close();
    if (out.size() <= 1) return {segment};
    std::string rejoined;
    for (const Segment& s : out) rejoined += s.text;
    // If the words do not reproduce the text, splitting would lose characters. With the text "Hi.
    // Bye!" and the words "Hi." and "Bye", the final "!" is missing, so the segment stays whole.
    if (without_white_space(rejoined) != without_white_space(segment.text)) return {segment};
    return out;
  });
}

bool keep_non_blank_segment(const Segment& segment) { return !is_blank_text(segment.text); }

}  // namespace tamrix::asr
