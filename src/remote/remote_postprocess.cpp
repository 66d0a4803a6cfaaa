/*
 * Turns the raw segments of a remote transcription into a finished transcript. Closing sentence
 * marks are stripped, segments are cut at marks and then by line length, the result is formatted,
 * and the times are shifted by the start of the requested range. Cutting works on the word lists
 * and not on the text: words are first broken up so that marks stand alone, then the mark words
 * become cut points, and the text of each piece is rebuilt from its words. The language decides
 * which marks count, and English finally rejoins short pieces that end in a comma.
 */
#include "remote/remote_postprocess.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include "asr/speech_utils.hpp"
#include "normalize/chars.hpp"
#include "normalize/chinese_text.hpp"
#include "normalize/format.hpp"
#include "normalize/line_split.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::remote {
namespace {

using normalize::is_ascii_digit;
using normalize::is_ascii_letter;

// A blank language becomes "zh", which is neither Korean nor a spaced language in the tests below.
std::string normalize_language_code(std::string_view language) {
  std::string lowered = text::to_lower(text::trim(language));
  return lowered.empty() ? std::string("zh") : lowered;
}

// Accepts both separators: "pt_br" and "pt-br" give "pt". A code without one comes back whole.
std::string primary_subtag(std::string code) {
  std::replace(code.begin(), code.end(), '_', '-');
  return code.substr(0, code.find('-'));
}

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_full_width_split_mark(char32_t c) {
  return c == U'，' || c == U'：' || c == U'。' || c == U'？' || c == U'；' || c == U'！';
}
// The full stop is left out on purpose of this set: it can belong to a decimal or an initial, so
// split_positions judges it by its own rules.
bool is_ascii_split_mark(char32_t c) { return c == U'!' || c == U',' || c == U':' || c == U';' || c == U'?'; }
bool is_clause_mark(char32_t c) { return is_ascii_split_mark(c) || (is_full_width_split_mark(c)); }
bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The only scalar of `t`, or 0 when it holds none or several.
char32_t single_char(std::string_view t) {
  if (t.empty()) return 0;
  std::size_t pos = 0;
  const char32_t c = text::decode_scalar(t, pos);
  return pos == t.size() ? c : 0;
}

bool is_split_mark_word(std::string_view t) {
  const char32_t c = single_char(t);
  return c != 0 && (is_full_width_split_mark(c) || is_ascii_split_mark(c));
}

bool is_ascii_digits(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_single_capital_letter(std::string_view t) { return t.size() == 1 && t[0] >= 'A' && t[0] <= 'Z'; }

std::string_view trimmed(const WordTimestamp& w) { return text::trim(w.word); }

// Looks only at the characters next to the dot, so "v3", ".", "5a" counts as a decimal just as
// "3", ".", "14" does.
bool is_decimal_point_between(const std::vector<WordTimestamp>& words, std::size_t i) {
  if (i < 1 || i + 1 >= words.size()) return false;
  const std::string_view before = normalize::trim_end(words[i - 1].word);
  const std::string_view after = normalize::trim_start(words[i + 1].word);
  return !before.empty() && !after.empty() && before.back() >= '0' && before.back() <= '9' && after.front() >= '0' &&
         after.front() <= '9';
}

bool is_alphabetic(char32_t c) {
  return is_ascii_letter(c) || (c > 0x7F && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
}

// For spaced languages, puts back a space after an ASCII mark that a letter follows: "yes,no"
// becomes "yes, no", while "1,000" stays because a digit follows.
std::string build_piece_text(const std::vector<WordTimestamp>& words, bool spaced) {
  std::string joined = normalize::join_remote_word_texts(words);
  if (!spaced) return joined;
  const std::u32string chars = normalize::to_u32(joined);
  std::u32string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    out += chars[i];
    if (is_ascii_split_mark(chars[i]) && i + 1 < chars.size() && is_alphabetic(chars[i + 1])) out += U' ';
  }
  return normalize::to_utf8(out);
}

// At most one of japanese, korean and spaced is set. With none of them set, words are not broken
// up and only marks that arrive as separate words can cut. english is decided independently and
// controls just the comma merge.
struct Classes {
  bool japanese = false;
  bool korean = false;
  bool spaced = false;
  bool english = false;
};

// Splits the words of one segment per language class before the mark words are looked for.
std::vector<WordTimestamp> split_words_for(const Classes& c, const std::vector<WordTimestamp>& words) {
  if (!c.japanese && !c.korean && !c.spaced) return words;
  std::vector<WordTimestamp> out;
  out.reserve(words.size());
  for (const WordTimestamp& w : words) {
    auto pieces = c.japanese ? split_segment_at_clause_marks(w)
                  : c.korean ? split_segment_at_punctuation(w)
                             : split_segment_at_sentence_ends(w);
    for (auto& p : pieces) out.push_back(std::move(p));
  }
  return out;
}

// The full stop rule for languages that are not Korean; `i` is a "." word with a word after it.
bool full_stop_splits(const Classes& c, const std::vector<WordTimestamp>& words, std::size_t i) {
  const std::size_t n = words.size();
  // With no word before it, the dot stands in for itself; it is not a capital letter, so the test
  // for initials does not apply.
  const std::string_view prev = trimmed(words[i == 0 ? 0 : i - 1]);
  const WordTimestamp& next = words[i + 1];
  const std::string_view next_t = trimmed(next);
  // An initial keeps its dot: "J", ".", "Smith" is not cut.
  if (is_single_capital_letter(prev)) return false;
  // Where the language is not known to use spaces, a dot cuts only if something suggests a new
  // sentence: white space on either side of the gap or a capital letter next.
  const auto non_spaced_test = [&] {
    const std::string& dot = words[i].word;
    const bool dot_then_space = !dot.empty() && normalize::trim_end(dot).size() != dot.size();
    const bool space_then_next = !next.word.empty() && normalize::trim_start(next.word).size() != next.word.size();
    const bool capital_next = !next_t.empty() && next_t.front() >= 'A' && next_t.front() <= 'Z';
    return dot_then_space || space_then_next || capital_next;
  };
  if (is_single_capital_letter(next_t) && i + 2 < n && trimmed(words[i + 2]).size() == 1) {
    if (trimmed(words[i + 2]) == ".") return false;  // "Dr . J ."
    return c.spaced || non_spaced_test();
  }
  return c.spaced || non_spaced_test();
}

// Returns the indexes of the mark words to cut at. It also edits `words`, so it must run before
// any text is built from them.
std::vector<std::size_t> split_positions(const Classes& c, std::vector<WordTimestamp>& words) {
  std::vector<std::size_t> positions;
  const std::size_t n = words.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view t = trimmed(words[i]);
    if (is_split_mark_word(t)) {
      // Keeps times and grouped numbers whole: "12", ":", "30" is not cut. Here both neighbours
      // must consist of digits entirely.
      const bool between_digits =
          i >= 1 && i + 1 < n && is_ascii_digits(trimmed(words[i - 1])) && is_ascii_digits(trimmed(words[i + 1]));
      if (!between_digits) positions.push_back(i);
      continue;
    }
    if (t == ".") {
      if (is_decimal_point_between(words, i)) continue;
      // In Korean a dot cuts even as the last word and is then dropped from the text. In the other
      // languages a final dot has no word after it, does not cut and stays in the last piece.
      if (c.korean) {
        positions.push_back(i);
      } else if (i + 1 < n && full_stop_splits(c, words, i)) {
        positions.push_back(i);
      }
      continue;
    }
    // The Japanese comma never cuts; it becomes a space in the text rebuilt later.
    if (c.japanese && t == "、") words[i].word = " ";
  }
  return positions;  // ascending and without repeats: one pass, at most one entry per word
}

// Appends the pieces of one segment to `out`. Without words there is no time to cut at, so the
// segment passes through as it is.
void split_one_segment(const Classes& c, const Segment& segment, std::vector<Segment>& out) {
  if (!segment.words || segment.words->empty()) {
    out.push_back(segment);
    return;
  }
  std::vector<WordTimestamp> words = split_words_for(c, *segment.words);
  const std::vector<std::size_t> positions = split_positions(c, words);
  const std::size_t n = words.size();
  if (positions.empty()) {
    // Japanese and Korean text is rebuilt even without a cut, as the words may have been broken up
    // or a comma replaced. The other languages keep the original segment, including its original
    // words.
    if (c.japanese || c.korean) {
      Segment s = segment;
      s.text = normalize::join_remote_word_texts(words);
      s.words = std::move(words);
      out.push_back(std::move(s));
    } else {
      out.push_back(segment);
    }
    return;
  }
  // Builds a segment from the words in [from, to). The caller gives the end, because it may lie
  // beyond the last word of the piece.
  const auto piece = [&](std::size_t from, std::size_t to, double end) {
    Segment s;
    s.speaker_id = segment.speaker_id;
    s.words = std::vector<WordTimestamp>(words.begin() + static_cast<std::ptrdiff_t>(from),
                                         words.begin() + static_cast<std::ptrdiff_t>(to));
    s.text = build_piece_text(*s.words, c.spaced);
    s.start = words[from].start;
    s.end = end;
    out.push_back(std::move(s));
  };
  std::size_t start = 0;
  for (const std::size_t b : positions) {
    // The mark word is dropped and its time goes to the piece before it: with words starting at 0,
    // 1, 2 and 3 s and a mark at index 2, the first piece runs from 0 to 3. Adjacent marks would
    // give an empty piece, which the test skips, so a segment made only of cut marks yields
    // nothing.
    if (b > start) piece(start, b, b + 1 < n ? words[b + 1].start : words[b].end);
    start = b + 1;
  }
  if (start < n) piece(start, n, words[n - 1].end);
}

// Tokens of the English comma merge: a Latin word, a number, or any other visible character that
// is not ASCII punctuation.
std::size_t count_tokens(std::string_view t) {
  const std::u32string chars = normalize::to_u32(t);
  std::size_t count = 0;
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t ch = chars[i];
    if (is_ascii_letter(ch)) {
      ++i;
      while (i < chars.size() &&
             (normalize::is_ascii_alnum(chars[i]) || chars[i] == U'_' || chars[i] == U'-' || chars[i] == U'\'')) {
        ++i;
      }
      ++count;
    } else if (is_ascii_digit(ch)) {
      while (i < chars.size() && is_ascii_digit(chars[i])) ++i;
      ++count;
    } else {
      if (!text::is_white_space(ch) && !is_ascii_punctuation(ch) && ch >= 0x20 && ch != 0x7F) ++count;
      ++i;
    }
  }
  return count;
}

