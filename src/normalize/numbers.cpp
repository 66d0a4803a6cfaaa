/*
 * Rewrites spoken numbers as digits in a segment's text and, separately, in its word list, along a
 * path chosen by language. Chinese text is walked around spans that must stay as spoken, and
 * Japanese text goes to the grammar engine whole; for both, neighbouring numeral words are joined
 * into runs before conversion. English uses rules without the engine. The grammar folder is held
 * once per process behind a mutex, set at start-up or by the first call that needs it. Each
 * segment is converted on a copy, so a failure leaves it as it was.
 */
#include "normalize/numbers.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "normalize/chars.hpp"
#include "normalize/english_numbers.hpp"
#include "normalize/itn/engine.hpp"
#include "settings/model_paths.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace tamrix::normalize {
namespace {

// Here 十分 means "very", so its 十 is not a ten and must not reach the grammar as a number.
constexpr std::string_view PROTECTED_SHIFEN[] = {"十分重要", "十分关键", "十分明显", "十分常见", "十分必要",
                                                 "十分有效", "十分容易", "十分困难", "十分复杂", "十分清楚",
                                                 "十分准确", "十分稳定", "十分严重", "十分特别"};

// Matches 几 with the numerals before it and the magnitudes after it, white space allowed between
// them: 几十, 十几万, and also 几 alone. The static is built once, on first use.
const regex::Regex& approx_count() {
  static const regex::Regex re(
      R"((?:[〇零一二两兩三四五六七八九十百千万萬亿億兆廿卅壹貳參肆伍陸柒捌玖拾佰仟]\s*)*几(?:\s*[十百千万萬亿億兆]+)*)");
  return re;
}

// The lock guards dir, which threads may read and set at the same time.
struct FstDirCell {
  std::mutex lock;
  std::optional<std::filesystem::path> dir;
};
FstDirCell& fst_dir_cell() {
  static FstDirCell cell;
  return cell;
}
void set_fst_dir(const std::filesystem::path& dir) {
  auto& cell = fst_dir_cell();
  std::lock_guard guard(cell.lock);
  // The first folder wins; a later call with another folder changes nothing.
  if (!cell.dir) cell.dir = dir;
}

void stderr_line(const std::string& line) {
  std::string l = line + "\n";
  // Text and newline go out in one write, so lines from parallel calls are not split between the
  // two.
  std::fwrite(l.data(), 1, l.size(), stderr);
}

enum class LanguageClass { Chinese, English, Japanese, Other };

// Compares the whole tag after trimming and ASCII lower-casing, without prefix matching: " ZH-CN "
// is Chinese, but a tag outside the lists, such as "zh-hk", is Other and its numbers stay as they
// are.
LanguageClass classify_language(std::string_view language) {
  std::string l = text::ascii_lower(trim(language));
  for (std::string_view v : {"zh", "zh-cn", "zh-tw", "中文", "国语", "chinese", "普通话"})
    if (l == v) return LanguageClass::Chinese;
  for (std::string_view v : {"en", "en-us", "en-gb", "英文", "英语", "english"})
    if (l == v) return LanguageClass::English;
  for (std::string_view v : {"ja", "jp", "ja-jp", "日文", "日语", "japanese"})
    if (l == v) return LanguageClass::Japanese;
  return LanguageClass::Other;
}

// Tries the environment variable first, then a build-time folder if one is defined, then places
// around the executable. A candidate counts only with its full set of grammar files, so an
// incomplete folder falls through to the next.
std::optional<std::filesystem::path> find_fst_dir() {
  std::vector<std::filesystem::path> candidates;
  if (const char* env = std::getenv(std::string(WETEXT_FSTS_DIR_ENV).c_str())) candidates.emplace_back(env);
#ifdef TAMRIX_DEV_FSTS_DIR
  candidates.emplace_back(TAMRIX_DEV_FSTS_DIR);
#endif
  if (auto exe = settings::executable_path(); exe && exe->has_parent_path()) {
    auto dir = exe->parent_path();
    candidates.push_back(dir / "resources" / "fsts");
    candidates.push_back(dir / "fsts");
    if (dir.has_parent_path() && dir.parent_path() != dir) {
      // Suits a macOS bundle, where the executable's folder and Resources are siblings.
      candidates.push_back(dir.parent_path() / "Resources" / "fsts");
      candidates.push_back(dir.parent_path() / "Resources" / "resources" / "fsts");
    }
  }
  for (const auto& c : candidates)
    if (check_wetext_fst_set(c)) return c;
  return std::nullopt;
}

// The engine's answer for a text; an empty or blank text is its own answer.
Result<std::string> itn_text(itn::Engine& engine, std::string_view text, itn::GrammarLanguage lang) {
  if (is_blank(text)) return std::string(text);
  std::string out, error;
  if (!engine.normalize(std::string(text), lang, out, error)) return failure("WeText 数字标准化失败: " + error);
  return out;
}

// The engine gets only the trimmed core, and the outer white space is put back around its answer.
// This matters to the protected walk, whose pieces may begin or end with the space that separates
// them from a kept phrase.
Result<std::string> itn_text_keep_spacing(itn::Engine& engine, std::string_view text, itn::GrammarLanguage lang) {
  std::string_view core = trim(text);
  if (core.empty()) return std::string(text);
  // Valid because trim returns a view into the same buffer, so the pointer difference is the
  // number of leading bytes.
  std::size_t lead = static_cast<std::size_t>(core.data() - text.data());
  auto converted = itn_text(engine, core, lang);
  if (!converted) return converted;
  return std::string(text.substr(0, lead)) + *converted + std::string(text.substr(lead + core.size()));
}

struct Span {
  std::size_t begin, end;
};

// Returns the leftmost protected span at or after pos, in byte offsets of the whole text, or
// nothing when the rest holds none.
std::optional<Span> next_protected(std::string_view text, std::size_t pos) {
  std::optional<Span> best;
  for (auto phrase : PROTECTED_SHIFEN) {
    std::size_t at = text.find(phrase, pos);
    if (at != std::string_view::npos && (!best || at < best->begin)) best = Span{at, at + phrase.size()};
  }
  if (auto m = approx_count().find(text, pos); m && (!best || m->begin() < best->begin))
    best = Span{m->begin(), m->end()};
  return best;
}

// Converts the text between protected spans and copies the spans as they stand. In "三十人十分重要" the
// engine sees only "三十人", and "十分重要" is appended untouched. Pieces are converted apart, so no
// number is read across a span. A failure in one piece fails the whole text.
Result<std::string> chinese_protected_walk(itn::Engine& engine, std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto span = next_protected(text, pos);
    std::size_t stop = span ? span->begin : text.size();
    auto piece = itn_text_keep_spacing(engine, text.substr(pos, stop - pos), itn::GrammarLanguage::Chinese);
    if (!piece) return piece;
    out += *piece;
    if (!span) break;
    out.append(text.substr(span->begin, span->end - span->begin));
    // Moves on in every round, since a phrase is not empty and an approximate count holds at least
    // 几.
    pos = span->end;
  }
  return out;
}

