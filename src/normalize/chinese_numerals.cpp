/*
 * Turns spoken Chinese numbers into digits, for single numerals and for whole texts.
 * rewrite_chinese_numerals runs ordered passes over one string: wording that later passes must not
 * touch moves into Stores and leaves a token behind, the remaining numerals go through
 * convert_chinese_numeral_token, and after the spacing passes the last tokens are put back.
 * convert_percent_phrase resolves ratios first and then runs the same passes. Beneath them
 * parse_chinese_numeral computes the integer; when it returns nothing, its callers fall back to
 * reading digit by digit or to the text as it stands.
 */
#include "normalize/chinese_numerals.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "normalize/chars.hpp"
#include "support/regex.hpp"
#include "support/text.hpp"

namespace tamrix::normalize {
namespace {

// Unlike the pattern class CN_N, this set also holds 点, so a text whose only such character is 点
// still counts as having a numeral character.
constexpr std::u32string_view NUMERAL_CHARS = U"〇零一二三四五六七八九十百千万亿两点壹貳參肆伍陸柒捌玖拾佰仟萬億兆廿卅";

// The numeral class of the patterns, without and with 点.
#define CN_N "〇零一二两三四五六七八九十百千万亿兆廿卅壹貳參肆伍陸柒捌玖拾佰仟萬億"
// Short units stand before longer ones (G before GB). The patterns end in \b, which makes the
// match go on to GB when a B follows.
#define CN_UNITS "G|GB|GiB|M|MB|MiB|K|KB|KiB|T|TB|TiB|B|W|V|A|Hz|kHz|KHz|MHz|GHz|fps|FPS|px|PX"
#define CN_MEASURES \
  "个|位|名|条|张|张卡|卡|块|台|部|只|件|次|遍|段|句|行|列|篇|章|页|本|集|帧|秒|分钟|小时|天|周|月|年|字节|比特|瓦|度|米|克|斤|升"

// Group 1 is the denominator and group 2 the numerator, in spoken order: 三分之一 gives 三 and 一,
// written 1/3.
const regex::Regex& ratio_pattern() {
  static const regex::Regex re("((?:[" CN_N "点\\d]\\s*)+)\\s*分\\s*之\\s*((?:[" CN_N "点\\d]\\s*)+)");
  return re;
}
const regex::Regex& slash_ratio_pattern() {
  static const regex::Regex re(R"((\d+(?:\.\d+)?)\s*/\s*(十|百|千))");
  return re;
}
// Matches ASCII digits only, so it finds spoken negatives once the numerals are converted: 负十五 is
// 负15 by then and ends as -15.
const regex::Regex& negative_pattern() {
  static const regex::Regex re(R"(负\s*的?\s*(\d+(?:\.\d+)?(?:%|％)?))");
  return re;
}
const regex::Regex& unit_range_pattern() {
  static const regex::Regex re(R"(\b(\d+(?:\.\d+)?)\s*-\s*(\d+(?:\.\d+)?)\s*()" CN_UNITS R"()\b)");
  return re;
}

// An empty text passes, so the converters return it unchanged.
bool all_ascii_digits_or_dots(std::string_view s) {
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  return true;
}
bool all_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9')) return false;
  return true;
}
bool has_ascii_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the search would never end.
std::string replace_all_text(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Lets mixed forms be parsed as one numeral: 3百 becomes 三百, since parse_chinese_numeral accepts no
// ASCII digits.
void push_digits_as_chinese_numerals(std::string& out, std::string_view s) {
  static constexpr std::string_view names[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t c = text::decode_scalar(s, pos);
    if (is_ascii_digit(c)) out += names[c - U'0'];
    else out.append(s.substr(start, pos - start));
  }
}

void push_chinese_digits_as_ascii(std::string& out, std::string_view s, bool drop_white_space = false) {
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t c = text::decode_scalar(s, pos);
    if (drop_white_space && text::is_white_space(c)) continue;
    if (auto d = chinese_digit_value(c)) out += static_cast<char>('0' + *d);
    else out.append(s.substr(start, pos - start));
  }
}
void push_fraction_digits(std::string& out, std::string_view s) { push_chinese_digits_as_ascii(out, s, true); }

// Every character a digit (ASCII or a digit character), or nothing.
std::optional<std::string> digits_char_by_char(std::string_view s) {
  // Keeps leading zeros and has no size limit, as nothing is computed: 零零七 gives 007. 两 and units
  // such as 十 make it return nothing.
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t c = text::decode_scalar(s, pos);
    if (is_ascii_digit(c)) out += static_cast<char>(c);
    else if (auto d = chinese_digit_value(c)) out += static_cast<char>('0' + *d);
    else return std::nullopt;
  }
  return out;
}

