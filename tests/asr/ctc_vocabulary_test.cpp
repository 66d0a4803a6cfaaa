/*
 * Checks which tokens of a JSON vocabulary survive reading, how each kind of failure begins its
 * message, and which file the environment variables lead to when the first of them names a folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "asr/ctc_vocabulary.hpp"
#include "support/fs.hpp"

namespace tamrix::asr {
namespace {

TEST(CtcVocabulary, SingleCharacterTokensOnlyAndClearFailures) {
  auto dir = *fs::PrivateTempDir::create("tamrix-vocab-test-");
  const auto vocab = dir.path() / "vocab.json";
  // A token's length counts in characters, not bytes: "你" takes three UTF-8 bytes and stays, while
  // "ab", "好的" and "<pad>" are dropped. The ids that stay keep their gaps: 1, 2, 4, 6.
  std::ofstream(vocab) << R"({"<pad>": 0, "|": 1, "a": 2, "ab": 3, "你": 4, "好的": 5, "<": 6})";
  const auto map = read_char_vocabulary(vocab);
  ASSERT_TRUE(map.has_value()) << map.error();
  EXPECT_EQ(*map, (CharVocabulary{{U'|', 1}, {U'a', 2}, {U'你', 4}, {U'<', 6}}));

  const auto bad = dir.path() / "bad.json";
  std::ofstream(bad) << R"({"a": -1})";
  EXPECT_TRUE(read_char_vocabulary(bad).error().starts_with("解析词汇表 JSON 失败："));
  std::ofstream(bad) << R"({"a": 1,)";
  EXPECT_TRUE(read_char_vocabulary(bad).error().starts_with("解析词汇表 JSON 失败："));
  EXPECT_TRUE(read_char_vocabulary(dir.path() / "none.json").error().starts_with("读取词汇表失败："));

  // The environment names the file first; a folder under that name does not count.
  setenv("ZENTIK_WAV2VEC2_VOCAB_PATH", dir.path().c_str(), 1);
  setenv("ZENTIK_VOCAB_PATH", vocab.c_str(), 1);
  EXPECT_EQ(find_fallback_vocabulary_file().value(), vocab);
  unsetenv("ZENTIK_WAV2VEC2_VOCAB_PATH");
  unsetenv("ZENTIK_VOCAB_PATH");
}

}  // namespace
}  // namespace tamrix::asr
