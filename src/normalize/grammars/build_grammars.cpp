// Grammar builder: writes the number-normalisation grammars (a tagger and a verbalizer per language)
// as OpenFst files. Run at build time:  tamrix_build_grammars <fsts folder>
//
// The tagger reads text and writes tokens (see itn/labels.hpp): spans it reads as numbers become
// cardinal, decimal, fraction, percent, ordinal, date, time and measure tokens holding the written
// form; every other character becomes a char token. Among the ways to read a text the cheapest wins:
// a number token costs 1, a character 100, so the reading with the fewest pieces that covers the
// most characters with numbers is chosen.
//
// A lone digit character (一, 三, 十 …) is kept as it is, because on its own it is far more often part
// of a word (一个, 十足) than a number; it is written as a digit only where something around it makes
// the number certain: a decimal point, a fraction, an ordinal, a date, a clock time, a unit of measure.
// English text never reaches the engine; its grammar copies every character through.
//
// Compiled as C++17 together with OpenFst's headers; nothing else includes them.
#include <fst/fstlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "normalize/itn/labels.hpp"

namespace {

using fst::StdArc;
using Fst = fst::StdVectorFst;
using Weight = fst::TropicalWeight;
using Label = StdArc::Label;

std::u32string u(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    int n;
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if ((b >> 5) == 0x6) {
      c = b & 0x1F;
      n = 2;
    } else if ((b >> 4) == 0xE) {
      c = b & 0x0F;
      n = 3;
    } else {
      c = b & 0x07;
      n = 4;
    }
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

Fst pair_fst(const std::u32string& in, const std::u32string& out) {
  Fst f;
  auto s = f.AddState();
  f.SetStart(s);
  std::size_t n = std::max(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto t = f.AddState();
    Label il = i < in.size() ? static_cast<Label>(in[i]) : 0;
    Label ol = i < out.size() ? static_cast<Label>(out[i]) : 0;
    f.AddArc(s, StdArc(il, ol, Weight::One(), t));
    s = t;
  }
  f.SetFinal(s, Weight::One());
  return f;
}
Fst cross(const std::string& in, const std::string& out) { return pair_fst(u(in), u(out)); }
Fst accept(const std::string& s) { return cross(s, s); }
Fst del(const std::string& s) { return cross(s, ""); }
Fst ins(const std::string& s) { return cross("", s); }

Fst cat(Fst a, const Fst& b) {
  fst::Concat(&a, b);
  return a;
}
template <class... More>
Fst cat(Fst a, const Fst& b, const More&... more) {
  return cat(cat(std::move(a), b), more...);
}
Fst alt(std::vector<Fst> parts) {
  Fst out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) fst::Union(&out, parts[i]);
  return out;
}
Fst star(Fst a) {
  fst::Closure(&a, fst::CLOSURE_STAR);
  return a;
}
Fst plus(Fst a) {
  fst::Closure(&a, fst::CLOSURE_PLUS);
  return a;
}
Fst weighted(Fst a, float w) {
  for (fst::StateIterator<Fst> it(a); !it.Done(); it.Next()) {
    auto s = it.Value();
    if (a.Final(s) != Weight::Zero()) a.SetFinal(s, fst::Times(a.Final(s), Weight(w)));
  }
  return a;
}
// Any one of the characters, copied.
Fst any_of(const std::u32string& chars) {
  Fst f;
  auto s = f.AddState(), t = f.AddState();
  f.SetStart(s);
  f.SetFinal(t, Weight::One());
  for (char32_t c : chars) f.AddArc(s, StdArc(static_cast<Label>(c), static_cast<Label>(c), Weight::One(), t));
  return f;
}

// One reading of a number: pairs of (read character, written character), 0 standing for nothing.
// Writing each digit on the arc of the character that says it keeps the tables small once minimised.
using Aligned = std::vector<std::pair<char32_t, char32_t>>;
using Readings = std::vector<Aligned>;

// A minimal transducer of the readings.
Fst table(const Readings& readings) {
  Fst f;
  auto root = f.AddState();
  f.SetStart(root);
  std::map<std::pair<int, std::pair<Label, Label>>, int> next;
  for (const auto& r : readings) {
    int s = root;
    for (auto [i, o] : r) {
      auto key = std::make_pair(s, std::make_pair(static_cast<Label>(i), static_cast<Label>(o)));
      auto it = next.find(key);
      if (it == next.end()) {
        int t = f.AddState();
        f.AddArc(s, StdArc(key.second.first, key.second.second, Weight::One(), t));
        it = next.emplace(key, t).first;
      }
      s = it->second;
    }
    f.SetFinal(s, Weight::One());
  }
  fst::EncodeMapper<StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&f, &encoder);
  fst::Minimize(&f);
  fst::Decode(&f, encoder);
  return f;
}

