/*
 * Formats transcript segments in a fixed order: times are mended, segments split at silences, the
 * text rules of the language applied, endings set, and finally gaps and overlaps between
 * neighbours settled. A segment travels together with the ending marks captured from it. Most text
 * steps take the bare segment list and put it back by index, so they must keep its number and
 * order; a step that may drop segments has to say which ones stayed. An error from the number
 * normalisation ends the run.
 */
#include "normalize/format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "normalize/chars.hpp"
#include "normalize/cjk_spacing.hpp"
#include "normalize/interjections.hpp"
#include "normalize/language_rules.hpp"
#include "normalize/line_split.hpp"
#include "normalize/numbers.hpp"
#include "support/text.hpp"

namespace tamrix::normalize {
namespace {

using transcript::Segment;
using transcript::WordTimestamp;

constexpr double BACKWARD_TOLERANCE = 0.5;
constexpr double LEAST_REPAIRED_SPAN = 0.02;
constexpr double SPLIT_GAP = 1.0;
constexpr double SHORT_WORD = 0.041;
constexpr double CLOSE_GAP = 0.6;
constexpr double FINAL_GAP = 0.15;
constexpr int MOST_FINAL_PASSES = 10;

struct Languages {
  bool chinese = false, japanese = false, english = false, german = false;
};

// The accepted names do not overlap, so at most one flag is set. "auto" takes the Chinese rules;
// an unknown language sets no flag.
Languages classify(std::string_view language) {
  std::string l = text::to_lower(trim(language));
  auto is = [&](std::initializer_list<std::string_view> exact, std::initializer_list<std::string_view> prefixes) {
    for (auto e : exact)
      if (l == e) return true;
    for (auto p : prefixes)
      if (l.starts_with(p)) return true;
    return false;
  };
  Languages c;
  c.chinese = is({"zh", "cn", "auto", "中文", "chinese"}, {"zh-", "cn-"});
  c.japanese = is({"ja", "japanese"}, {"ja-"});
  c.english = is({"en", "英文", "英语", "english"}, {"en-"});
  c.german = is({"de", "deutsch", "german", "德语", "德文"}, {"de-"});
  return c;
}

// A segment with the ending marks captured from it, which travel with it through the steps.
struct Item {
  Segment seg;
  std::string ending;
};

std::vector<Segment> segments_of(std::vector<Item>& items) {
  std::vector<Segment> out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(std::move(it.seg));
  return out;
}
// segs must hold at least as many segments as items, in the same order: a shorter list would be
// read past its end, a reordered one would pair segments with foreign endings.
void put_back(std::vector<Item>& items, std::vector<Segment> segs) {
  for (std::size_t i = 0; i < items.size(); ++i) items[i].seg = std::move(segs[i]);
}
template <class F>
void each_segment(std::vector<Item>& items, F f) {
  std::vector<Segment> segs = segments_of(items);
  put_back(items, f(std::move(segs)));
}
// Text and words get f separately, so a pattern that spans two words changes the text but not the
// word list.
template <class F>
void each_text(std::vector<Item>& items, F f) {
  for (auto& it : items) {
    it.seg.text = f(it.seg.text);
    if (it.seg.words)
      for (auto& w : *it.seg.words) w.word = f(w.word);
  }
}

bool finite(double v) { return std::isfinite(v); }

// Finds a group of segments that jump back behind the one before it and spreads them over the free
// time in proportion to their word counts. With a previous segment at 10 to 12, two strays of 1
// and 3 words and a good start at 20, the strays get 12 to 14 and 14 to 20. Their words are spaced
// evenly and lose their old times.
void repair_backward_times(std::vector<Item>& items) {
  const std::size_t n = items.size();
  for (std::size_t i = 1; i < n;) {
    const Segment& p = items[i - 1].seg;
    if (!finite(p.start) || !finite(items[i].seg.start) || items[i].seg.start + BACKWARD_TOLERANCE >= p.start) {
      ++i;
      continue;
    }
    double base = std::isnan(p.end) ? p.start : std::max(p.start, p.end);
    // The group ends before the first segment whose finite start is not behind p; unusable starts
    // in between are swept in. items[i] fails this test, so g ends above i and the outer loop
    // advances.
    std::size_t g = i;
    while (g < n && !(finite(items[g].seg.start) && items[g].seg.start + BACKWARD_TOLERANCE >= p.start)) ++g;
    double total = 0;
    for (std::size_t k = i; k < g; ++k) {
      double span = items[k].seg.end - items[k].seg.start;
      if (span > 0) total += span;
    }
    total = std::max(total, LEAST_REPAIRED_SPAN);
    // Without a later start beyond base, the group keeps the sum of its own positive spans, or
    // LEAST_REPAIRED_SPAN if that is larger.
    double target = g < n && items[g].seg.start > base ? items[g].seg.start : base + total;
    auto weight = [](const Segment& s) {
      return s.words && !s.words->empty() ? static_cast<double>(s.words->size()) : 1.0;
    };
    double all = 0;
    for (std::size_t k = i; k < g; ++k) all += weight(items[k].seg);
    const std::string line = "[format_transcribe_result] 修复段落顺序时间回退: index=" + std::to_string(i) + ".." +
                             std::to_string(g - 1) + ", " + text::format_fixed(items[i].seg.start, 3) + " -> " +
                             text::format_fixed(base, 3) + "\n";
    std::fputs(line.c_str(), stderr);
    double c = 0;
    for (std::size_t k = i; k < g; ++k) {
      Segment& s = items[k].seg;
      double w = weight(s);
      s.start = base + (target - base) * c / all;
      s.end = base + (target - base) * (c + w) / all;
      c += w;
      if (s.words && !s.words->empty()) {
        double kw = static_cast<double>(s.words->size());
        for (std::size_t m = 0; m < s.words->size(); ++m) {
          (*s.words)[m].start = s.start + (s.end - s.start) * static_cast<double>(m) / kw;
          (*s.words)[m].end = s.start + (s.end - s.start) * static_cast<double>(m + 1) / kw;
        }
      }
    }
    i = g;
  }
}

// Mends a segment whose end is finite but whose start is unusable. The start comes from the
// earliest word start in range, else from the previous segment's end, else from its own end; the
// last choice gives an empty span, which drop_empty_spans then removes.
void repair_starts(std::vector<Item>& items) {
  std::optional<double> previous_end;
  for (auto& it : items) {
    Segment& s = it.seg;
    if (finite(s.end) && (!finite(s.start) || s.start > s.end)) {
      std::optional<double> from_words;
      if (s.words)
        for (const auto& w : *s.words)
          if (finite(w.start) && w.start >= 0 && w.start < s.end && (!from_words || w.start < *from_words))
            from_words = w.start;
      if (from_words) s.start = *from_words;
      else if (previous_end && *previous_end >= 0) s.start = std::min(*previous_end, s.end);
      else s.start = s.end;
      if (s.words) {
        // cursor is the end of the previous word; starts before it are pulled up to it, and times
        // beyond the segment's end are pulled back.
        double cursor = s.start;
        for (auto& w : *s.words) {
          if (!finite(w.start) || w.start < cursor || w.start > w.end || w.start > s.end)
            w.start = std::min(cursor, s.end);
          if (!finite(w.end) || w.end < w.start) w.end = w.start;
          else w.end = std::min(w.end, s.end);
          cursor = std::max(w.start, w.end);
        }
      }
    }
    if (finite(s.start) && finite(s.end) && s.end > s.start) previous_end = s.end;
  }
}

void drop_empty_spans(std::vector<Item>& items) {
  // The negated test also catches NaN in either time, which a plain end <= start would let
  // through.
  std::erase_if(items, [](const Item& it) { return !(it.seg.end > it.seg.start); });
}

// Cuts where the pause between two words exceeds SPLIT_GAP. A piece takes text and times from its
// own words and speaker_id from the segment, so text that is not in the words is gone after a
// split.
void split_at_silences(std::vector<Item>& items) {
  std::vector<Item> out;
  for (auto& it : items) {
    const Segment& s = it.seg;
    if (!s.words || s.words->size() < 2) {
      out.push_back(std::move(it));
      continue;
    }
    const auto& words = *s.words;
    std::vector<std::size_t> cuts;
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
      double gap = words[k + 1].start - words[k].end;
      if (finite(gap) && gap > SPLIT_GAP) cuts.push_back(k + 1);
    }
    if (cuts.empty()) {
      out.push_back(std::move(it));
      continue;
    }
    cuts.push_back(words.size());
    std::size_t from = 0;
    for (std::size_t to : cuts) {
      Segment piece;
      piece.words = std::vector<WordTimestamp>(words.begin() + static_cast<std::ptrdiff_t>(from),
                                               words.begin() + static_cast<std::ptrdiff_t>(to));
      piece.text = join_remote_word_texts(*piece.words);
      piece.speaker_id = s.speaker_id;
      piece.start = piece.words->front().start;
      piece.end = piece.words->back().end;
      out.push_back(Item{std::move(piece), {}});
      from = to;
    }
  }
  items = std::move(out);
}

// With keep, old marks are stripped and the captured ending is put back, or a comma if there was
// none, so 你好 becomes 你好， for Chinese. Without keep, the marks go from the text and from the
// trailing words.
void apply_endings(std::vector<Item>& items, bool keep, bool cjk) {
  for (auto& it : items) {
    Segment& s = it.seg;
    if (keep) {
      if (is_blank(s.text)) continue;
      std::string ending = !it.ending.empty() ? it.ending : cjk ? "，" : ",";
      s.text = strip_ending_marks(s.text) + ending;
      if (s.words)
        for (std::size_t k = s.words->size(); k-- > 0;)
          if (!is_blank((*s.words)[k].word)) {
            (*s.words)[k].word = strip_ending_marks((*s.words)[k].word) + ending;
            break;
          }
      continue;
    }
    s.text = strip_ending_marks(s.text);
    if (!s.words) continue;
    auto& words = *s.words;
    // A last word made up of marks turns blank, so the walk goes on to the word before it and
    // stops at the first one with content left. The blank words are erased afterwards.
    for (std::size_t k = words.size(); k-- > 0;) {
      if (is_blank(words[k].word)) continue;
      words[k].word = strip_ending_marks(words[k].word);
      if (!is_blank(words[k].word)) break;
    }
    std::erase_if(words, [](const WordTimestamp& w) { return is_blank(w.word); });
  }
}

// Cuts a last word that is longer than the average of the words before it, and the segment's end
// with it. After words of 0.2, 0.3 and 0.4, a last one of 2.0 keeps 0.3.
void shorten_last_words(std::vector<Item>& items) {
  for (auto& it : items) {
    Segment& s = it.seg;
    if (!s.words || s.words->size() < 2) continue;
    auto& words = *s.words;
    const std::size_t k = words.size();
    std::size_t short_words = 0;
    for (std::size_t i = 0; i + 1 < k; ++i) {
      double d = words[i].end - words[i].start;
      short_words += d > 0 && d <= SHORT_WORD;
    }
    // Mostly tiny words with wide gaps give too small an average to judge the last word by, so
    // such a segment is left alone. With 5 words this takes 3 short ones among the first 4 and 2
    // wide gaps out of 3.
    if (k >= 4) {
      std::size_t wide = 0;
      for (std::size_t i = 0; i + 2 < k; ++i)
        wide += (words[i + 1].start - words[i].end) > (words[i].end - words[i].start);
      if (2 * short_words > k - 1 && 2 * wide >= k - 2) continue;
    }
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < k; ++i) {
      double d = words[i].end - words[i].start;
      if (finite(d) && d >= 0) sum += d, ++count;
    }
    if (count == 0) continue;
    double mean = sum / static_cast<double>(count);
    double last = words.back().end - words.back().start;
    if (finite(last) && last > mean) {
      words.back().end = words.back().start + mean;
      s.end = words.back().end;
    }
  }
}