bool ends_with_comma(std::string_view t) {
  const std::string_view e = normalize::trim_end(t);
  return e.ends_with(",") || e.ends_with("，");
}

bool is_comma_word(std::string_view t) { return t == "," || t == "，"; }

// Joins two segments with exactly one ", " between them, whatever commas and spaces ended the
// first. The speaker comes from the first segment even if only the second names one.
Segment merge_after_comma(const Segment& current, const Segment& next) {
  Segment m;
  const std::string_view head =
      normalize::trim_end(normalize::strip_end_chars(normalize::trim_end(current.text), U",，"));
  m.text = std::string(head) + ", " + std::string(normalize::trim_start(next.text));
  m.speaker_id = current.speaker_id;
  m.start = current.start;
  m.end = next.end;
  // If either side lacks words, the result has none, because a partial list would not cover the
  // joined text.
  if (current.words && next.words) {
    std::vector<WordTimestamp> words = *current.words;
    // A list that does not end in a bare comma word gets one, filling the gap up to the next word.
    if (words.empty() || !is_comma_word(trimmed(words.back()))) {
      WordTimestamp comma;
      comma.word = ",";
      comma.start = words.empty() ? current.end : words.back().end;
      comma.end = comma.start;
      // With the last word ending at 2.0, a next start of 2.3 gives a comma from 2.0 to 2.3. A
      // next start of 1.8 gives one of zero length, so its end never falls before its start.
      if (!next.words->empty() && !std::isnan(next.words->front().start))
        comma.end = std::max(comma.start, next.words->front().start);
      words.push_back(std::move(comma));
    }
    words.insert(words.end(), next.words->begin(), next.words->end());
    m.words = std::move(words);
  }
  return m;
}