// Word-list counterpart of the protected spans: tells whether word i begins or lies inside one. Up
// to eight words are joined because the recogniser may split a phrase, as in "十" "分" "重要".
bool keep_chinese_word(const std::vector<WordTimestamp>& words, std::size_t i) {
  std::string joined;
  for (std::size_t k = i; k < words.size() && k < i + 8; ++k) joined += trim(words[k].word);
  for (auto phrase : PROTECTED_SHIFEN)
    if (std::string_view(joined).starts_with(phrase)) return true;
  if (approx_count().match_at(joined, 0)) return true;
  if (i > 0) {
    std::string prev(trim(words[i - 1].word));
    std::string both = prev + joined;
    // Catches an approximate count that began in the word before: for "几" "十", the word "十" alone
    // does not match, but "几十" crosses the border between the two and keeps it. A match that ends
    // with the previous word does not count.
    if (auto m = approx_count().find(both); m && m->begin() < prev.size() && m->end() > prev.size()) return true;
  }
  return false;
}

// Groups numeral words into runs and converts each run as one text, because a number split over
// words cannot be read word by word. Words outside a run are copied.
Result<std::vector<WordTimestamp>> convert_word_runs(itn::Engine& engine, const std::vector<WordTimestamp>& words,
                                                     itn::GrammarLanguage lang) {
  std::vector<WordTimestamp> out;
  const std::size_t n = words.size();
  for (std::size_t i = 0; i < n;) {
    if (!contains_chinese_numeral(words[i].word) ||
        (lang == itn::GrammarLanguage::Chinese && keep_chinese_word(words, i))) {
      out.push_back(words[i++]);
      continue;
    }
    std::size_t last = i;
    for (;;) {
      std::size_t k = last + 1;
      if (k >= n) break;
      if (contains_chinese_numeral(words[k].word)) {
        last = k;
        continue;
      }
      // Connectors join a run only if a numeral follows them. "三" "点" "五" is one run, while in "三"
      // "点" "钟" the run ends at "三" and "点" is copied as a plain word.
      if (!is_numeral_connector_word(words[k].word)) break;
      while (k < n && is_numeral_connector_word(words[k].word)) ++k;
      if (k < n && contains_chinese_numeral(words[k].word)) {
        last = k;
        continue;
      }
      break;
    }
    std::string run;
    for (std::size_t k = i; k <= last; ++k) run += trim(words[k].word);
    auto converted = itn_text(engine, run, lang);
    if (!converted) return failure(converted.error());
    // An unchanged run keeps its separate words with their own times and confidence. A changed one
    // becomes a single word from the first start to the last end, without confidence, as its parts
    // can no longer be told apart.
    if (*converted == run) {
      for (std::size_t k = i; k <= last; ++k) out.push_back(words[k]);
    } else {
      out.push_back(WordTimestamp{*converted, words[i].start, words[last].end, std::nullopt});
    }
    i = last + 1;
  }
  return out;
}

