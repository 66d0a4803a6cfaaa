/*
 * Removes fillers and tag questions from timed subtitles, first by whole segment, then word by
 * word. A segment goes when its text is a filler or a tag question, or when each of its words is a
 * filler. Otherwise its words are scanned, and its text is rebuilt from the remaining ones if
 * something was cut. Filler checks use one list shared by all languages plus one picked by
 * language code. Segments must be handled in input order, because the time of a dropped one can
 * only go to the last segment already kept.
 */
#include "normalize/interjections.hpp"

#include <algorithm>
#include <string>

#include "normalize/chars.hpp"
#include "normalize/line_split.hpp"

namespace tamrix::normalize {
namespace {

using transcript::Segment;
using transcript::WordTimestamp;

// Largest gap between a kept end and the start of a removed piece that still lets the kept one
// take over its time; a gap of exactly this size counts.
constexpr double HAND_OVER_GAP = 0.6;

constexpr std::string_view SHARED[] = {
    "啊",   "呀",     "哇",   "呢",   "吧",     "吗",     "哦",   "嗯",     "噢",     "呐",     "嗨",   "哎呀", "哎",
    "嘿",   "呃",     "嗯哼", "嗯嗯", "哈哈",   "嘿嘿",   "呵呵", "嘿嘿嘿", "哈哈哈", "呵呵呵", "咦",   "哦哦", "啊哈",
    "嗯哪", "哎呀呀", "哎哎", "哦豁", "嗯嗯嗯", "啊啊啊", "嗯呢", "昂",     "噢噢",   "啊啊",   "呀呀", "额"};

struct LanguageList {
  std::string_view code;
  std::vector<std::string_view> entries;
};

const std::vector<LanguageList>& language_lists() {
  static const std::vector<LanguageList> lists = [] {
    std::vector<std::string_view> english{"ah",     "aha", "aw", "eh",  "er",     "erm",  "hah", "haha", "hehe",
                                          "hmm",    "huh", "mm", "mmm", "mm-hmm", "mhm",  "oh",  "oops", "uh",
                                          "uh-huh", "uhm", "um", "umm", "wow",    "whoa", "woo", "yeah", "yep"};
    return std::vector<LanguageList>{
        {"zh", english},
        {"en", english},
        {"ja", {"あの", "えー", "ええ", "ええと", "えっと", "うーん", "うん", "まあ", "ああ", "おお", "んー"}},
        {"ko", {"어", "음", "음음", "으음", "아", "오", "흠"}},
        {"de", {"ah", "äh", "ähm", "eh", "hm", "hmm", "mhm", "oh", "uh", "uhm"}},
        {"fr", {"ah", "bah", "ben", "euh", "heu", "hm", "hmm", "hum", "oh"}},
        {"es", {"ah", "ajá", "eh", "em", "hm", "hmm", "mmm", "oh", "uh"}},
        {"pt", {"ah", "ãh", "eh", "éh", "em", "hm", "hmm", "hum", "oh", "uhm"}},
        {"it", {"ah", "boh", "eh", "em", "hm", "hmm", "mah", "oh", "uhm"}},
        {"ru", {"ах", "ох", "э", "эм", "ээ", "эээ", "мм", "ммм", "хм"}},
        {"ar", {"آه", "اه", "أمم", "امم", "أوه", "اوه", "همم"}},
        {"hi", {"आह", "अं", "उह", "उम", "उम्म", "ओह", "हम्म"}},
        {"th", {"อ่า", "อ้า", "อืม", "เอ่อ", "โอ้", "หืม"}},
        {"vi", {"à", "ờ", "ờm", "ơ", "ừ", "ừm"}},
        {"id", {"ah", "anu", "eh", "em", "hm", "hmm", "oh", "uh", "uhm"}},
    };
  }();
  return lists;
}

// Only the part before the first '_' or '-' counts, so "zh-CN" and " ZH_tw" both find "zh". A code
// that is not two bytes long, or has no list, gives nullptr, which callers treat as "SHARED only".
const std::vector<std::string_view>* language_list(std::string_view language) {
  std::string code = text::to_lower(trim(language));
  code = code.substr(0, code.find_first_of("_-"));
  if (code.size() != 2) return nullptr;
  for (const auto& l : language_lists())
    if (l.code == code) return &l.entries;
  return nullptr;
}

constexpr std::string_view TAG_QUESTIONS[] = {"对吧对吧", "是吧是吧", "可以吧", "不是吧", "是不是",
                                              "对不对",   "是吧",     "好吧",   "对吧",   "行吧"};

bool is_mark(char32_t c) {
  static constexpr std::u32string_view marks = U"!,.:;?！，：；？、。…।،؟";
  return marks.find(c) != std::u32string_view::npos;
}

bool is_listed(std::string_view t, const std::vector<std::string_view>* list) {
  for (auto e : SHARED)
    if (t == e) return true;
  if (list)
    for (auto e : *list)
      if (t == e) return true;
  return false;
}

// An entry alone, or an entry with marks only before it or only after it. No entry holds a mark, so
// the text is the entry once its leading (or trailing) run of marks is cut off: one pass over the
// text, then whole-text comparisons, instead of testing every entry against every word's ends.
bool matches_listed(std::string_view t, const std::vector<std::string_view>* list) {
  if (is_listed(t, list)) return true;
  // `first` becomes the byte offset of the first character that is no mark, `last` the offset just
  // past the final one. For "嗯，" they are 0 and 3 of 6 bytes, so the text is cut to "嗯" and found.
  // In a text of marks alone `first` stays at the end, and nothing matches.
  std::size_t first = t.size(), last = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t at = pos;
    if (is_mark(text::decode_scalar(t, pos))) continue;
    first = std::min(first, at);
    last = pos;
  }
  if (first == t.size()) return false;
  return (first > 0 && is_listed(t.substr(first), list)) || (last < t.size() && is_listed(t.substr(0, last), list));
}

// Gives the removed piece's end to the last kept word when the gap to it is small.
void hand_over(std::vector<WordTimestamp>& kept, double start, double end) {
  // An overlap gives a negative gap and passes too; the max keeps a kept end from moving
  // backwards. With no kept word yet, the time is handed to nobody.
  if (!kept.empty() && start - kept.back().end <= HAND_OVER_GAP) kept.back().end = std::max(kept.back().end, end);
}

// Lets the last kept segment absorb the time of a dropped one. Its last non-blank word is
// stretched as well, so that segment and word ends stay together. Drops chain: with a kept end of
// 2.0, a drop at 2.4–3.0 moves it to 3.0, and a following one at 3.5–4.0 is then near enough to
// move it to 4.0.
void drop_into(std::vector<Segment>& out, const Segment& dropped) {
  if (out.empty()) return;
  Segment& p = out.back();
  if (dropped.start - p.end > HAND_OVER_GAP) return;
  p.end = std::max(p.end, dropped.end);
  if (p.words)
    for (std::size_t k = p.words->size(); k-- > 0;)
      if (!is_blank((*p.words)[k].word)) {
        (*p.words)[k].end = std::max((*p.words)[k].end, dropped.end);
        break;
      }
}

}  // namespace