// A decimal's fraction is said digit by digit; a unit in it (十二点三十) means it is no decimal.
bool is_fraction_digits(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t c = text::decode_scalar(s, pos);
    if (!is_ascii_digit(c) && !chinese_digit_value(c) && !text::is_white_space(c)) return false;
  }
  return true;
}

std::string fmt_group(double g, const char* unit) {
  // Whole values get no decimals and others get one: 3.0 with 万 is 3万, 3.5 is 3.5万. Callers pass
  // only values that one decimal shows exactly.
  const std::string written = text::format_fixed(g, g == std::floor(g) ? 0 : 1) + unit;
  return replace_all_text(written, std::string(".0") + unit, unit);
}

// Original or finished wording, one list per kind of token. An entry's position is the number in
// its token, so entries must stay in place until the tokens are put back.
struct Stores {
  std::vector<std::string> ratio, slash, approx, phrase;
};

// The underscores on both sides keep tokens apart: number 1 is not found inside number 10, and
// CN_RATIO_TOKEN is not found inside SLASH_CN_RATIO_TOKEN. The digits stand between underscores,
// so the measure and unit passes do not take them for a number.
std::string token_text(const char* kind, std::size_t index) {
  return std::string("__") + kind + "_" + std::to_string(index) + "__";
}

std::string push_approx_token(Stores& st, std::string text) {
  st.approx.push_back(std::move(text));
  return token_text("CN_APPROX_TOKEN", st.approx.size() - 1);
}

// chinese_digit_value leaves out 两, but the range patterns accept it, so it is added here.
int range_digit(char32_t c) {
  if (c == U'两') return 2;
  return chinese_digit_value(c).value_or(0);
}

// A spoken range stands on its own; digits inside a longer digit string (二零二五) are no range.
bool inside_digit_string(std::string_view subject, const regex::Match& m) {
  // `subject` must be the very string the match was found in, because m.begin() is an offset into
  // it. In 二零二五年 the pair 二五 follows 零 and is therefore no range; the whole run later becomes
  // 2025.
  char32_t before = last_char(subject.substr(0, m.begin()));
  return is_ascii_digit(before) || chinese_digit_value(before).has_value();
}

// The character at the start of a group; 0 when the group is empty.
char32_t group_char(const regex::Match& m, std::size_t g) { return first_char(m.str(g)); }

}  // namespace

bool is_chinese_numeral_char(char32_t c) { return NUMERAL_CHARS.find(c) != std::u32string_view::npos; }

bool has_chinese_numeral_char(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (is_chinese_numeral_char(text::decode_scalar(text, pos))) return true;
  return false;
}

// Knows the everyday and the formal digits, but not 两. Callers that want 两 read as 2 replace it
// with 二 or use range_digit.
std::optional<int> chinese_digit_value(char32_t c) {
  static constexpr std::u32string_view zero = U"〇零", d[] = {U"一壹", U"二貳", U"三參", U"四肆", U"五伍",
                                                              U"六陸", U"七柒", U"八捌", U"九玖"};
  if (zero.find(c) != std::u32string_view::npos) return 0;
  for (int i = 0; i < 9; ++i)
    if (d[i].find(c) != std::u32string_view::npos) return i + 1;
  return std::nullopt;
}

