/*
 * Checks that a hot word file is looked for at four places below the home folder, that its groups
 * are flattened into one list, and that each kind of failure gives its own translated message.
 * Tests place files by candidate index, and that index is also the search order.
 */
#include <gtest/gtest.h>

#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/hot_words.hpp"
#include "settings_fixture.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using tamrix::settings::testing::put_file;
using tamrix::settings::testing::TempApp;

namespace {

struct HotWords : ::testing::Test {
  TempApp t;
  // The locale belongs to the whole process and other tests change it, so it is set afresh before
  // each test.
  void SetUp() override { i18n::sync_locale(nullptr); }
  // The index is not checked; there are four candidates, so it must be 0 to 3.
  std::filesystem::path candidate(std::size_t i) const { return zentik_hotword_candidates(t.home())[i]; }
};

TEST_F(HotWords, NoFileNamesEveryCandidateInOrder) {
  std::filesystem::create_directories(candidate(0));  // a folder of that name does not count
  auto r = load_zentik_hotwords(t.app());
  ASSERT_FALSE(r);
  const std::string h = t.home().string();
  const std::string paths = h + "/Library/Application Support/com.zentik/hot_words.json, " + h +
                            "/AppData/Roaming/com.zentik/hot_words.json, " + h +
                            "/.local/share/com.zentik/hot_words.json, " + h + "/.config/com.zentik/hot_words.json";
  EXPECT_EQ(r.error(), i18n::tr("rust.zentik_hotwords.error.file_not_found", {{"paths", paths}}));
  EXPECT_NE(r.error().find(paths), std::string::npos) << r.error();
}

TEST_F(HotWords, FirstRegularFileWinsAndWordsAreTrimmedAndDistinct) {
  // The later candidate is written first, so the result depends on search order and not on which
  // file is older.
  put_file(candidate(3), R"([{"hot_words": [{"word": "late"}]}])");
  put_file(candidate(1), R"([
    {"language": "en", "hot_words": [{"word": "  Foo  ", "weight": 3}, {"word": "Foo"}, {"word": "foo"}, {"word": "   "}]},
    {"hot_words": [{"word": "foo"}, {"word": "\u3000Bar"}]}
  ])");
  auto r = load_zentik_hotwords(t.app());
  ASSERT_TRUE(r) << r.error();
  // Words differing in case stay separate, blank ones are dropped, and the second group's "foo" is
  // a duplicate across groups. Trimming also removes U+3000, the ideographic space before Bar.
  EXPECT_EQ(*r, (ZentikHotwordSyncResult{candidate(1).string(), {"Foo", "foo", "Bar"}}));
  EXPECT_EQ(records::write(*r),
            (nlohmann::json{{"filePath", candidate(1).string()}, {"hotwords", {"Foo", "foo", "Bar"}}}));
}

TEST_F(HotWords, EmptyAndUnreadableFiles) {
  const auto empty = i18n::tr("rust.zentik_hotwords.error.empty");
  EXPECT_EQ(empty, "The Zentik hotword file contains no hotwords to sync");
  // A group without "hot_words" counts as having no words, while a null there is a parse error, as
  // the next table shows.
  for (auto text : {"[]", R"([{"hot_words": []}, {"hot_words": [{"word": " "}]}])", R"([{"words": []}])"}) {
    put_file(candidate(2), text);
    EXPECT_EQ(load_zentik_hotwords(t.app()).error(), empty) << text;
  }
  // Filling in an empty error leaves the part of the message before the parser's own wording, so
  // that wording is not pinned.
  const std::string parse_prefix =
      i18n::tr("rust.zentik_hotwords.error.parse_failed", {{"path", candidate(2).string()}, {"error", ""}});
  for (auto text : {R"({"hot_words": []})", R"([{"hot_words": null}])", R"([{"hot_words": [{"word": 5}]}])",
                    R"([{"hot_words": [{}]}])", "[] x", "not json"}) {
    put_file(candidate(2), text);
    auto r = load_zentik_hotwords(t.app());
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with(parse_prefix)) << r.error();
  }
  // Invalid UTF-8 is reported as a failed read, not as a failed parse.
  put_file(candidate(2), "[{\"hot_words\": [{\"word\": \"\xFF\"}]}]");
  auto bad = load_zentik_hotwords(t.app());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with(
      i18n::tr("rust.zentik_hotwords.error.read_failed", {{"path", candidate(2).string()}, {"error", ""}})))
      << bad.error();
}

TEST_F(HotWords, UnresolvableHome) {
  auto r = load_zentik_hotwords(AppPaths::fixed("", ""));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(i18n::tr("rust.zentik_hotwords.error.home_directory_failed", {{"error", ""}})));
}

}  // namespace
