// Number normalisation of segments: language classes, the protected phrases and approximate counts,
// word runs, split decimals, and the grammar folder checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "normalize/numbers.hpp"

namespace {

using namespace tamrix::normalize;
using namespace tamrix::normalize::testing;

// Runs normalize_segment_numbers over segment texts and over word lists, and checks the helpers
// and the grammar folder lookup behind it. one_text wraps a single text without words, while the
// word tests mostly give their segments the dummy text "x", since only the words are compared
// there. The folder tests build throwaway directories named after the process id. The
// unreadable-grammar case needs a child process, because its environment variable must be set
// before the first normalisation there.
std::string one_text(const std::string& text, const std::string& language) {
  auto out = normalize_segment_numbers({segment(std::nullopt, 0, 1, text)}, language);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded here
  // and an empty string goes back.
  EXPECT_TRUE(out) << out.error();
  return out ? (*out)[0].text : std::string();
}

// The language label is trimmed and matched without regard to case, and "fr" and "auto" leave even
// Chinese numerals alone. Within one text the protected parts and the plain numbers are told
// apart: 十分 and 几十 stay as they are while 二十五 after them becomes 25. Outer spaces survive.
TEST(NumbersTest, SegmentTextsByLanguage) {
  struct Case {
    const char* language;
    const char* in;
    const char* out;
  } cases[] = {
      {"zh", "这个十分重要，一共二十五个", "这个十分重要，一共25个"},
      {"ZH-CN", "大概几十个人，来了三十五个", "大概几十个人，来了35个"},
      {" Chinese ", "十几万和二十五", "十几万和25"},
      {"zh", "  二十五  ", "  25  "},
      {"zh", "三十几万人", "三十几万人"},
      {"zh", "十分关键的百分之二十", "十分关键的20%"},
      {"ja", "二十五人です", "25人です"},
      {"en", "about twenty five percent of players", "about 25% of players"},
      {"fr", "vingt-cinq 二十五", "vingt-cinq 二十五"},
      {"auto", "二十五", "二十五"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_text(c.in, c.language), c.out) << c.language << " " << c.in;
}

// A run is rewritten as one word only when it forms a number: 二, 到, 五 becomes "2到5", but 二, 到, 了
// stays as three words because no numeral follows the connector. A lone 三 before 个 also stays.
TEST(NumbersTest, ChineseWordRuns) {
  struct Case {
    std::vector<const char*> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"二", "十", "五"}, {"25"}},
      {{"二", "到", "五", "个"}, {"2到5", "个"}},
      {{"二十", "到", "三十", "岁"}, {"20到30", "岁"}},
      {{"二", "到", "了"}, {"二", "到", "了"}},
      {{"十分", "重要"}, {"十分", "重要"}},
      {{"大概", "几", "十", "个"}, {"大概", "几", "十", "个"}},
      {{"三", "个"}, {"三", "个"}},
  };
  for (const auto& c : cases) {
    std::vector<WordTimestamp> words;
    double t = 0;
    // Each word lasts 0.4 s and starts 0.5 s after the one before, so the times rise without
    // overlap.
    for (const char* w : c.in) words.push_back(word(w, t, t + 0.4)), t += 0.5;
    auto out = normalize_segment_numbers({spanning(words, "x")}, "zh");
    ASSERT_TRUE(out);
    EXPECT_EQ(word_texts(*(*out)[0].words), c.out);
  }
  // The joined word spans the run and carries no confidence; an unchanged run keeps its own words.
  auto out = normalize_segment_numbers(
      {spanning({word("二", 1, 1.2), word("十", 1.3, 1.4), word("五", 1.5, 1.9)}, "x")}, "zh");
  ASSERT_TRUE(out);
  const auto& w = (*out)[0].words->front();
  EXPECT_EQ(w.start, 1);
  EXPECT_EQ(w.end, 1.9);
  EXPECT_FALSE(w.confidence);
  auto kept = normalize_segment_numbers({spanning({word("三", 1, 1.2, 0.5f), word("个", 1.3, 1.4)}, "x")}, "zh");
  EXPECT_EQ(kept->front().words->front().confidence, 0.5f);
}

TEST(NumbersTest, WordListsAbsentEmptyAndEnglish) {
  Segment absent = segment(std::nullopt, 0, 1, "二十五"), empty = spanning(std::vector<WordTimestamp>{}, "二十五");
  auto out = normalize_segment_numbers({absent, empty}, "zh");
  ASSERT_TRUE(out);
  // A missing word list and an empty one are different states, and each has to come back as it
  // went in.
  EXPECT_FALSE((*out)[0].words);
  ASSERT_TRUE((*out)[1].words);
  EXPECT_TRUE((*out)[1].words->empty());

  // The full stop attached to "percent." disappears together with the words it ended.
  auto en = normalize_segment_numbers({spanning(words_of({"twenty", "five", "percent."}), "x")}, "en");
  ASSERT_TRUE(en);
  EXPECT_EQ(word_texts(*(*en)[0].words), std::vector<std::string>{"25%"});
}