// Judges the character after a spoken range. In 二三十个 the 个 ends the number, so it may become
// 20～30个; another numeral character would mean that the number goes on.
bool is_numeral_boundary_char(char32_t c) {
  if (is_han_basic(c) && !is_chinese_numeral_char(c)) return true;
  return is_ascii_letter(c) || c == U'%' || c == U'％';
}

// Works in three levels: `number` holds the digits just read, `section` the sum below ten
// thousand, `total` what 万, 亿 and 兆 have scaled. 一万零一 puts 10000 in total, then ends with number
// 1, giving 10001. An empty text, 两 or an overflow gives nothing.
std::optional<std::int64_t> parse_chinese_numeral(std::string_view text) {
  std::int64_t total = 0, section = 0, number = 0, largest = 0;
  bool any = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = text::decode_scalar(text, pos);
    any = true;
    std::int64_t unit = 0;
    if (auto d = chinese_digit_value(c)) {
      // Digits in a row build a decimal number, so 一二万 is 12 times 10000. This is what makes 12万
      // work once its digits are turned into characters.
      if (__builtin_mul_overflow(number, 10, &number) || __builtin_add_overflow(number, *d, &number))
        return std::nullopt;
      continue;
    }
    switch (c) {
      case U'十':
      case U'拾': unit = 10; break;
      case U'百':
      case U'佰': unit = 100; break;
      case U'千':
      case U'仟': unit = 1000; break;
      // 廿 and 卅 carry their own digit, which replaces any digits pending: 廿三 is 2×10+3 = 23.
      case U'廿': number = 2, unit = 10; break;
      case U'卅': number = 3, unit = 10; break;
      case U'万':
      case U'萬': unit = 10000; break;
      case U'亿':
      case U'億': unit = 100000000; break;
      case U'兆': unit = 1000000000000; break;
      default: return std::nullopt;
    }
    if (unit < 10000) {
      std::int64_t part;
      // A unit without a digit counts once: 十五 is 1×10, then 5.
      if (__builtin_mul_overflow(number == 0 ? 1 : number, unit, &part) ||
          __builtin_add_overflow(section, part, &section))
        return std::nullopt;
      number = 0;
      continue;
    }
    // Digits after the last small unit belong to the section before it is scaled: 二十三万 is
    // (20+3)×10000.
    if (__builtin_add_overflow(section, number, &section)) return std::nullopt;
    if (unit >= largest) {
      // A larger unit scales everything before it: 三万亿 is 3×10^12, 万 alone is 10^4.
      if (section == 0 && total == 0) section = 1;
      if (__builtin_add_overflow(total, section, &total) || __builtin_mul_overflow(total, unit, &total))
        return std::nullopt;
      largest = unit;
    } else {
      // A smaller unit scales only its own section: 一亿三万 is 100000000 + 3×10000 = 100030000.
      if (section == 0) section = 1;
      std::int64_t part;
      if (__builtin_mul_overflow(section, unit, &part) || __builtin_add_overflow(total, part, &total))
        return std::nullopt;
    }
    section = number = 0;
  }
  if (!any) return std::nullopt;
  std::int64_t value;
  if (__builtin_add_overflow(total, section, &value) || __builtin_add_overflow(value, number, &value))
    return std::nullopt;
  return value;
}

// Writes plain digits without the short forms of convert_chinese_numeral_token: 三万 gives 30000
// here, 3万 there. A text that cannot be read comes back without its white space.
std::string chinese_numeral_to_digits(std::string_view input) {
  std::string t = remove_white_space(input);
  if (all_ascii_digits_or_dots(t)) return t;
  if (auto at = t.find("点"); at != std::string::npos) {
    // 点五 has no integer part and becomes 0.5. Otherwise the part before 点 is converted by this
    // same function, so 十二点五 gives 12 and then .5.
    std::string integer = at == 0 ? "0" : chinese_numeral_to_digits(t.substr(0, at));
    std::string out = integer + ".";
    push_fraction_digits(out, std::string_view(t).substr(at + std::string_view("点").size()));
    return out;
  }
  if (auto v = parse_chinese_numeral(replace_all_text(t, "两", "二"))) return std::to_string(*v);
  // Reached by mixes such as 2五, which the parser refuses because of the ASCII digit; the result
  // is 25.
  if (auto d = digits_char_by_char(t)) return *d;
  return t;
}

