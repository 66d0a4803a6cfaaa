/*
 * Pins how the prompts for the language model are put together from catalogue texts and JSON data.
 * The duplicate prompts take their locale from the caller, the highlight prompt falls back to the
 * message language when it gets none, and the correction prompt follows the message language.
 * Expected texts are mostly built from the same catalogue entries, so these tests fix the order,
 * the separators and the JSON rather than the wording.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "i18n/prompts.hpp"
#include "locale_guard.hpp"

using namespace tamrix::i18n;
using tamrix::i18n::testing::LocaleGuard;

TEST(DuplicatePrompt, SystemTextGrowsWithRefinementAndManuscript) {
  const std::string system = lookup_message(duplicates_system_prompt_key, "zh");
  const std::string refine = lookup_message(duplicates_refine_retained_key, "zh");
  const std::string reference = lookup_message(duplicates_manuscript_reference_key, "zh");
  // A missing entry would come back as its own key, and the comparisons below would then match key
  // against key.
  ASSERT_NE(system, duplicates_system_prompt_key);

  EXPECT_EQ(duplicate_system_prompt("zh-CN", false, ""), system);
  // A manuscript of white space alone, the ideographic space included, counts as none and adds no
  // reference section.
  EXPECT_EQ(duplicate_system_prompt("zh-CN", false, " \t\u3000 "), system);
  EXPECT_EQ(duplicate_system_prompt("zh-CN", true, ""), system + "\n" + refine);
  // The refinement follows after one line break, the reference after a blank line. The manuscript
  // is trimmed and then written as JSON, which escapes its quotes.
  EXPECT_EQ(duplicate_system_prompt("zh-CN", true, "  第一段 \"引号\"\n"),
            system + "\n" + refine + "\n\n" + reference + "\n" + R"({"manuscript":"第一段 \"引号\""})");
  EXPECT_EQ(duplicate_system_prompt("en", false, "x"), lookup_message(duplicates_system_prompt_key, "en") + "\n\n" +
                                                           lookup_message(duplicates_manuscript_reference_key, "en") +
                                                           "\n" + R"({"manuscript":"x"})");
}

TEST(DuplicatePrompt, UserTextIsTheSentenceAndTheInputOnce) {
  // Segment text that itself spells the placeholder must reach the model as written.
  const nlohmann::json sentences = nlohmann::json::array({{{"id", 7}, {"index", 0}, {"text", "a {{input}} b"}}});
  // nlohmann::json sorts object keys, which gives the order id, index, text. Were the inserted
  // JSON searched again, the {{input}} inside the segment would be replaced by the whole input.
  const std::string input = R"({"sentences":[{"id":7,"index":0,"text":"a {{input}} b"}]})";
  EXPECT_EQ(duplicate_user_prompt("en", sentences),
            "Identify redundant sentences or words that should be cut from this complete transcript and return "
            "JSON.\n\n" +
                input);
  EXPECT_EQ(duplicate_user_prompt("zh", sentences),
            "请识别下面完整口播转录中需要剪掉的多余句子或多余词语，返回 JSON。\n\n" + input);
}

// The bytes ff fe are not valid UTF-8, and nlohmann::json by default throws when it has to write
// such a string. The caller must get this as a failed result with the catalogue's text; the detail
// after the colon is left open.
TEST(DuplicatePrompt, UnwritableInputFailsWithTheCatalogueText) {
  const nlohmann::json sentences = nlohmann::json::array({{{"id", 1}, {"index", 0}, {"text", "\xff\xfe"}}});
  auto prompt = duplicate_user_prompt("en", sentences);
  ASSERT_FALSE(prompt);
  EXPECT_TRUE(prompt.error().starts_with("Failed to serialize transcript text array: ")) << prompt.error();
}

TEST(HighlightPrompt, FollowsTheRequestLocaleElseTheMessageLanguage) {
  LocaleGuard guard;
  EXPECT_EQ(highlight_system_prompt("zh-TW"), lookup_message(highlights_system_prompt_key, "zh"));
  EXPECT_EQ(highlight_system_prompt(std::nullopt), lookup_message(highlights_system_prompt_key, "en"));
  LocaleGuard::set_language("zh");
  EXPECT_EQ(highlight_system_prompt(std::nullopt), lookup_message(highlights_system_prompt_key, "zh"));
  // If both languages held the same prompt, the checks above could not tell which one was chosen.
  EXPECT_NE(lookup_message(highlights_system_prompt_key, "zh"), lookup_message(highlights_system_prompt_key, "en"));
}

TEST(CorrectionPrompt, ComposedInTheMessageLanguage) {
  LocaleGuard guard;
  LocaleGuard::set_language("zh");
  // The "zh" here is data that ends up in the JSON. The language of the surrounding texts comes
  // from set_language, as correction_system_prompt takes no locale.
  const nlohmann::json reference = correction_reference({"CUDA", "达芬奇"}, "zh", "");
  auto prompt = correction_system_prompt(reference);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(*prompt, lookup_message(correction_manuscript_prompt_key, "zh") + "\n\n" +
                         lookup_message(correction_reference_data_key, "zh") + "\n" +
                         R"({"hot_words":["CUDA","达芬奇"],"language":"zh","manuscript":""})");
}