Aligned word(const std::string& in, const std::string& out) {
  std::u32string a = u(in), b = u(out);
  Aligned r;
  for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k)
    r.emplace_back(k < a.size() ? a[k] : 0, k < b.size() ? b[k] : 0);
  return r;
}

// ---- readings of 1 … 9999 ------------------------------------------------------------------------
const char32_t DIGIT_CHARS[] = U"零一二三四五六七八九";
const char32_t UNIT_CHARS[] = {U'千', U'百', U'十', 0};
char32_t digit_out(int d) { return static_cast<char32_t>(U'0' + d); }

// Chinese: 一千零五 (1005), 一千五百 (1500), 十五 beside 一十五, 两千 and 两百, and the spoken short
// forms 一千五 (1500) and 三百五 (350). `padded` writes all four digits, as after 万 (零五 → 0005).
Readings zh_readings(int v, bool padded) {
  int d[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
  int first = 0;
  while (d[first] == 0) ++first;
  Aligned lead;
  if (padded)
    for (int p = 0; p < first; ++p) lead.emplace_back(p == first - 1 ? U'零' : 0, U'0');
  auto body = [&](bool keep_zero_mark) {
    Aligned r;
    for (int p = first; p < 4; ++p) {
      if (d[p] != 0) {
        r.emplace_back(DIGIT_CHARS[d[p]], digit_out(d[p]));
        if (UNIT_CHARS[p]) r.emplace_back(UNIT_CHARS[p], 0);
        continue;
      }
      bool later = false;
      for (int q = p + 1; q < 4; ++q) later = later || d[q] != 0;
      r.emplace_back(keep_zero_mark && later && d[p - 1] != 0 ? U'零' : 0, U'0');
    }
    return r;
  };
  Readings out;
  auto add = [&](Aligned r) {
    Aligned full = lead;
    full.insert(full.end(), r.begin(), r.end());
    out.push_back(full);
    // 两 for a leading 2 before 千 or 百.
    if (!r.empty() && r[0].first == U'二' && first < 2) {
      full[lead.size()].first = U'两';
      out.push_back(full);
    }
  };
  Aligned standard = body(true);
  add(standard);
  if (first == 2 && d[2] == 1) {
    Aligned r = standard;
    r[0].first = 0;  // 十五: the 一 is not said
    add(r);
  }
  if (first == 0 && d[1] != 0 && d[2] == 0 && d[3] == 0)
    add({{DIGIT_CHARS[d[0]], digit_out(d[0])}, {U'千', 0}, {DIGIT_CHARS[d[1]], digit_out(d[1])}, {0, U'0'}, {0, U'0'}});
  if (first == 1 && d[2] != 0 && d[3] == 0)
    add({{DIGIT_CHARS[d[1]], digit_out(d[1])}, {U'百', 0}, {DIGIT_CHARS[d[2]], digit_out(d[2])}, {0, U'0'}});
  return out;
}

// Japanese: no 零, and 一 is not said before 十, 百 and (mostly) 千: 千五 (1005), 二千二十五 (2025).
Readings ja_readings(int v, bool padded) {
  int d[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
  int first = 0;
  while (d[first] == 0) ++first;
  Aligned r;
  if (padded)
    for (int p = 0; p < first; ++p) r.emplace_back(0, U'0');
  for (int p = first; p < 4; ++p) {
    if (d[p] == 0) {
      r.emplace_back(0, U'0');
      continue;
    }
    r.emplace_back(d[p] == 1 && UNIT_CHARS[p] ? 0 : DIGIT_CHARS[d[p]], digit_out(d[p]));
    if (UNIT_CHARS[p]) r.emplace_back(UNIT_CHARS[p], 0);
  }
  Readings out{r};
  if (d[0] == 1) {
    Aligned with_one = r;
    for (auto& pr : with_one)
      if (pr.second == U'1' && pr.first == 0) {
        pr.first = U'一';
        break;
      }
    out.push_back(with_one);
  }
  return out;
}

struct Language {
  bool chinese;
  Readings (*readings)(int, bool);
  std::vector<std::string> wan, yi;  // the characters of 10^4 and 10^8
  std::string zeros;                 // characters read as 0 in digit strings
};

Readings numbers(const Language& lang, int lo, int hi, bool padded = false, std::size_t min_chars = 1) {
  Readings out;
  for (int v = lo; v <= hi; ++v)
    for (auto& r : lang.readings(v, padded)) {
      std::size_t said = 0;
      for (auto [i, o] : r) said += i != 0;
      if (said >= min_chars) out.push_back(std::move(r));
    }
  return out;
}

Fst any_text(const std::vector<std::string>& texts) {
  std::vector<Fst> parts;
  for (const auto& t : texts) parts.push_back(del(t));
  return alt(parts);
}
Fst keep_text(const std::vector<std::string>& texts, const std::string& written) {
  std::vector<Fst> parts;
  for (const auto& t : texts) parts.push_back(cross(t, written));
  return alt(parts);
}

// Digit characters read one by one: 二零二五 → 2025.
Fst digit_chars(const Language& lang) {
  Readings e;
  for (int d = 1; d <= 9; ++d) e.push_back({{DIGIT_CHARS[d], digit_out(d)}});
  for (char32_t z : u(lang.zeros)) e.push_back({{z, U'0'}});
  return table(e);
}

struct Cardinals {
  Fst any;         // every cardinal, lone digits included
  Fst standalone;  // what may stand alone as a number
};

Cardinals cardinals(const Language& lang) {
  Fst small = table(numbers(lang, 1, 9999));
  Fst small_multi = table(numbers(lang, 1, 9999, false, 2));
  Readings groups = numbers(lang, 1, 9999, true);
  Readings trailing;  // 三万五: the digit counts thousands
  for (int d = 1; d <= 9; ++d) trailing.push_back({{DIGIT_CHARS[d], digit_out(d)}, {0, U'0'}, {0, U'0'}, {0, U'0'}});
  if (lang.chinese) trailing.push_back({{U'两', U'2'}, {0, U'0'}, {0, U'0'}, {0, U'0'}});
  Fst group = table(groups);
  if (lang.chinese) small = alt({small, cross("两", "2")});  // 两万, 两亿
  Fst wan = any_text(lang.wan), yi = any_text(lang.yi);
  // 三万五千 → 35000; 三万五 → 35000; 三万 → 3万 (round amounts keep their unit, as they are written).
  Fst wan_full = cat(small, wan, alt({group, table(trailing)}));
  Fst wan_round = cat(small, keep_text(lang.wan, "万"));
  Fst below_yi = alt({cat(group, wan, alt({group, ins("0000")})), cat(ins("0000"), group)});
  Fst yi_full = cat(small, yi, below_yi);
  Fst yi_round = cat(small, keep_text(lang.yi, "亿"));
  Fst big = alt({wan_full, wan_round, yi_full, yi_round});
  Cardinals c;
  c.any = alt({small, big});
  c.standalone = alt({small_multi, big});
  return c;
}

// `prefix` written before what `body` writes, but only once the body has read its first character.
// A tagger whose tokens begin by writing their name would make the engine follow every token's name
// at every position of every text; read first, the engine follows only the tokens that can start
// with the character at hand.
Fst delayed(const std::string& prefix, Fst body) {
  fst::RmEpsilon(&body);
  Fst f = body;
  const auto start = f.AddState();
  const std::u32string p = u(prefix);
  auto chain = [&](Label first_in, std::vector<Label> outs, Weight w, int to, Weight final_weight) {
    int from = start;
    for (std::size_t k = 0; k < outs.size(); ++k) {
      bool last = k + 1 == outs.size();
      int next = last && to >= 0 ? to : f.AddState();
      f.AddArc(from, StdArc(k == 0 ? first_in : 0, outs[k], k == 0 ? w : Weight::One(), next));
      from = next;
    }
    if (to < 0) f.SetFinal(from, final_weight);
  };
  std::function<void(int, std::vector<Label>, Weight, int)> walk = [&](int q, std::vector<Label> outs, Weight w,
                                                                       int depth) {
    if (depth > 8) {
      std::fprintf(stderr, "a token body writes too long before it reads\n");
      std::exit(1);
    }
    if (body.Final(q) != Weight::Zero()) {
      std::vector<Label> all(p.begin(), p.end());
      all.insert(all.end(), outs.begin(), outs.end());
      chain(0, all, w, -1, body.Final(q));
    }
    for (fst::ArcIterator<Fst> it(body, q); !it.Done(); it.Next()) {
      const StdArc& a = it.Value();
      std::vector<Label> more = outs;
      if (a.olabel != 0) more.push_back(a.olabel);
      if (a.ilabel == 0) {
        walk(a.nextstate, more, fst::Times(w, a.weight), depth + 1);
        continue;
      }
      std::vector<Label> all(p.begin(), p.end());
      all.insert(all.end(), more.begin(), more.end());
      chain(a.ilabel, all, fst::Times(w, a.weight), a.nextstate, Weight::One());
    }
  };
  walk(body.Start(), {}, Weight::One(), 0);
  f.SetStart(start);
  fst::Connect(&f);
  return f;
}

Fst token(const std::string& name, Fst body, float weight = 1.0f) {
  return weighted(cat(delayed(name + "{\"", std::move(body)), ins("\"}")), weight);
}

Fst write_grammar(const Fst& f, const std::filesystem::path& path) {
  Fst out = f;
  // Every epsilon-to-epsilon arc the unions and concatenations left would be walked at each
  // character of every text the engine reads.
  fst::RmEpsilon(&out);
  fst::ArcSort(&out, fst::ILabelCompare<StdArc>());
  std::filesystem::create_directories(path.parent_path());
  auto tmp = path;
  tmp += ".tmp";
  if (!out.Write(tmp.string())) {
    std::fprintf(stderr, "cannot write %s\n", tmp.c_str());
    std::exit(1);
  }
  std::filesystem::rename(tmp, path);
  return out;
}

// Characters every grammar copies: printable ASCII, the usual white space, the characters the number
// grammars read, and the stand-in for every other character.
std::u32string alphabet(const std::u32string& grammar_chars) {
  std::u32string a = U"\t\n\r";
  for (char32_t c = 0x20; c < 0x7F; ++c) a += c;
  for (char32_t c : grammar_chars)
    if (a.find(c) == std::u32string::npos) a += c;
  a += static_cast<char32_t>(tamrix::itn::OTHER_LABEL);
  return a;
}

// A character that is no part of a number is written as it is; the four characters of the token
// syntax are escaped.
Fst plain_char(const std::u32string& alpha) {
  std::u32string plain;
  for (char32_t c : alpha)
    if (c != U'"' && c != U'\\' && c != U'{' && c != U'}') plain += c;
  Fst c = alt({any_of(plain), cross("\"", "\\\""), cross("\\", "\\\\"), cross("{", "\\{"), cross("}", "\\}")});
  return weighted(c, 100.0f);
}

Fst verbalizer(const std::u32string& alpha) {
  std::u32string plain;
  for (char32_t c : alpha)
    if (c != U'"' && c != U'\\') plain += c;
  Fst value = star(alt({any_of(plain), cross("\\\"", "\""), cross("\\\\", "\\")}));
  std::vector<Fst> parts;
  for (const char* name : {"cardinal", "decimal", "percent", "ordinal", "date", "time", "measure", "money"})
    parts.push_back(cat(del(std::string(name) + "{\""), value, del("\"}")));
  parts.push_back(cat(del("fraction{numerator:\""), value, ins("/"), del("\"denominator:\""), value, del("\"}")));
  return alt(parts);
}

std::u32string used_chars(const Fst& f) {
  std::u32string out;
  for (fst::StateIterator<Fst> s(f); !s.Done(); s.Next())
    for (fst::ArcIterator<Fst> a(f, s.Value()); !a.Done(); a.Next()) {
      for (Label l : {a.Value().ilabel, a.Value().olabel})
        if (l > 0x7F && l != tamrix::itn::OTHER_LABEL && out.find(static_cast<char32_t>(l)) == std::u32string::npos)
          out += static_cast<char32_t>(l);
    }
  return out;
}

void write_set(const std::filesystem::path& root, const std::string& lang, const Fst& classes) {
  std::u32string alpha = alphabet(used_chars(classes));
  // The classes share their beginnings (every cardinal form starts like a small number): made
  // deterministic on (read, written) pairs, the engine follows one path where it would follow dozens.
  Fst one = alt({classes, plain_char(alpha)});
  fst::RmEpsilon(&one);
  fst::EncodeMapper<StdArc> encoder(fst::kEncodeLabels, fst::ENCODE);
  fst::Encode(&one, &encoder);
  Fst det;
  fst::Determinize(one, &det);
  fst::Minimize(&det);
  fst::Decode(&det, encoder);
  Fst tagger = star(det);
  write_grammar(tagger, root / lang / "itn" / "tagger.fst");
  write_grammar(verbalizer(alpha), root / lang / "itn" / "verbalizer.fst");
}

Readings range_of(const Language& lang, int lo, int hi) { return numbers(lang, lo, hi); }

Fst chinese_classes() {
  Language zh{true, zh_readings, {"万", "萬"}, {"亿", "億"}, "零〇"};
  Cardinals c = cardinals(zh);
  Fst zero = cross("零", "0");
  Fst integer = alt({c.any, zero});
  Fst fraction_digits = plus(digit_chars(zh));
  Fst point = alt({cross("点", "."), cross("點", ".")});
  Fst decimal = cat(integer, point, fraction_digits);
  Fst minus = alt({cross("负", "-"), cross("負", "-")});
  Fst amount = alt({integer, decimal});

  // A range makes its ends numbers even when they are lone digits: 三到五 → 3到5.
  Fst to = alt({accept("到"), accept("至")});
  Fst cardinal = alt({token("cardinal", c.standalone), token("cardinal", cat(minus, integer)),
                      token("cardinal", cat(amount, to, amount))});
  Fst decimal_tok = token("decimal", cat(alt({minus, ins("")}), decimal));
  Fst fraction = weighted(
      cat(delayed("fraction{denominator:\"", cat(amount, del("分之"))), ins("\"numerator:\""), amount, ins("\"}")),
      1.0f);
  Fst percent =
      token("percent", alt({cat(del("百分之"), amount, ins("%")), cat(del("千分之"), amount, ins("‰"))}), 0.5f);
  Fst ordinal = token("ordinal", cat(accept("第"), integer));

  // Dates: a year read digit by digit, a month 1-12, a day 1-31.
  Fst year_digits =
      cat(digit_chars(zh), digit_chars(zh), alt({ins(""), digit_chars(zh)}), alt({ins(""), digit_chars(zh)}));
  Fst year = cat(year_digits, accept("年"));
  Fst month = cat(table(range_of(zh, 1, 12)), accept("月"));
  Fst day = cat(table(range_of(zh, 1, 31)), alt({accept("日"), accept("号"), accept("號")}));
  Fst date = token("date", alt({year, month, day}));

  // Clock times: 三点十五分 → 3:15, 十二点半 → 12:30, 三点零五分 → 3:05, 两点 → 2点 (一点 stays: "a little");
  // 三点零五 without 分 is the decimal 3.05.
  Readings hours = range_of(zh, 1, 24);
  hours.push_back(word("零", "0"));
  hours.push_back(word("两", "2"));
  Readings minutes_tens = range_of(zh, 10, 59);  // no decimal reading can take these
  Readings minutes_zero, minutes_single;         // 零五 → 05; 五分 → 05
  for (int m = 1; m <= 9; ++m) {
    minutes_zero.push_back({{U'零', U'0'}, {DIGIT_CHARS[m], digit_out(m)}});
    minutes_single.push_back({{0, U'0'}, {DIGIT_CHARS[m], digit_out(m)}});
  }
  Fst hour = table(hours);
  Fst colon = alt({cross("点", ":"), cross("點", ":")});
  Fst fen = alt({del("分"), ins("")});
  Fst minute = alt({cat(table(minutes_tens), fen), cat(table(minutes_zero), del("分")),
                    cat(table(minutes_single), del("分")), cross("半", "30")});
  Readings hours_alone = range_of(zh, 2, 24);
  hours_alone.push_back(word("两", "2"));
  Fst time = token("time", alt({cat(hour, colon, minute), cat(table(hours_alone), alt({accept("点"), accept("點")}))}));

  // A lone digit before a unit of measure or money: 三斤 → 3斤, 两公斤 → 2公斤.
  Readings lone;
  for (int d = 2; d <= 9; ++d) lone.push_back({{DIGIT_CHARS[d], digit_out(d)}});
  lone.push_back(word("两", "2"));
  lone.push_back({{0, U'1'}, {U'十', U'0'}});
  std::vector<Fst> units;
  for (const char* unit :
       {"斤", "公斤", "千克", "克",   "毫克", "吨", "米",   "厘米", "毫米", "公里", "千米", "升",    "毫升",
        "岁", "倍",   "秒",   "分钟", "小时", "元", "块钱", "美元", "欧元", "英镑", "日元", "摄氏度"})
    units.push_back(accept(unit));
  Fst measure = token("measure", cat(table(lone), alt(units)));

  return alt({cardinal, decimal_tok, fraction, percent, ordinal, date, time, measure});
}

Fst japanese_classes() {
  Language ja{false, ja_readings, {"万", "萬"}, {"億"}, "〇零"};
  Cardinals c = cardinals(ja);
  Fst integer = alt({c.any, cross("〇", "0"), cross("零", "0")});
  Fst decimal = cat(integer, cross("点", "."), plus(digit_chars(ja)));
  Fst minus = cross("マイナス", "-");
  Fst cardinal = alt({token("cardinal", c.standalone), token("cardinal", cat(minus, integer))});
  Fst decimal_tok = token("decimal", cat(alt({minus, ins("")}), decimal));
  Fst percent = token("percent", cat(alt({integer, decimal}), cross("パーセント", "%")), 0.5f);
  Fst fraction =
      cat(delayed("fraction{denominator:\"", cat(integer, del("分の"))), ins("\"numerator:\""), integer, ins("\"}"));
  Fst year = cat(alt({cat(digit_chars(ja), plus(digit_chars(ja))), c.any}), accept("年"));
  Fst month = cat(table(range_of(ja, 1, 12)), accept("月"));
  Fst day = cat(table(range_of(ja, 1, 31)), accept("日"));
  Fst date = token("date", alt({year, month, day}));
  Fst hour = cat(alt({table(range_of(ja, 1, 24)), cross("零", "0")}), accept("時"));
  Fst minute = cat(table(range_of(ja, 1, 59)), accept("分"));
  Fst time = token("time", alt({hour, cat(hour, minute), cat(hour, cross("半", "30分"))}));
  Fst money = token("money", cat(integer, alt({accept("円"), accept("ドル")})));
  Fst ordinal = token("ordinal", cat(accept("第"), integer));
  return alt({cardinal, decimal_tok, percent, fraction, date, time, money, ordinal});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <fsts folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path root = argv[1];
  write_set(root, "zh", chinese_classes());
  write_set(root, "ja", japanese_classes());
  // English numbers are rewritten by rules before any grammar; its set copies text through.
  Fst nothing;
  nothing.SetStart(nothing.AddState());
  write_set(root, "en", nothing);
  return 0;
}