std::string chinese_denominator_to_digits(std::string_view input) {
  std::string t = remove_white_space(input);
  if (t == "十" || t == "拾") return "10";
  if (t == "百" || t == "佰") return "100";
  if (t == "千" || t == "仟") return "1000";
  return chinese_numeral_to_digits(t);
}

// The denominator must already be in digits, since it is compared as text: 25 over 100 is 25%, 5
// over 1000 is 5‰, and 1 over 3 stays 1/3.
std::string format_chinese_ratio(std::string_view numerator, std::string_view denominator) {
  if (denominator == "100") return std::string(numerator) + "%";
  if (denominator == "1000") return std::string(numerator) + "‰";
  return std::string(numerator) + "/" + std::string(denominator);
}

// Tries the readings in order: plain ASCII digits stay, mixed digits are unified, a run of digit
// characters is copied digit by digit, then a decimal, then a computed integer. Text that fits
// none comes back as `work`, in which ASCII digits may have become Chinese characters.
std::string convert_chinese_numeral_token(std::string_view text) {
  if (all_ascii_digits_or_dots(text)) return std::string(text);
  std::string work;
  if (has_chinese_numeral_char(text) && has_ascii_digit(text)) push_digits_as_chinese_numerals(work, text);
  else work = std::string(text);
  std::size_t point = work.find("点");
  // Must come before the parser, which would drop leading zeros: 零五 is 05 here, but 5 when
  // computed.
  if (point == std::string::npos && text::count_scalars(work) >= 2)
    if (auto d = digits_char_by_char(work)) return *d;
  if (point != std::string::npos) {
    std::string_view before = std::string_view(work).substr(0, point);
    std::string_view after = std::string_view(work).substr(point + std::string_view("点").size());
    // 十二点三十 is a clock time, not 12.3十: the decimal reading is left to the parts around 点.
    if (!is_fraction_digits(after)) return work;
    std::string integer;
    if (point == 0) integer = "0";
    else if (all_ascii_digits(before)) integer = std::string(before);
    else if (auto v = parse_chinese_numeral(replace_all_text(std::string(before), "两", "二")))
      integer = std::to_string(*v);
    else integer = std::string(before);
    std::string out = integer + ".";
    push_chinese_digits_as_ascii(out, after);
    return out;
  }
  if (auto v = parse_chinese_numeral(replace_all_text(work, "两", "二"))) {
    // The short forms 3万 and 1.5万 only where they are exact: 一万零一 is 10001, not 1万.
    if (*v < 10000) return std::to_string(*v);
    if (*v < 100000000) {
      // Multiples of 1000 fit one decimal of 万: 15000 is 1.5万, while 12345 stays 12345. For 亿 the
      // step is 10000000, so 150000000 is 1.5亿.
      if (*v % 1000 == 0) return fmt_group(static_cast<double>(*v) / 10000.0, "万");
      return std::to_string(*v);
    }
    if (*v % 10000000 == 0) return fmt_group(static_cast<double>(*v) / 100000000.0, "亿");
    return std::to_string(*v);
  }
  if (auto d = digits_char_by_char(work)) return *d;
  return work;
}