// Merging joins the texts and does no arithmetic, so "3" and ".10" give "3.10" with its last zero.
// Digits are needed on both sides: neither "end", ".", "5" nor "3", "." is touched.
TEST(NumbersTest, SplitDecimalsMerge) {
  struct Case {
    std::vector<const char*> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"3", ".", "5"}, {"3.5"}},
      {{"2.", "1"}, {"2.1"}},
      {{"1", ".5"}, {"1.5"}},
      {{"3", ".10", "版"}, {"3.10", "版"}},
      {{"end", ".", "5"}, {"end", ".", "5"}},
      {{"3", "."}, {"3", "."}},
  };
  for (const auto& c : cases) EXPECT_EQ(word_texts(merge_split_decimal_words(words_of(c.in))), c.out);
  auto merged = merge_split_decimal_words({word("3", 1, 1.1, std::nullopt), word(".", 1.2, 1.3), word("5", 1.4, 1.8)});
  ASSERT_EQ(merged.size(), 1u);
  // The merged word runs from the start of its first piece to the end of its last.
  EXPECT_EQ(merged[0].start, 1);
  EXPECT_EQ(merged[0].end, 1.8);
  EXPECT_EQ(merged[0].confidence, 0.9f);  // the first word had none
}

TEST(NumbersTest, CharacterTests) {
  EXPECT_TRUE(contains_chinese_numeral("第负一"));
  EXPECT_FALSE(contains_chinese_numeral("你好 25"));
  // A connector word may hold several connectors and outer spaces, but a blank word or any other
  // character, such as 了, rules it out.
  EXPECT_TRUE(is_numeral_connector_word(" 之到 "));
  EXPECT_FALSE(is_numeral_connector_word("  "));
  EXPECT_FALSE(is_numeral_connector_word("到了"));
}

TEST(NumbersTest, GrammarFolderChecks) {
  auto root = std::filesystem::temp_directory_path() / ("tamrix-fsts-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left; a failed ASSERT returns
  // before the removal at the end.
  std::filesystem::remove_all(root);
  auto fake = root / "fsts";
  for (const char* lang : {"zh", "en", "ja"}) std::filesystem::create_directories(fake / lang / "itn");
  // With only this one file present, the first one reported missing must be the Chinese
  // verbalizer.
  std::ofstream(fake / "zh" / "itn" / "tagger.fst") << "x";
  auto st = check_wetext_fst_set(fake);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "缺少 WeText FST 文件: " + (fake / "zh" / "itn" / "verbalizer.fst").string());
  EXPECT_TRUE(check_wetext_fst_set(TAMRIX_BINARY_DIR "/app/resources/fsts"));

  // The folder root / "empty" is never created, so the message says that no grammar folder was
  // found. With root itself the incomplete "fsts" is found, and the message names a missing file
  // instead.
  auto none = init_wetext_resources(tamrix::settings::AppPaths::fixed(root, root, root, root / "empty"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "找不到 WeText FST 资源目录 resources/fsts");
  auto incomplete = init_wetext_resources(tamrix::settings::AppPaths::fixed(root, root, root, root));
  ASSERT_FALSE(incomplete);
  EXPECT_TRUE(incomplete.error().starts_with("缺少 WeText FST 文件: "));
  std::filesystem::remove_all(root);
}

}  // namespace

namespace {

// A grammar folder whose files are there but unreadable: every segment keeps its own text and the
// list comes back whole. Runs in a fresh process, since the grammar folder is set once per process.
TEST(NumbersDeathTest, UnreadableGrammarsKeepEverySegment) {
  // This style starts the test program anew for the child instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expectations inside the child would not reach the parent, so the child folds its checks into
  // its exit code. The parent asks for code 0 and for 保留原文 in what the child wrote to stderr.
  EXPECT_EXIT(
      {
        auto root = std::filesystem::temp_directory_path() / ("tamrix-broken-fsts-" + std::to_string(::getpid()));
        for (const char* lang : {"zh", "en", "ja"}) {
          std::filesystem::create_directories(root / lang / "itn");
          for (const char* file : {"tagger.fst", "verbalizer.fst"})
            std::ofstream(root / lang / "itn" / file) << "broken";
        }
        ::setenv("WETEXT_FSTS_DIR", root.c_str(), 1);
        auto out = normalize_segment_numbers(
            {spanning({word("二十五", 0, 1)}, "二十五"), segment(std::nullopt, 1, 2, "你好")}, "zh");
        std::filesystem::remove_all(root);
        bool kept = out && out->size() == 2 && (*out)[0].text == "二十五" &&
                    (*out)[0].words->front().word == "二十五" && (*out)[1].text == "你好";
        std::exit(kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "保留原文");
}

}  // namespace