std::vector<Segment> merge_english_commas(std::vector<Segment> segments) {
  std::vector<Segment> out;
  for (std::size_t k = 0; k < segments.size();) {
    Segment current = std::move(segments[k++]);
    // The joined text is tested again each time, so "yes,", "ok," and "fine then" end up as one
    // segment. Joining stops above three tokens or when both sides name different speakers; a
    // missing speaker does not block it.
    while (k < segments.size() && ends_with_comma(current.text) && count_tokens(text::trim(current.text)) <= 3 &&
           !(current.speaker_id && segments[k].speaker_id && *current.speaker_id != *segments[k].speaker_id)) {
      current = merge_after_comma(current, segments[k++]);
    }
    out.push_back(std::move(current));
  }
  return out;
}

// The break rule of one per-word splitter: is the character at `i` of `t` a break?
using BreakRule = bool (*)(const std::u32string& t, std::size_t i);

// False at either end of the text, where one neighbour is missing.
bool digit_around(const std::u32string& t, std::size_t i) {
  return i > 0 && i + 1 < t.size() && is_ascii_digit(t[i - 1]) && is_ascii_digit(t[i + 1]);
}

// Makes each break character a piece of its own, so that split_positions can later recognize it:
// "Hi!Bob" gives "Hi", "!" and "Bob". Blank and punctuation-only words are returned uncut.
std::vector<WordTimestamp> split_word(const WordTimestamp& word, BreakRule is_break) {
  const std::string_view t = text::trim(word.word);
  if (t.empty() || normalize::is_remote_punctuation_only(t)) return {word};
  const std::u32string chars = normalize::to_u32(t);
  std::vector<std::string> pieces;
  std::u32string current;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!is_break(chars, i)) {
      current += chars[i];
      continue;
    }
    if (!current.empty()) pieces.push_back(normalize::to_utf8(current));
    current.clear();
    pieces.push_back(normalize::to_utf8(std::u32string(1, chars[i])));
  }
  if (!current.empty()) pieces.push_back(normalize::to_utf8(current));
  // Pieces come from the trimmed text, but when there is just one, the original word comes back
  // with its outer spaces. Those spaces matter to full_stop_splits.
  return share_time_by_characters(word, pieces);
}