// The order of the passes is part of the result, since each one reads what the ones before it
// left. New passes must leave the tokens whole and run before the tokens they depend on are put
// back.
std::string rewrite_chinese_numerals(std::string_view input) {
  static const regex::Regex approx_pair(R"(两\s*两)");
  static const regex::Regex hundreds_range(
      R"(([一二两三四五六七八九])\s*百\s*([一二两三四五六七八九])\s*([一二两三四五六七八九])\s*十\s*(\S))");
  static const regex::Regex tens_range(R"(([一二两三四五六七八九])\s*([一二两三四五六七八九])\s*十\s*(\S))");
  static const regex::Regex neighbours(
      R"(((?:(?:[一二两三四五六七八九]\s*)?百\s*(?:(?:[一二两三四五六七八九]\s*)?十\s*)?|(?:[一二两三四五六七八九]\s*)?十\s*)?)([一二两三四五六七八九])\s*([一二两三四五六七八九])\s*(\S))");
  static const regex::Regex phrases(R"(一样|一\s*次\s*性|一\s*(?:两|二)\s*个|一\s*个)");
  static const regex::Regex cn_range("([" CN_N "点\\d]+)\\s*到\\s*([" CN_N "点\\d]+)\\s*(" CN_UNITS ")\\b");
  static const regex::Regex decimal("([" CN_N "\\d]+)\\s*点\\s*([" CN_N "\\d]+)");
  static const regex::Regex spaced_digits("([" CN_N "点]+)\\s+(\\d+(?:\\.\\d+)?(?:[A-Za-z%％]+)?)");
  static const regex::Regex lone_point("([" CN_N "\\d]+)?点([" CN_N "\\d]+)");
  static const regex::Regex numeral_run("(?:[" CN_N "\\d])*[" CN_N "](?:[" CN_N "\\d])*");
  // A minus after a word gets its space (增长-5 → 增长 -5); a range between two numbers (3-5GB) is no minus.
  static const regex::Regex minus_space(R"(([\p{Han}A-Za-z])\s*-(\d))");
  static const regex::Regex measure_space("(\\d+(?:\\.\\d+)?)(" CN_MEASURES ")");
  static const regex::Regex han_space("([\\p{Han}])\\s*(\\d+(?:\\.\\d+)?\\s+(?:" CN_MEASURES "))");

  // Without anything to convert the text returns unchanged and skips the spacing passes too: 买3个
  // stays as it is, but next to a spoken numeral it would become 买 3 个.
  if (input.find("分之") == std::string_view::npos && !has_chinese_numeral_char(input) &&
      !negative_pattern().is_match(input) && !unit_range_pattern().is_match(input))
    return std::string(input);

  Stores st;
  // Runs first so that the numerals inside 三分之一 are not converted one by one. The ratio itself is
  // not rewritten here; its exact wording returns at the end.
  std::string t = ratio_pattern().replace_all(input, [&](const regex::Match& m) {
    st.ratio.emplace_back(m.str());
    return token_text("CN_RATIO_TOKEN", st.ratio.size() - 1);
  });
  t = slash_ratio_pattern().replace_all(t, [&](const regex::Match& m) {
    st.slash.emplace_back(m.str());
    return token_text("SLASH_CN_RATIO_TOKEN", st.slash.size() - 1);
  });
  t = approx_pair.replace_all(t, [&](const regex::Match& m) { return push_approx_token(st, std::string(m.str())); });
  // The callbacks look at the text before a match, so they need the searched string unchanged
  // while t receives the result. It is refreshed before each pass that uses it.
  std::string subject = t;
  // Must run before tens_range, which would take 二三十个 out of 一百二三十个 and leave 一百 in front. Here
  // the digits 1, 2 and 3 give 120～130个.
  t = hundreds_range.replace_all(subject, [&](const regex::Match& m) {
    char32_t c = group_char(m, 4);
    if (!is_numeral_boundary_char(c) || inside_digit_string(subject, m)) return std::string(m.str());
    int a = range_digit(group_char(m, 1)), b = range_digit(group_char(m, 2)), d = range_digit(group_char(m, 3));
    return push_approx_token(
        st, std::to_string(a * 100 + b * 10) + "～" + std::to_string(a * 100 + d * 10) + std::string(m.str(4)));
  });
  subject = t;
  t = tens_range.replace_all(subject, [&](const regex::Match& m) {
    char32_t c = group_char(m, 3);
    if (!is_numeral_boundary_char(c) || inside_digit_string(subject, m)) return std::string(m.str());
    int a = range_digit(group_char(m, 1)), b = range_digit(group_char(m, 2));
    return push_approx_token(st, std::to_string(a * 10) + "～" + std::to_string(b * 10) + std::string(m.str(3)));
  });
  subject = t;
  // Two digits in a row mean "one or the other", with the tens or hundreds before them added to
  // both: 二十五六个 has prefix 20 and becomes 25、26个, and 五六个 becomes 5、6个.
  t = neighbours.replace_all(subject, [&](const regex::Match& m) {
    char32_t c = group_char(m, 4);
    if (!is_numeral_boundary_char(c) || inside_digit_string(subject, m)) return std::string(m.str());
    // 一两个 is the fixed phrase "one or two", which the phrase pass keeps.
    if (m.str(1).empty() && group_char(m, 2) == U'一' && c == U'个' &&
        (group_char(m, 3) == U'两' || group_char(m, 3) == U'二'))
      return std::string(m.str());
    std::uint64_t prefix = 0;
    std::string p = convert_chinese_numeral_token(remove_white_space(m.str(1)));
    std::string_view digits = p;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // An absent prefix is an empty text, which fails the digit test and leaves 0. The length limit
    // keeps stoull from throwing on a value out of range.
    if (all_ascii_digits(digits) && digits.size() <= 10) {
      prefix = std::stoull(std::string(digits));
      if (prefix > 0xFFFFFFFFull) prefix = 0;
    }
    int a = range_digit(group_char(m, 2)), b = range_digit(group_char(m, 3));
    return push_approx_token(st, std::to_string(prefix + static_cast<std::uint64_t>(a)) + "、" +
                                     std::to_string(prefix + static_cast<std::uint64_t>(b)) + std::string(m.str(4)));
  });
  // Hides these words from the numeral passes, so that 一样 and 一个 keep their 一.
  t = phrases.replace_all(t, [&](const regex::Match& m) {
    st.phrase.emplace_back(m.str());
    return token_text("CN_NUM_PHRASE_TOKEN", st.phrase.size() - 1);
  });
  // 三到五GB becomes 3-5GB. The unit is required, so 到 between numbers without one stays.
  t = cn_range.replace_all(t, [](const regex::Match& m) {
    return convert_chinese_numeral_token(remove_white_space(m.str(1))) + "-" +
           convert_chinese_numeral_token(remove_white_space(m.str(2))) + std::string(m.str(3));
  });
  t = unit_range_pattern().replace_all(t, "$1-$2$3");
  t = decimal.replace_all(t, [](const regex::Match& m) {
    // In 十二点三十 the part after 点 holds a unit, so the match stays; numeral_run later converts both
    // sides and gives 12点30.
    if (!is_fraction_digits(m.str(2))) return std::string(m.str());
    std::string out = convert_chinese_numeral_token(remove_white_space(m.str(1))) + ".";
    push_fraction_digits(out, m.str(2));
    return out;
  });
  // Joins a numeral with the digits after it, so the run pass reads them as one: 三百 5 becomes 三百5
  // and then 305.
  t = spaced_digits.replace_all(t, "$1$2");
  // Takes what the decimal pass could not, mainly 点 without an integer part: 点五 becomes 0.5.
  t = lone_point.replace_all(t, [](const regex::Match& m) {
    if (!m.matched(1) || m.str(1).empty()) return convert_chinese_numeral_token("点" + std::string(m.str(2)));
    if (has_chinese_numeral_char(m.str(1)) || has_chinese_numeral_char(m.str(2)))
      return convert_chinese_numeral_token(std::string(m.str(1)) + "点" + std::string(m.str(2)));
    return std::string(m.str());
  });
  {
    subject = t;
    // A run needs at least one Chinese numeral character, so plain ASCII numbers are not matched.
    // The callback then decides by the neighbours whether the run is a number or part of a word.
    t = numeral_run.replace_all(subject, [&](const regex::Match& m) {
      std::string_view tok = m.str();
      std::string_view head = std::string_view(subject).substr(0, m.begin());
      char32_t before = last_char(head);
      char32_t prev = last_char(trim_end(head));
      char32_t next = first_char(std::string_view(subject).substr(m.end()));
      auto keep = std::string(tok);
      if (is_ascii_digit(before)) return keep;
      // 几十 and 十几 are vague amounts and stay. `prev` ignores white space, so 几 also counts when a
      // space follows it.
      if (tok == "万一" || prev == U'几' || next == U'几') return keep;
      if (tok == "一" && next == U'个') return keep;
      if (text::count_scalars(tok) == 1) {
        char32_t c = first_char(tok);
        // Between two other Han characters 參 is taken as part of a word, as in 要參加, not as the
        // formal 3.
        if (c == U'參' && is_han_basic(prev) && !is_chinese_numeral_char(prev) && is_han_basic(next) &&
            !is_chinese_numeral_char(next))
          return keep;
        if (is_ascii_letter(prev)) return convert_chinese_numeral_token(tok);
        static constexpr std::u32string_view small_digits = U"一二三四五六七八九两";
        static constexpr std::u32string_view measures =
            U"件克分列升卡句只台名周块天字小帧年度张斤月本条次段比瓦秒章篇米行遍部集页";
        if (small_digits.find(c) != std::u32string_view::npos) {
          // A lone small digit is converted only before a measure or a letter: 三天 gets 3, while
          // 三明治 keeps its 三.
          bool unit = (next != 0 && measures.find(next) != std::u32string_view::npos) || is_ascii_letter(next);
          return unit ? convert_chinese_numeral_token(tok) : keep;
        }
        // 百 and 十 also begin ordinary words such as 百般 and 十足, so they stay before these
        // characters; elsewhere a lone 十 becomes 10.
        if (c == U'百' && std::u32string_view(U"分岁度折般").find(next) != std::u32string_view::npos && next != 0)
          return keep;
        if (c == U'十' && std::u32string_view(U"全分足载").find(next) != std::u32string_view::npos && next != 0)
          return keep;
      }
      return convert_chinese_numeral_token(tok);
    });
  }
  for (std::size_t i = 0; i < st.phrase.size(); ++i)
    t = replace_all_text(t, token_text("CN_NUM_PHRASE_TOKEN", i), st.phrase[i]);
  // Comes before minus_space, so that 增长负5 first becomes 增长-5 and then 增长 -5.
  t = negative_pattern().replace_all(t, "-$1");
  t = minus_space.replace_all(t, "$1 -$2");
  t = measure_space.replace_all(t, "$1 $2");
  // Relies on the space measure_space has just put in: 买3个 becomes 买3 个, and only then 买 3 个.
  t = han_space.replace_all(t, "$1 $2");
  // Put back after the spacing passes, which would otherwise split 20～30个 into 20～30 个.
  for (std::size_t i = 0; i < st.approx.size(); ++i)
    t = replace_all_text(t, token_text("CN_APPROX_TOKEN", i), st.approx[i]);
  for (std::size_t i = 0; i < st.slash.size(); ++i)
    t = replace_all_text(t, token_text("SLASH_CN_RATIO_TOKEN", i), st.slash[i]);
  for (std::size_t i = 0; i < st.ratio.size(); ++i)
    t = replace_all_text(t, token_text("CN_RATIO_TOKEN", i), st.ratio[i]);
  return t;
}

std::string convert_percent_phrase(std::string_view number) {
  std::string t = remove_white_space(number);
  t = ratio_pattern().replace_all(t, [](const regex::Match& m) {
    // The groups are swapped, because speech names the denominator first and the written ratio
    // names it last.
    return format_chinese_ratio(chinese_numeral_to_digits(m.str(2)), chinese_denominator_to_digits(m.str(1)));
  });
  t = slash_ratio_pattern().replace_all(
      t, [](const regex::Match& m) { return format_chinese_ratio(m.str(1), chinese_denominator_to_digits(m.str(2))); });
  static const regex::Regex repeated_percent("[%％]{2,}");
  t = repeated_percent.replace_all(t, "%");
  t = rewrite_chinese_numerals(t);
  // A lone digit after 百分之 is still a number (百分之五 is 5%), though it stays a character elsewhere.
  if (text::count_scalars(t) == 1 && (chinese_digit_value(first_char(t)) || t == "两" || t == "十"))
    t = chinese_numeral_to_digits(t);
  return t + "%";
}

}  // namespace tamrix::normalize