void set_end(Segment& s, double end) {
  s.end = end;
  if (s.words && !s.words->empty()) s.words->back().end = end;
}

// A threshold of 0 closes nothing, since no gap is both above and below 0. The earlier segment's
// end moves; starts stay.
void close_gaps(std::vector<Item>& items, double threshold) {
  if (items.size() < 2) return;
  for (std::size_t k = 1; k < items.size(); ++k) {
    double gap = items[k].seg.start - items[k - 1].seg.end;
    if (gap > 0 && gap < threshold) set_end(items[k - 1].seg, items[k].seg.start);
  }
}

// Needs the items sorted by start. Overlaps are cut back to the next start and gaps under
// FINAL_GAP closed, until a pass changes nothing. Of two segments with the same start the first
// ends up empty, and the caller drops it afterwards.
void final_passes(std::vector<Item>& items) {
  for (int pass = 0; pass < MOST_FINAL_PASSES; ++pass) {
    bool changed = false;
    for (std::size_t k = 0; k + 1 < items.size(); ++k) {
      Segment& a = items[k].seg;
      const Segment& b = items[k + 1].seg;
      if (a.end > b.start) {
        a.end = std::max(a.start, b.start);
        if (a.words)
          for (auto& w : *a.words) {
            w.start = std::min(w.start, a.end);
            w.end = std::min(w.end, a.end);
          }
        changed = true;
      } else if (double gap = b.start - a.end; gap > 0 && gap < FINAL_GAP) {
        set_end(a, b.start);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

// The order carries weight. Spaces between Han go before the unit step, whose spoken pattern
// allows none, so 五 米 can become 5m. Latin spacing comes after that step, because it sees 5m as a
// unit token and adds no space beside it.
void chinese_rules(std::vector<Item>& items, const TranscriptFormatOptions& o) {
  each_segment(items, [](std::vector<Segment> s) { return join_spaced_letters_and_digits(std::move(s)); });
  for (auto& it : items) {
    Segment& s = it.seg;
    // If a word is nothing but white space, that word is kept, so the text keeps its spaces
    // between Han as well and the two stay in step.
    bool blank_word = s.words && std::any_of(s.words->begin(), s.words->end(), [](const WordTimestamp& w) {
                        return !w.word.empty() && is_blank(w.word);
                      });
    if (!blank_word) s.text = remove_spaces_between_han(s.text);
    if (s.words)
      for (auto& w : *s.words)
        if (w.word.empty() || !is_blank(w.word)) w.word = remove_spaces_between_han(w.word);
  }
  each_text(items, [](const std::string& t) { return convert_unit_numerals(t); });
  for (auto& it : items) {
    it.seg.text = convert_chinese_percent(it.seg.text);
    if (it.seg.words) it.seg.words = merge_percent_words(*it.seg.words);
  }
  if (o.add_space_between_english_and_cjk)
    each_segment(items, [](std::vector<Segment> s) { return space_cjk_boundaries_in_segments(std::move(s)); });
  else each_segment(items, [](std::vector<Segment> s) { return remove_latin_cjk_spaces_in_segments(std::move(s)); });
  each_text(items, [](const std::string& t) { return clean_clause_marks(t); });
  for (auto& it : items) {
    it.seg.text = join_number_units(it.seg.text);
    if (it.seg.words) it.seg.words = merge_unit_words(*it.seg.words);
  }
}

}  // namespace

Result<std::vector<Segment>> format_transcribe_result(std::vector<Segment> segments, std::string_view language,
                                                      const TranscriptFormatOptions& o) {
  std::vector<Item> items;
  items.reserve(segments.size());
  for (auto& s : segments) items.push_back(Item{std::move(s), {}});

  // Times are mended before the split, which measures pauses between words, and the split comes
  // before the endings are captured, so a new piece gets the ending of its own text.
  repair_backward_times(items);
  repair_starts(items);
  drop_empty_spans(items);
  split_at_silences(items);
  if (o.keep_sentence_ending_punctuation)
    for (auto& it : items) {
      // The marks are saved before the text rules can alter them; apply_endings puts them back.
      std::string_view t = trim_end(it.seg.text);
      std::string_view rest = strip_end_chars(t, ENDING_MARKS);
      it.ending = std::string(t.substr(rest.size()));
    }
  Languages lang = classify(language);

  auto numbers = normalize_segment_numbers(segments_of(items), language);
  if (!numbers) return failure(numbers.error());
  put_back(items, std::move(*numbers));

  if (lang.chinese) chinese_rules(items, o);
  if (o.remove_interjections) {
    std::vector<std::size_t> kept;
    // Segments can disappear here, so kept lists the indices of the survivors, and these pair each
    // one with its own ending again.
    auto remaining = remove_interjections(segments_of(items), language, &kept);
    std::vector<Item> next;
    next.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) next.push_back(Item{std::move(remaining[i]), items[kept[i]].ending});
    items = std::move(next);
  }
  if (lang.english) {
    each_segment(items, [](std::vector<Segment> s) { return join_spaced_letters_and_digits(std::move(s)); });
    each_segment(items, [](std::vector<Segment> s) { return tidy_english_segments(std::move(s)); });
  }
  if (lang.german) each_segment(items, [](std::vector<Segment> s) { return apply_german_rules(std::move(s)); });
  if (lang.japanese) {
    each_segment(items, [](std::vector<Segment> s) { return trim_japanese_trailing_commas(std::move(s)); });
    each_segment(items, [](std::vector<Segment> s) { return join_spaced_letters_and_digits(std::move(s)); });
    if (o.add_space_between_english_and_cjk)
      each_segment(items, [](std::vector<Segment> s) { return space_cjk_boundaries_in_segments(std::move(s)); });
    else each_segment(items, [](std::vector<Segment> s) { return remove_latin_cjk_spaces_in_segments(std::move(s)); });
  }
  // Has to follow the spacing rules, which treat digits like letters: 第3章 is opened to 第 3 章 there
  // and closed again here, while spaces beside Latin letters stay.
  if ((lang.chinese || lang.japanese) && !o.add_space_between_cjk_and_numbers)
    each_text(items, [](const std::string& t) { return remove_cjk_digit_spaces(t); });

  apply_endings(items, o.keep_sentence_ending_punctuation, lang.chinese || lang.japanese);
  if (!o.auto_plying_up_subtitle) shorten_last_words(items);
  close_gaps(items, o.auto_plying_up_subtitle ? CLOSE_GAP : 0.0);
  // Segments with equal starts keep their order; final_passes compares neighbours and relies on
  // this sort.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.seg.start < b.seg.start; });
  final_passes(items);
  drop_empty_spans(items);
  return segments_of(items);
}

}  // namespace tamrix::normalize