bool is_mark_only_text(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();)
    if (!is_mark(text::decode_scalar(text, pos))) return false;
  return true;
}

// The text is tried as written first; the lower-case copy is looked up only if lowering changed
// something, as in "Uh".
bool is_interjection_word(std::string_view input, std::string_view language) {
  std::string_view t = trim(input);
  if (t.empty()) return false;
  const auto* list = language_list(language);
  if (matches_listed(t, list)) return true;
  const std::string l = text::to_lower(t);
  return l != t && matches_listed(l, list);
}

bool is_tag_question_phrase(std::string_view input) {
  static constexpr std::u32string_view clause = U"!,.:;?！，：；？。";
  // The second trim is needed because cutting the marks can bare white space. Marks inside the
  // phrase stay, so "对吧，对吧" does not match.
  std::string_view t = trim(strip_end_chars(strip_start_chars(trim(input), clause), clause));
  for (auto p : TAG_QUESTIONS)
    if (t == p) return true;
  return false;
}

std::vector<Segment> remove_interjections(std::vector<Segment> segments, std::string_view language,
                                          std::vector<std::size_t>* kept_positions) {
  std::vector<Segment> out;
  if (kept_positions) kept_positions->clear();
  for (std::size_t position = 0; position < segments.size(); ++position) {
    Segment& seg = segments[position];
    bool has_words = seg.words && !seg.words->empty();
    bool drop = is_interjection_word(seg.text, language) || is_tag_question_phrase(seg.text) ||
                (has_words && std::all_of(seg.words->begin(), seg.words->end(), [&](const WordTimestamp& w) {
                   return is_interjection_word(w.word, language);
                 }));
    if (!drop && has_words) {
      const auto& words = *seg.words;
      std::vector<WordTimestamp> kept;
      bool removed = false;
      for (std::size_t i = 0; i < words.size();) {
        std::size_t remaining = words.size() - i;
        bool window = false;
        // A tag question may be split over several words, so runs of four, three and two are
        // joined and tested, longest first. That way "对", "吧", "对", "吧" goes as one phrase, and
        // its whole span is handed over at once.
        for (std::size_t w = std::min<std::size_t>(remaining, 4); remaining >= 2 && w >= 2; --w) {
          std::string joined;
          for (std::size_t k = i; k < i + w; ++k) joined += trim(words[k].word);
          if (is_tag_question_phrase(joined)) {
            hand_over(kept, words[i].start, words[i + w - 1].end);
            i += w;
            window = removed = true;
            break;
          }
        }
        if (window) continue;
        if (is_interjection_word(words[i].word, language)) {
          hand_over(kept, words[i].start, words[i].end);
          removed = true;
        } else {
          kept.push_back(words[i]);
        }
        ++i;
      }
      // The times follow the remaining words even if nothing was cut. When no word remains, the
      // segment keeps its original span, which drop_into then needs.
      if (!kept.empty()) {
        seg.start = kept.front().start;
        seg.end = kept.back().end;
      }
      // Rebuilt only after a removal, so an untouched segment keeps its text exactly as it came.
      if (removed) seg.text = join_remote_word_texts(kept);
      seg.words = std::move(kept);
    }
    if (!drop && !is_blank(seg.text)) {
      out.push_back(std::move(seg));
      if (kept_positions) kept_positions->push_back(position);
    } else {
      // Also reached by segments whose text is blank, whether from the start or after the word
      // pass.
      drop_into(out, seg);
    }
  }
  return out;
}

}  // namespace tamrix::normalize