// True for two or more single ASCII letters separated by dots, with or without a closing one:
// "U.S." and "e.g" qualify. "J." has one part and does not; an empty part, as in "U..S", also
// fails.
bool is_single_letter_abbreviation(std::string_view t) {
  std::string_view body = t.ends_with(".") ? t.substr(0, t.size() - 1) : t;
  std::size_t parts = 0;
  for (std::size_t from = 0;; ++parts) {
    const std::size_t dot = body.find('.', from);
    const std::string_view part =
        body.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (part.size() != 1 || !is_ascii_letter(static_cast<unsigned char>(part[0]))) return false;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return parts + 1 >= 2;
}

}  // namespace

bool is_korean_language(std::string_view language) {
  static constexpr std::array<std::string_view, 4> whole = {"korean", "한국어", "韩语", "韩文"};
  const std::string code = normalize_language_code(language);
  return primary_subtag(code) == "ko" || is_one_of(code, whole);
}

// A language outside these lists, such as "nl", is treated as not spaced, so its full stops need
// the extra hints in full_stop_splits.
bool is_spaced_language(std::string_view language) {
  static constexpr std::array<std::string_view, 7> subtags = {"en", "de", "it", "fr", "es", "pt", "ru"};
  static constexpr std::array<std::string_view, 7> whole = {"english", "german",     "french", "italian",
                                                            "spanish", "portuguese", "russian"};
  const std::string code = normalize_language_code(language);
  return is_one_of(primary_subtag(code), subtags) || is_one_of(code, whole);
}

// Divides the word's time by character count: from 0 to 1.2 s, the pieces "Hi", "!" and "Bob"
// weigh 2, 1 and 3 and get 0 to 0.4, 0.4 to 0.6 and 0.6 to 1.2. Each piece keeps the confidence of
// the whole word.
std::vector<WordTimestamp> share_time_by_characters(const WordTimestamp& word, const std::vector<std::string>& pieces) {
  if (pieces.size() <= 1) return {word};
  std::vector<double> weights;
  double total = 0;
  for (const std::string& p : pieces) {
    // Counting at least 1 per piece keeps the total above zero for the division below.
    weights.push_back(static_cast<double>(std::max<std::size_t>(text::count_scalars(p), 1)));
    total += weights.back();
  }
  const double span = word.end - word.start;
  const double duration = span > 0 ? span : 0.0;  // a NaN span shares nothing out
  std::vector<WordTimestamp> out;
  double before = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const double through = before + weights[k];
    WordTimestamp w;
    w.word = pieces[k];
    w.confidence = word.confidence;
    w.start = word.start + before * duration / total;
    // The last piece takes the word's own end, so rounding cannot shift it.
    w.end = k + 1 == pieces.size() ? word.end : word.start + through * duration / total;
    // A reversed or NaN end is raised to the start, giving a piece of zero length.
    if (std::isnan(w.end) || w.end < w.start) w.end = w.start;
    out.push_back(std::move(w));
    before = through;
  }
  return out;
}

// Used for Korean. "3.5" and "1,000" stay whole, while "12:30" becomes three words, between which
// split_positions then refuses to cut.
std::vector<WordTimestamp> split_segment_at_punctuation(const WordTimestamp& word) {
  return split_word(word, [](const std::u32string& t, std::size_t i) {
    const char32_t c = t[i];
    if ((c == U'.' || c == U',') && digit_around(t, i)) return false;
    return c == U'.' || is_clause_mark(c);
  });
}

