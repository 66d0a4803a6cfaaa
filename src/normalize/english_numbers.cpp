/*
 * Turns spelled-out English numbers into digits, in running text by patterns and in timed word
 * lists by walking the words. Both ways gather a whole number phrase, convert it through the same
 * cardinal reader and keep the words as they were if it cannot be read. A lone small number stays
 * a word unless a unit follows, so "one of them" is untouched while "three players" becomes "3
 * players". Arithmetic is checked, and an overflow counts as unreadable.
 */
#include "normalize/english_numbers.hpp"

#include <array>
#include <utility>

#include "normalize/chars.hpp"
#include "support/regex.hpp"

namespace tamrix::normalize {
namespace {

using transcript::WordTimestamp;

// "hundred" and the scale words are absent because they multiply what came before instead of
// adding to it.
constexpr std::array<std::pair<std::string_view, std::uint64_t>, 28> WORD_VALUES{{
    {"zero", 0},      {"one", 1},       {"two", 2},       {"three", 3},    {"four", 4},     {"five", 5},
    {"six", 6},       {"seven", 7},     {"eight", 8},     {"nine", 9},     {"ten", 10},     {"eleven", 11},
    {"twelve", 12},   {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17},
    {"eighteen", 18}, {"nineteen", 19}, {"twenty", 20},   {"thirty", 30},  {"forty", 40},   {"fifty", 50},
    {"sixty", 60},    {"seventy", 70},  {"eighty", 80},   {"ninety", 90},
}};

std::optional<std::uint64_t> scale_of(std::string_view w) {
  if (w == "thousand") return 1000;
  if (w == "million") return 1000000;
  if (w == "billion") return 1000000000;
  return std::nullopt;
}

// Both return true on success, the opposite of the builtins. On failure out holds a wrapped value,
// so callers return at once.
bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// The word without its leading and trailing characters that are not ASCII letters or digits, lower-cased.
std::string core(std::string_view w) {
  std::size_t b = 0, e = w.size();
  auto alnum = [](char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); };
  while (b < e && !alnum(w[b])) ++b;
  while (e > b && !alnum(w[e - 1])) --e;
  return text::ascii_lower(w.substr(b, e - b));
}

// Cuts at hyphens and white space; neighbouring separators give no empty piece. The pieces are
// views into phrase, which must outlive them.
std::vector<std::string_view> split_pieces(std::string_view phrase) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) out.push_back(phrase.substr(start, end - start));
  };
  while (pos < phrase.size()) {
    std::size_t here = pos;
    char32_t c = text::decode_scalar(phrase, pos);
    if (c == U'-' || text::is_white_space(c)) {
      flush(here);
      start = pos;
    }
  }
  flush(phrase.size());
  return out;
}

// Words that, right after a lone number word, make it worth turning into digits. They are compared
// with the output of core, so entries must be lower-case.
constexpr std::string_view UNIT_WORDS[] = {"x",       "k",       "bb",      "bet",     "bid",       "bit",    "sim",
                                           "cent",    "bits",    "byte",    "hour",    "hand",      "card",   "sims",
                                           "time",    "cents",   "blind",   "bytes",   "hours",     "hands",  "cards",
                                           "times",   "dollar",  "blinds",  "second",  "minute",    "player", "percent",
                                           "dollars", "seconds", "minutes", "players", "percentage"};

bool is_unit_word(std::string_view w) {
  for (auto u : UNIT_WORDS)
    if (u == w) return true;
  return false;
}

}  // namespace

std::optional<std::uint64_t> english_number_word_value(std::string_view word) {
  std::string w = text::ascii_lower(word);
  for (const auto& [name, value] : WORD_VALUES)
    if (name == w) return value;
  return std::nullopt;
}

