/*
 * Pins how a message text is chosen and filled: a locale tag is reduced to "en" or "zh", the key
 * is looked up in that table, and the arguments are then put in place of the placeholders. Without
 * an explicit locale the process-wide message language decides, which sync_locale sets from a
 * configured JSON value or else from the locale environment variables. Tests that change this
 * language or the variables hold a LocaleGuard, whose destructor restores the variables and sets
 * English for the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "locale_guard.hpp"

using namespace tamrix::i18n;
using tamrix::i18n::testing::LocaleGuard;

namespace {

constexpr const char* compact_width_key = "rust.preferences.error.invalid_compact_window_width";
// Its text names the path before the error, which the test on argument order relies on.
constexpr const char* resolve_media_key = "rust.index.error.resolve_media_file_failed";

// Taking a vector by value lets the tests write the arguments as a braced list in the call.
std::string translate(std::string_view key, std::optional<std::string_view> locale, std::vector<MessageArg> args) {
  return translate_message(key, locale, args);
}

}  // namespace

// The part before the first hyphen must be exactly "zh" after trimming and ASCII case folding. So
// "zh-" still counts as Chinese, while "zhx" and "zh_CN" fall to English: an underscore does not
// separate parts here, and turning it into a hyphen is left to the reading of the system locale.
TEST(NormalizeLocale, MapsTagsToEnOrZh) {
  struct Case {
    std::optional<std::string_view> tag;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, "en"},
      {"", "en"},
      {"   ", "en"},
      {"en-US", "en"},
      {"fr", "en"},
      {"ja-JP", "en"},
      {"zh_CN", "en"},
      {"zhx", "en"},
      {"zh", "zh"},
      {"ZH", "zh"},
      {"zh-TW", "zh"},
      {"Zh-hk", "zh"},
      {"zh-Hant-TW", "zh"},
      {"\tzh\n", "zh"},
      {"zh-", "zh"},
      // Unicode white space: no-break space and the ideographic space.
      {"\u00a0zh-CN\u3000", "zh"},
      // Only ASCII letters fold: a fullwidth Z is not "z".
      {"\uff3a\uff28", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_locale(c.tag), c.expected) << (c.tag ? std::string(*c.tag) : "<none>");
  }
}

TEST(Lookup, FollowsTheMessageLanguageAndAnExplicitLocale) {
  LocaleGuard guard;
  const std::vector<MessageArg> args{{"min", "400"}, {"max", "1000"}};
  const std::string english = "Compact window width must be between 400 and 1000 pixels";
  const std::string chinese = "紧凑窗口宽度必须在 400 到 1000 像素之间";

  // The guard's constructor does not set a language, so this relies on English being the starting
  // state, which each guard's destructor also leaves behind.
  EXPECT_EQ(current_locale(), "en");
  EXPECT_EQ(translate(compact_width_key, std::nullopt, args), english);
  EXPECT_EQ(translate(compact_width_key, "zh-CN", args), chinese);

  LocaleGuard::set_language("zh");
  EXPECT_EQ(current_locale(), "zh");
  EXPECT_EQ(translate(compact_width_key, std::nullopt, args), chinese);
  // An explicit locale is normalised first and then wins over the message language, here Chinese.
  EXPECT_EQ(translate(compact_width_key, " EN-gb ", args), english);
  EXPECT_EQ(tr(compact_width_key, {{"min", "400"}, {"max", "1000"}}), chinese);
  EXPECT_EQ(lookup_message("rust.common.ok"), "确定");
  // An unsupported explicit locale gives English, not the current message language.
  EXPECT_EQ(lookup_message("rust.common.ok", "fr"), "OK");
}

// The key itself is the fallback text in both languages, and arguments it has no placeholder for
// change nothing. An empty key therefore gives an empty text.
TEST(Lookup, UnknownKeyIsShownAsItself) {
  LocaleGuard guard;
  const std::string key = "rust.cuda.error.NoSuchKind";
  for (const char* language : {"en", "zh"}) {
    LocaleGuard::set_language(language);
    EXPECT_EQ(lookup_message(key), key);
    EXPECT_EQ(translate(key, std::nullopt, {{"error", "boom"}}), key);
  }
  EXPECT_EQ(lookup_message(""), "");
}

TEST(Lookup, TryLookupTakesTheLocaleAsGiven) {
  EXPECT_EQ(try_lookup_message("zh", "rust.common.cancel"), "取消");
  EXPECT_EQ(try_lookup_message("en", "rust.common.cancel"), "Cancel");
  // Not normalised: "zh-CN" is no table of its own, so English answers.
  EXPECT_EQ(try_lookup_message("zh-CN", "rust.common.cancel"), "Cancel");
  // An empty optional tells the caller that the key is unknown, where lookup_message would hand
  // back the key.
  EXPECT_EQ(try_lookup_message("zh", "rust.no.such.key"), std::nullopt);
}

// Each argument makes one pass, in list order, over the text the earlier ones left. With min =
// "{{max}}" and max = "7", the first pass gives "between {{max}} and {{max}}" and the second fills
// both, hence "7 and 7". With min = "{{min}}" the inserted text stays, because that argument's
// pass is over.
TEST(Translate, ReplacesEachArgumentInOnePass) {
  struct Case {
    const char* what;
    std::vector<MessageArg> args;
    std::string expected;
  };
  const Case cases[] = {
      {"missing argument stays literal",
       {{"min", "400"}},
       "Compact window width must be between 400 and {{max}} pixels"},
      {"unused argument changes nothing",
       {{"min", "1"}, {"max", "2"}, {"path", "/x"}},
       "Compact window width must be between 1 and 2 pixels"},
      {"second argument of the same name finds nothing",
       {{"min", "1"}, {"min", "9"}, {"max", "2"}},
       "Compact window width must be between 1 and 2 pixels"},
      {"a value is not searched again by its own pass",
       {{"min", "{{min}}"}, {"max", "2"}},
       "Compact window width must be between {{min}} and 2 pixels"},
      {"a later argument sees an earlier value",
       {{"min", "{{max}}"}, {"max", "7"}},
       "Compact window width must be between 7 and 7 pixels"},
      {"braces that are no placeholder pass through",
       {{"min", "{"}, {"max", "}}"}},
       "Compact window width must be between { and }} pixels"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(compact_width_key, "en", c.args), c.expected) << c.what;
  }
}

// In the first call the error goes in first, so the path's pass also fills the {{path}} inside it.
// In the second call the path's pass is over before the error text arrives, and its {{path}} stays
// as written. Callers that quote foreign text should put it last.
TEST(Translate, OrderOfArgumentsDecidesWhatAValueBecomes) {
  EXPECT_EQ(translate(resolve_media_key, "en", {{"error", "no {{path}} here"}, {"path", "/m.mp4"}}),
            "Failed to resolve media file /m.mp4: no /m.mp4 here");
  EXPECT_EQ(translate(resolve_media_key, "en", {{"path", "/m.mp4"}, {"error", "no {{path}} here"}}),
            "Failed to resolve media file /m.mp4: no {{path}} here");
}

// A single pass fills all occurrences of its name: after "a" the text is "x-x-{{b}}", after "b" it
// is "x-x-y".
TEST(Translate, PlaceholderOccurringTwiceIsFilledTwice) {
  // The catalogue never repeats a placeholder, so an unknown key's own text serves as the template.
  EXPECT_EQ(translate("{{a}}-{{a}}-{{b}}", "en", {{"a", "x"}, {"b", "y"}}), "x-x-y");
}

// A configured string decides even when empty, and an empty one means English despite a Chinese
// system. Values of other types, such as 5, null or an object, count as not configured and leave
// the choice to LANG; the "zh" inside the object is not looked at.
TEST(SyncLocale, ConfiguredValueThenSystemLanguage) {
  LocaleGuard guard;
  const nlohmann::json empty = "";
  const nlohmann::json en = "en";
  const nlohmann::json zh = "zh";
  const nlohmann::json five = 5;
  // A JSON null has an address, so it tests a setting that is present but null, unlike the rows
  // that pass a null pointer for no setting.
  const nlohmann::json null = nullptr;
  const nlohmann::json object = nlohmann::json::object({{"x", "zh"}});
  struct Case {
    const nlohmann::json* configured;
    const char* system;  // LANG
    const char* expected;
  };
  const Case cases[] = {
      {&empty, "zh_CN.UTF-8", "en"}, {&five, "zh_CN.UTF-8", "zh"},    {&null, "zh_CN.UTF-8", "zh"},
      {&object, "zh_TW", "zh"},      {nullptr, "zh_CN.UTF-8", "zh"},  {&en, "zh_CN.UTF-8", "en"},
      {&zh, "en_US.UTF-8", "zh"},    {nullptr, "en_US.UTF-8", "en"},  {nullptr, nullptr, "en"},
      {nullptr, "C.UTF-8", "en"},    {nullptr, "zh_SG@pinyin", "zh"},
  };
  for (const Case& c : cases) {
    // Starting from English keeps a row that expects "zh" from passing on the language left by the
    // row before.
    LocaleGuard::set_language("en");
    LocaleGuard::set_system_language(c.system);
    sync_locale(c.configured);
    EXPECT_EQ(current_locale(), c.expected)
        << (c.configured ? c.configured->dump() : "<none>") << " / " << (c.system ? c.system : "<unset>");
  }
}

// The first non-empty variable of LC_ALL, LC_MESSAGES and LANG decides. "C" and "POSIX" also
// decide, but name no language, so the search does not go on to LANG. Encoding and modifier are
// cut off and the underscore becomes a hyphen: "zh_TW.Big5" gives "zh-TW", "de_DE@euro" gives
// "de-DE".
TEST(SyncLocale, SystemLanguageFollowsPosixPrecedence) {
  LocaleGuard guard;
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", "zh-CN"},      {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", "en-GB"},
      {"zh_TW.Big5", "en_GB.UTF-8", "en_US", "zh-TW"}, {"", "", "de_DE@euro", "de-DE"},
      {"C", nullptr, "zh_CN.UTF-8", std::nullopt},     {nullptr, "POSIX", "zh_CN", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // Keeps unset (null) apart from set to an empty string; the row with two empty strings shows
    // that both let the next variable answer.
    auto set = [](const char* name, const char* value) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(system_locale(), c.expected) << (c.lang ? c.lang : "<unset>");
  }
}

// A text is fixed when tr returns it, so one stored earlier does not follow a later change of
// language.
TEST(SyncLocale, TextsKeepTheLanguageTheyWereMadeIn) {
  LocaleGuard guard;
  const std::string before = tr("rust.error.unknown");
  LocaleGuard::set_language("zh");
  const std::string after = tr("rust.error.unknown");
  EXPECT_EQ(before, "Unknown error");
  EXPECT_EQ(after, "未知错误");
}

TEST(SyncLocale, ReportsWhatDecided) {
  LocaleGuard guard;
  LocaleGuard::set_system_language("zh_CN.UTF-8");
  const nlohmann::json en = "en";
  LocaleSync sync = synchronize_locale(&en);
  EXPECT_EQ(sync.locale, "en");
  EXPECT_EQ(sync.configured_locale, "en");
  // The system language is reported even though the configured value decided.
  EXPECT_EQ(sync.system_locale, "zh-CN");
  LocaleGuard::set_system_language(nullptr);
  sync = synchronize_locale(nullptr);
  EXPECT_EQ(sync.locale, "en");
  // With no setting and no locale variables both sources read as empty, and English is the
  // fallback.
  EXPECT_EQ(sync.configured_locale, "");
  EXPECT_EQ(sync.system_locale, "");
}