// The segment with its numbers rewritten, or the engine's failure.
Result<Segment> normalize_segment(itn::Engine& engine, Segment seg, LanguageClass lang) {
  if (lang == LanguageClass::English) {
    seg.text = normalize_english_numbers(seg.text);
    // Number words are merged first, so that the decimal pass can also join digits that this step
    // has just produced.
    if (seg.words) seg.words = merge_split_decimal_words(merge_english_number_words(*seg.words));
    return seg;
  }
  auto grammar = lang == LanguageClass::Chinese ? itn::GrammarLanguage::Chinese : itn::GrammarLanguage::Japanese;
  auto text =
      lang == LanguageClass::Chinese ? chinese_protected_walk(engine, seg.text) : itn_text(engine, seg.text, grammar);
  if (!text) return failure(text.error());
  // The words are converted on their own and not taken from the new text. If they fail, the
  // converted text is dropped too, which keeps text and words in step.
  if (seg.words) {
    auto words = convert_word_runs(engine, *seg.words, grammar);
    if (!words) return failure(words.error());
    seg.words = merge_split_decimal_words(std::move(*words));
  }
  seg.text = std::move(*text);
  return seg;
}

// Shortens log text to 80 characters, cutting at a character border so that no UTF-8 sequence is
// split.
std::string cut80(const std::string& s) {
  auto at = text::scalar_offset_to_byte(s, 80);
  if (!at || *at >= s.size()) return s;
  return s.substr(0, *at) + "…";
}

bool ends_with_digit(std::string_view s) { return !s.empty() && is_ascii_digit(static_cast<unsigned char>(s.back())); }
bool starts_with_digit(std::string_view s) {
  return !s.empty() && is_ascii_digit(static_cast<unsigned char>(s.front()));
}

// Joins b onto a without the white space between them. The end is not allowed to fall before the
// start, and b's confidence is used only when a has none.
WordTimestamp merge_words(const WordTimestamp& a, const WordTimestamp& b) {
  WordTimestamp w;
  w.word = std::string(trim_end(a.word)) + std::string(trim_start(b.word));
  w.start = a.start;
  w.end = std::max(a.start, b.end);
  w.confidence = a.confidence ? a.confidence : b.confidence;
  return w;
}

}  // namespace

Status check_wetext_fst_set(const std::filesystem::path& folder) {
  for (const char* lang : {"zh", "en", "ja"})
    for (const char* file : {"tagger.fst", "verbalizer.fst"}) {
      auto path = folder / lang / "itn" / file;
      // The error_code form makes an unreadable path count as missing instead of throwing.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(path, ec)) return failure("缺少 WeText FST 文件: " + path.string());
    }
  return {};
}

Status init_wetext_resources(const settings::AppPaths& app) {
  auto folder = settings::resolve_bundled_resource(app, "fsts");
  if (!folder) return failure("找不到 WeText FST 资源目录 resources/fsts");
  // The check comes before the folder is stored: the cell keeps its first value, so an incomplete
  // folder stored here could not be replaced later.
  if (auto st = check_wetext_fst_set(*folder); !st) return st;
  stderr_line("[WeText] FST 资源初始化完成: " + folder->string());
  set_fst_dir(*folder);
  return {};
}

// Returns a copy made under the lock, so the caller can use it after the lock is released.
std::optional<std::filesystem::path> wetext_fst_dir() {
  auto& cell = fst_dir_cell();
  std::lock_guard guard(cell.lock);
  return cell.dir;
}

// 几 and 点 are not in the set: a word "几" passes through unconverted, and "点" can only link
// numerals as a connector.
bool contains_chinese_numeral(std::string_view text) {
  static constexpr std::u32string_view set = U"〇零一二三四五六七八九十百千万萬亿億兆两兩负負";
  for (std::size_t pos = 0; pos < text.size();)
    if (set.find(text::decode_scalar(text, pos)) != std::u32string_view::npos) return true;
  return false;
}

// Each character must be a connector, so "分之" passes and "点钟" does not. A blank word gives false
// and therefore ends a run.
bool is_numeral_connector_word(std::string_view text) {
  static constexpr std::u32string_view set = U"之乘分到点點的至";
  std::string_view t = trim(text);
  if (t.empty()) return false;
  for (std::size_t pos = 0; pos < t.size();)
    if (set.find(text::decode_scalar(t, pos)) == std::u32string_view::npos) return false;
  return true;
}

