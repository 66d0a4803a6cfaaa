// Tests settings/preferences.cpp and settings/hot_words.cpp (their files' records).
// The two small settings files read as their records: preferences.json and the hot-word file,
// in the object and the array form, with the failures their readers give.
#include <gtest/gtest.h>

#include "records/record.hpp"
#include "settings/hot_words.hpp"
#include "settings/preferences.hpp"

namespace tamrix::settings {
namespace {

TEST(SettingsFileRecords, PreferencesInBothForms) {
  struct Case {
    const char* text;
    // Holds either the record or the error text, so one comparison serves rows that succeed and
    // rows that fail.
    Result<AppPreferences> expected;
  };
  // In the object form a missing width becomes 500, but theme is required. The array form needs
  // four elements and refuses null for the width. Columns point at the last character read: in
  // ["light",null,null] the first null covers columns 10 to 13, so the error says 13. A missing
  // field is known only at the closing brace, column 42.
  const std::vector<Case> cases = {
      {R"({"theme":"dark","compact_window_width":2000})", AppPreferences{"dark", 2000, std::nullopt, std::nullopt}},
      {R"({"theme":"","quick_pane_shortcut":null})", AppPreferences{"", 500, std::nullopt, std::nullopt}},
      {R"(["light",600,"Alt+Q","zh"])", AppPreferences{"light", 600, "Alt+Q", "zh"}},
      {R"(["light",null,null])", failure(std::string("invalid type: null, expected u32 at line 1 column 13"))},
      {R"(["light",600])",
       failure(std::string("invalid length 2, expected struct AppPreferences with 4 elements at line 1 column 13"))},
      {R"([])",
       failure(std::string("invalid length 0, expected struct AppPreferences with 4 elements at line 1 column 2"))},
      {R"({"compact_window_width":1,"language":"en"})",
       failure(std::string("missing field `theme` at line 1 column 42"))},
      {R"({"theme":"dark","compact_window_width":1.5})",
       failure(std::string("invalid type: floating point `1.5`, expected u32 at line 1 column 42"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(records::read_text<AppPreferences>(c.text), c.expected);
  }
}

TEST(SettingsFileRecords, HotWordFileGroups) {
  auto empty = records::read_text<std::vector<ZentikLanguageHotwords>>("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The first group has no hot_words and reads as an empty list. The second mixes words in object
  // and array form, and the unknown members lang and x are skipped.
  auto groups = records::read_text<std::vector<ZentikLanguageHotwords>>(
      R"([{"lang":"zh"},{"hot_words":[{"word":" A "},["B"],{"word":" A ","x":1}]}])");
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_TRUE((*groups)[0].hot_words.empty());
  ASSERT_EQ((*groups)[1].hot_words.size(), 3u) << "words are kept exactly as written, repeats included";
  EXPECT_EQ((*groups)[1].hot_words[0].word, " A ");
  EXPECT_EQ((*groups)[1].hot_words[1].word, "B");
  // A wrong type at the root is reported at column 0, before anything is consumed. In the last
  // row, column 17 is the brace that closes the empty word object.
  for (auto [text, error] : std::vector<std::pair<const char*, const char*>>{
           {R"({"hot_words":[]})", "invalid type: map, expected a sequence at line 1 column 0"},
           {R"([{"hot_words":null}])", "invalid type: null, expected a sequence at line 1 column 18"},
           {R"([{"hot_words":[{}]}])", "missing field `word` at line 1 column 17"},
       }) {
    auto read = records::read_text<std::vector<ZentikLanguageHotwords>>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
}

}  // namespace
}  // namespace tamrix::settings