// current is the group being built, total the sum of the groups closed by a scale word. For "two
// hundred and five thousand", current goes 2, 200, 205; then "thousand" adds 205000 to total and
// resets current. An empty list, or one holding nothing but "and", gives no value.
std::optional<std::uint64_t> parse_english_cardinal(const std::vector<std::string_view>& words) {
  if (words.empty()) return std::nullopt;
  std::uint64_t total = 0, current = 0;
  bool any = false;
  for (auto raw : words) {
    std::string w = text::ascii_lower(raw);
    if (w == "and") continue;
    any = true;
    if (w == "a") {
      if (current == 0) current = 1;
    } else if (w == "hundred") {
      // A bare "hundred" counts once, hence the minimum of 1; the scale words below do the same.
      if (!mul(std::max<std::uint64_t>(current, 1), 100, current)) return std::nullopt;
    } else if (auto scale = scale_of(w)) {
      std::uint64_t part;
      if (!mul(std::max<std::uint64_t>(current, 1), *scale, part) || !add(total, part, total)) return std::nullopt;
      current = 0;
    } else if (auto v = english_number_word_value(w)) {
      // A number word continues the group only where English says it so: after a scale (hundred …),
      // at the start, or a unit after a tens word (twenty five). "three four" is two numbers.
      std::uint64_t below_hundred = current % 100;
      // At 200 the remainder is 0, so "fifty" makes 250; from there "six" is accepted and gives
      // 256, but "sixty" is refused.
      bool continues = below_hundred == 0 || (*v < 10 && below_hundred >= 20 && below_hundred % 10 == 0);
      if (!continues || !add(current, *v, current)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  std::uint64_t value;
  if (!add(total, current, value)) return std::nullopt;
  return value;
}

// The first "point" splits the phrase: the left side is read as a cardinal, the right side word by
// word with its values strung together, so "three point one four" gives 3.14. If either side is
// empty there is no result.
std::optional<std::string> english_number_phrase_to_digits(std::string_view phrase) {
  auto pieces = split_pieces(phrase);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (text::ascii_lower(pieces[i]) != "point") continue;
    auto integer = parse_english_cardinal({pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i)});
    if (!integer || i + 1 >= pieces.size()) return std::nullopt;
    std::string out = std::to_string(*integer) + ".";
    for (std::size_t k = i + 1; k < pieces.size(); ++k) {
      auto v = english_number_word_value(pieces[k]);
      if (!v) return std::nullopt;
      out += std::to_string(*v);
    }
    return out;
  }
  auto v = parse_english_cardinal(pieces);
  if (!v) return std::nullopt;
  return std::to_string(*v);
}

// Strong means the wording alone is enough to convert: two words or more, a hyphen, "hundred", a
// scale word or "point". "twenty-five" is strong; "three" is weak and needs a unit after it.
bool is_strong_english_number_phrase(std::string_view phrase) {
  std::string p = text::ascii_lower(phrase);
  std::size_t tokens = 0;
  bool in_token = false;
  for (std::size_t pos = 0; pos < p.size();) {
    bool ws = text::is_white_space(text::decode_scalar(p, pos));
    if (!ws && !in_token) ++tokens;
    in_token = !ws;
  }
  if (tokens >= 2) return true;
  for (std::string_view key : {"-", "hundred", "thousand", "million", "billion", "point"})
    if (p.find(key) != std::string::npos) return true;
  return false;
}

bool is_english_number_word(std::string_view word) {
  std::string w = core(word);
  return english_number_word_value(w).has_value() || w == "hundred" || scale_of(w).has_value();
}

bool is_english_number_connector(std::string_view word) {
  std::string w = core(word);
  return w == "point" || w == "and";
}

// Phrases must become digits before the percent, k and x steps, whose patterns accept digits only:
// "twenty five percent" becomes "25 percent", then "25%".
std::string normalize_english_numbers(std::string_view text) {
  static const regex::Regex bet(R"((?i)\b(three|four|five|3|4|5)[\s-]+(?:bet|bid|bit)\b)");
  // "six" may stand before "sixteen" because a separator or word boundary must follow, which
  // rejects the shorter word inside the longer one.
  static const std::string W =
      "zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|"
      "seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|million|"
      "billion";
  static const regex::Regex phrase(
      R"((?i)\b(?:a[\s-]+hundred|(?:)" + W + R"())(?:[\s-]+(?:and[\s-]+)?(?:)" + W +
      R"())*(?:[\s-]+point(?:[\s-]+(?:zero|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety))*)?\b)");
  static const regex::Regex unit_after(
      R"((?i)\s*(?:%|percent(?:age)?\b|k\b|x\b|dollars?\b|cents?\b|big\s+blinds?\b|blinds?\b|bb\b|bets?\b|bits?\b|bytes?\b|seconds?\b|minutes?\b|hours?\b|players?\b|hands?\b|cards?\b|sims?\b|times?\b))");
  static const regex::Regex percent(R"((?i)\b(\d+(?:\.\d+)?)\s+(?:percent|percentage)\b)");
  static const regex::Regex kilo(R"((?i)\b(\d+(?:\.\d+)?)\s+k\b)");
  static const regex::Regex times(R"((?i)\b(\d+(?:\.\d+)?)\s+x\b)");
  static const regex::Regex glued(R"(%(?P<next>[A-Za-z]))");

  std::string out = bet.replace_all(text, [](const regex::Match& m) {
    std::string g = text::ascii_lower(m.str(1));
    char d = g == "three" || g == "3" ? '3' : g == "four" || g == "4" ? '4' : '5';
    return std::string(1, d) + "-bet";
  });
  // m.end() is an offset into this string, so the look for a following unit has to read the same
  // one.
  std::string subject = out;
  out = phrase.replace_all(subject, [&](const regex::Match& m) {
    std::string whole(m.str());
    // A phrase that is neither strong nor followed by a unit, or that cannot be read, goes back
    // unchanged. "one point" is strong but has nothing after the point, so it stays.
    if (is_strong_english_number_phrase(whole) || unit_after.match_at(subject, m.end()).has_value())
      if (auto digits = english_number_phrase_to_digits(whole)) return *digits;
    return whole;
  });
  out = percent.replace_all(out, "$1%");
  out = kilo.replace_all(out, "${1}K");
  out = times.replace_all(out, "${1}x");
  // Separates a percent sign from a letter right behind it: "25%of" becomes "25% of".
  return glued.replace_all(out, "% $next");
}

// Gathers number words into a phrase and emits one word with the first word's start and the end of
// the last word used, so "twenty", "five", "percent" become a single "25%". A word outside a
// phrase is normalised by itself.
std::vector<WordTimestamp> merge_english_number_words(const std::vector<WordTimestamp>& words) {
  std::vector<WordTimestamp> out;
  const std::size_t n = words.size();
  auto is_number_word = [&](std::size_t k) { return is_english_number_word(words[k].word); };
  auto is_connector = [&](std::size_t k) { return is_english_number_connector(words[k].word); };
  for (std::size_t i = 0; i < n;) {
    bool a_hundred = core(words[i].word) == "a" && i + 1 < n && core(words[i + 1].word) == "hundred";
    if (!is_number_word(i) && !a_hundred) {
      WordTimestamp w = words[i];
      w.word = normalize_english_numbers(w.word);
      out.push_back(std::move(w));
      ++i;
      continue;
    }
    // Connectors are taken in while looking ahead and given back at the end, so in "five and then"
    // the "and" stays a separate word.
    std::size_t last = a_hundred ? i + 1 : i;
    while (last + 1 < n && (is_number_word(last + 1) || is_connector(last + 1))) ++last;
    while (last > i && is_connector(last)) --last;

    std::size_t unit = last + 1;
    std::string unit_word = unit < n ? core(words[unit].word) : std::string();
    bool has_unit = unit < n && (is_unit_word(unit_word) ||
                                 (unit_word == "big" && unit + 1 < n &&
                                  (core(words[unit + 1].word) == "blind" || core(words[unit + 1].word) == "blinds")));
    std::string phrase;
    for (std::size_t k = i; k <= last; ++k) {
      if (!phrase.empty()) phrase += ' ';
      phrase += trim(words[k].word);
    }
    std::optional<std::string> digits;
    if (is_strong_english_number_phrase(phrase) || has_unit) digits = english_number_phrase_to_digits(phrase);
    // Weak or unreadable phrases, such as "three four", are copied out with their words and times
    // untouched.
    if (!digits) {
      for (std::size_t k = i; k <= last; ++k) out.push_back(words[k]);
      i = last + 1;
      continue;
    }
    std::string text = *digits;
    // consumed marks the last word folded into the result. A unit that is not attached stays
    // outside and is visited next: "three", "players" give "3", "players".
    std::size_t consumed = last;
    if (has_unit) {
      if (unit_word == "x") text += "x", consumed = unit;
      else if (unit_word == "k") text += "K", consumed = unit;
      else if (unit_word == "percent" || unit_word == "percentage") text += "%", consumed = unit;
      else if ((unit_word == "bet" || unit_word == "bid" || unit_word == "bit") && digits->size() == 1 &&
               (*digits)[0] >= '3' && (*digits)[0] <= '5')
        text += "-bet", consumed = unit;
    }
    out.push_back(WordTimestamp{text, words[i].start, words[consumed].end, std::nullopt});
    i = consumed + 1;
  }
  return out;
}

}  // namespace tamrix::normalize