// Compares each word with the last one written to out, not with its input neighbour, so merges
// chain: "1" "." "2" "." "3" becomes "1.2" and then "1.2.3".
std::vector<WordTimestamp> merge_split_decimal_words(std::vector<WordTimestamp> words) {
  std::vector<WordTimestamp> out;
  out.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const WordTimestamp& cur = words[i];
    // A view into out.back().word, which a merge replaces; it must not be read after out.back() is
    // assigned.
    std::string_view last = out.empty() ? std::string_view{} : trim_end(out.back().word);
    std::string_view cur_l = trim_start(cur.word);
    // A lone dot needs a digit on both sides, otherwise it is a full stop and stays a word. The
    // digit word after it is used up here, hence the extra step of i.
    if (trim(cur.word) == "." && !out.empty() && ends_with_digit(last) && i + 1 < words.size() &&
        starts_with_digit(trim_start(words[i + 1].word))) {
      out.back() = merge_words(merge_words(out.back(), cur), words[i + 1]);
      stderr_line("[WeText] 合并独立小数点词: '" + out.back().word + "'");
      ++i;
      continue;
    }
    bool dot_then_digit = last.size() >= 2 && last.back() == '.' && ends_with_digit(last.substr(0, last.size() - 1)) &&
                          starts_with_digit(cur_l);
    bool digit_then_dot = ends_with_digit(last) && cur_l.size() >= 2 && cur_l[0] == '.' &&
                          is_ascii_digit(static_cast<unsigned char>(cur_l[1]));
    if (!out.empty() && (dot_then_digit || digit_then_dot)) {
      out.back() = merge_words(out.back(), cur);
      stderr_line("[WeText] 合并拆开的数字版本词: '" + out.back().word + "'");
      continue;
    }
    out.push_back(cur);
  }
  return out;
}

Result<std::vector<Segment>> normalize_segment_numbers(std::vector<Segment> segments, std::string_view language) {
  LanguageClass lang = classify_language(language);
  // Returns before the folder is looked for, so an unsupported language works without grammar
  // files. English does need the folder, though its rules do not use the engine.
  if (lang == LanguageClass::Other) {
    stderr_line("[WeText] 跳过数字标准化: 不支持的语言 " + std::string(language));
    return segments;
  }
  std::optional<std::filesystem::path> dir = wetext_fst_dir();
  if (!dir) {
    dir = find_fst_dir();
    if (!dir) return failure("找不到完整的 WeText FST 资源目录 resources/fsts");
    set_fst_dir(*dir);
    // Read again because another thread may have stored its folder first; that one is then used
    // here as well.
    dir = wetext_fst_dir();
  }
  auto started = std::chrono::steady_clock::now();
  // Kept only to count and log the changes at the end.
  std::vector<Segment> original = segments;
  stderr_line("[WeText] 开始数字标准化: language=" + std::string(language) +
              ", segments=" + std::to_string(segments.size()) + ", fsts=" + dir->string());
  itn::Engine engine(dir->string());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Works on a copy of the segment, so segments[i] is still complete if this fails.
    auto done = normalize_segment(engine, segments[i], lang);
    if (!done) {
      // One unreadable segment must not cost the whole transcription: it keeps its own text.
      stderr_line("[WeText] segment #" + std::to_string(i) + " 保留原文: " + done.error());
      continue;
    }
    segments[i] = std::move(*done);
  }
  std::size_t changed_segments = 0, changed_words = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& before = original[i];
    const Segment& after = segments[i];
    if (before.text != after.text) {
      ++changed_segments;
      stderr_line("[WeText] segment #" + std::to_string(i) + " 已转换: \"" + cut80(before.text) + "\" -> \"" +
                  cut80(after.text) + "\"");
    }
    std::size_t a = before.words ? before.words->size() : 0, b = after.words ? after.words->size() : 0;
    for (std::size_t k = 0; k < std::min(a, b); ++k)
      if ((*before.words)[k].word != (*after.words)[k].word) ++changed_words;
    // Words are compared by position, so a merge also counts the words shifted after it: "三" "点"
    // "五" "米" turned into "3.5" "米" gives two differing places plus two missing words, 4 in all.
    changed_words += a > b ? a - b : b - a;
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  stderr_line("[WeText] 数字标准化完成: changed_segments=" + std::to_string(changed_segments) +
              ", changed_words=" + std::to_string(changed_words) + ", elapsed=" + text::format_fixed(elapsed, 2) + "s");
  return segments;
}

}  // namespace tamrix::normalize