// Used for Japanese. It has no exception for digits, so "1,000" is broken up here and only
// split_positions keeps it in one segment. An ASCII full stop is no break.
std::vector<WordTimestamp> split_segment_at_clause_marks(const WordTimestamp& word) {
  return split_word(word, [](const std::u32string& t, std::size_t i) { return is_clause_mark(t[i]); });
}

// Used for spaced languages. Commas and colons inside a word are left alone and cut only when they
// arrive as separate words. Abbreviations such as "U.S." are returned whole.
std::vector<WordTimestamp> split_segment_at_sentence_ends(const WordTimestamp& word) {
  const std::string_view t = text::trim(word.word);
  if (t.find_first_of("!.?") == std::string_view::npos || is_single_letter_abbreviation(t)) return {word};
  return split_word(word, [](const std::u32string& s, std::size_t i) {
    const char32_t c = s[i];
    if (c == U'.' && digit_around(s, i)) return false;
    return c == U'!' || c == U'.' || c == U'?';
  });
}

std::vector<Segment> strip_trailing_sentence_marks(std::vector<Segment> segments) {
  for (Segment& s : segments) {
    for (std::u32string_view mark :
         {std::u32string_view(U"。"), std::u32string_view(U"！"), std::u32string_view(U"？")}) {
      // Only one kind of mark is removed from the text, the one at its very end: in "好！。" the "！"
      // remains.
      if (normalize::last_char(s.text) != mark[0]) continue;
      s.text = std::string(normalize::strip_end_chars(s.text, mark));
      break;
    }
    if (!s.words || s.words->empty()) continue;
    const std::string_view last = trimmed(s.words->back());
    // Text and words are handled separately: a mark attached to its word, as in "好。", stays in the
    // word list even though the text loses it.
    if (last != "。" && last != "！" && last != "？") continue;
    const double removed_end = s.words->back().end;
    s.words->pop_back();
    // If the mark was the only word, the list is left empty and the segment keeps its times.
    if (s.words->empty()) continue;
    // The previous word and the segment both end where the removed mark ended, so the mark's time
    // is not lost.
    s.words->back().end = removed_end;
    s.end = removed_end;
  }
  return segments;
}

std::vector<Segment> split_segments_into_sentences(const std::vector<Segment>& segments, std::string_view language) {
  // Japanese is tested first, then Korean, then the spaced languages; each later test applies only
  // if the earlier ones failed.
  Classes c;
  c.japanese = asr::is_japanese_language(language);
  c.korean = !c.japanese && is_korean_language(language);
  c.spaced = !c.japanese && !c.korean && is_spaced_language(language);
  c.english = asr::is_english_language(language);
  std::vector<Segment> out;
  out.reserve(segments.size());
  for (const Segment& s : segments) split_one_segment(c, s, out);
  return c.english ? merge_english_commas(std::move(out)) : out;
}

// The order matters: line length is applied to finished sentences, and the shift comes last, so
// the earlier steps work on times relative to the transcribed range.
Result<Transcript> postprocess_remote_transcript(std::vector<Segment> segments,
                                                 const RemoteTranscriptionOptions& options,
                                                 const nlohmann::json* raw_settings) {
  segments = strip_trailing_sentence_marks(std::move(segments));
  segments = split_segments_into_sentences(segments, options.language);
  segments = normalize::split_segments_by_line_length(segments, options.max_line_length);
  auto formatted = normalize::format_transcribe_result(std::move(segments), options.language,
                                                       normalize::read_transcript_format_options(raw_settings));
  if (!formatted) return failure(std::move(formatted.error()));
  // With a start_time of 30, a segment at 1.5 s moves to 31.5 s. Without one, the times stay as
  // they are.
  const double offset = options.start_time.value_or(0.0);
  Transcript document;
  for (Segment& s : *formatted) {
    // Changes the segment's text only; the words keep their spelling here.
    s.text = normalize::normalize_chinese_text(s.text, options.language);
    s.start += offset;
    s.end += offset;
    if (s.words) {
      for (WordTimestamp& w : *s.words) {
        w.start += offset;
        w.end += offset;
      }
    }
    // Added after the shift, so these spans are in the same time base as the segments, one span
    // for each.
    document.vad_segments.push_back({s.start, s.end});
  }
  document.segments = std::move(*formatted);
  document.last_updated = time::rfc3339_utc(time::now());
  return document;
}

}  // namespace tamrix::remote
