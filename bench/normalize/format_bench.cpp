// The formatting pipeline over a two-hour transcript: about 2,000 segments of 3.6 s with their
// words, numbers to normalise, fillers, CJK and Latin text to space. Goal: under 200 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "normalize/format.hpp"
#include "normalize/line_split.hpp"

namespace {

using tamrix::transcript::Segment;
using tamrix::transcript::WordTimestamp;

// The spoken form of 1 … 9999, so that no two segments say the same number.
std::string chinese_number(int v) {
  // Works for 1 to 9999 only: 0 gives an empty string, and from 10000 on v / 1000 would index past
  // the ten digits.
  static const char* digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  static const char* units[] = {"千", "百", "十", ""};
  int d[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
  std::string out;
  bool started = false, gap = false;
  for (int p = 0; p < 4; ++p) {
    // A zero is only remembered here and written once a later nonzero digit follows, so leading
    // and trailing zeros vanish and a run of zeros gives a single 零: 1005 becomes 一千零五 and 1500
    // becomes 一千五百.
    if (d[p] == 0) {
      gap = started;
      continue;
    }
    if (gap) out += "零";
    gap = false;
    out += std::string(digits[d[p]]) + units[p];
    started = true;
  }
  return out;
}

// Deterministic: the templates take turns by i and the numbers are computed from i, so every run
// formats the same input.
std::vector<Segment> transcript(bool chinese, std::size_t count) {
  const std::vector<std::vector<const char*>> zh = {
      {"嗯", "我们", "今天", "一共", "有", "二十五", "个", "人", "参加", "，"},
      {"这个", "功能", "十分", "重要", "，", "增长", "了", "百分之", "三十", "。"},
      {"用", "Excel", "做", "了", "三", "点", "五", "版本", "对吧", "？"},
      {"大概", "几十", "个", "GPU", "，", "每个", "8", "GB", "内存", "。"},
  };
  const std::vector<std::vector<const char*>> en = {
      {"uh", "we", "had", "twenty", "five", "people", "there", "today", "okay", "."},
      {"about", "three", "point", "five", "percent", "of", "players", "raised", "three", "bet."},
      {"so", "the", "GPT", "4", "model", "needs", "16", "GB", "of", "memory,"},
  };
  // Numbers change from segment to segment, as they do in speech.
  const std::vector<const char*> zh_numbers = {
      "一百零五", "三千二百", "四十七", "九十九", "二十三", "六百五十", "八千零八", "十七",   "三十一", "两千五",
      "五十六",   "七百",     "十二",   "八十八", "一万二", "三百零九", "四十",     "六十六", "九千",   "二百一十"};
  const std::vector<const char*> en_numbers = {"twenty five", "forty two",  "three hundred", "ninety nine", "seventeen",
                                               "sixty",       "eighty one", "two thousand",  "fifty five",  "thirty"};
  const auto& lines = chinese ? zh : en;
  std::vector<Segment> out;
  double t = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& words = lines[i % lines.size()];
    Segment s;
    std::vector<WordTimestamp> w;
    for (std::size_t k = 0; k < words.size(); ++k) {
      std::string word = words[k];
      // The template words 二十五, 三十 and twenty act as placeholders matched by spelling; changing
      // them in the tables above would freeze the numbers. For i = 4, 4 * 37 % 9999 + 1 = 149,
      // spoken 一百四十九.
      if (word == "二十五") word = chinese_number(static_cast<int>((i * 37) % 9999 + 1));
      if (word == "三十") word = zh_numbers[(i * 7 + k) % zh_numbers.size()];
      if (word == "twenty") word = en_numbers[(i * 3) % en_numbers.size()];
      // Words start 0.34 s apart and last 0.3 s. The tenth ends at t + 3.36, just inside the
      // segment's end at t + 3.4; an eleventh word in a template would run past it.
      w.push_back({word, t + 0.34 * static_cast<double>(k), t + 0.34 * static_cast<double>(k) + 0.3, 0.9f});
    }
    // The text is joined from the final words, after the numbers are swapped in, and before w is
    // moved away below.
    s.text = tamrix::normalize::join_remote_word_texts(w);
    s.start = t;
    s.end = t + 3.4;
    s.words = std::move(w);
    out.push_back(std::move(s));
    t += 3.6;
  }
  return out;
}

void run(benchmark::State& state, bool chinese) {
  // Set before the first formatting call; the final 1 replaces a value inherited from the shell.
  setenv("WETEXT_FSTS_DIR", TAMRIX_BENCH_FSTS_DIR, 1);
  // The diagnostic lines would measure the terminal, not the pipeline.
  if (!std::freopen("/dev/null", "w", stderr)) state.SkipWithError("cannot silence stderr");
  // 2,000 segments at 3.6 s each make 7,200 s, the two hours. They are built before the loop and
  // so are not timed.
  auto segments = transcript(chinese, 2000);
  tamrix::normalize::TranscriptFormatOptions options;
  for (auto _ : state) {
    auto out = tamrix::normalize::format_transcribe_result(segments, chinese ? "zh" : "en", options);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * segments.size()));
  // Only shown beside the measured time; going over it fails nothing here.
  state.counters["goal_ms"] = 200;
}

void BM_FormatChineseTwoHours(benchmark::State& state) { run(state, true); }
void BM_FormatEnglishTwoHours(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_FormatChineseTwoHours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatEnglishTwoHours)->Unit(benchmark::kMillisecond);

}  // namespace
