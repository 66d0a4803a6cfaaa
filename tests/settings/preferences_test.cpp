/*
 * Checks how preferences are read, validated and stored as a JSON file in the application's
 * roaming folder. Tests either put raw text into that file and load it, or save a record and
 * inspect the bytes, the loaded value and the folder's contents. Reading is more lenient than
 * saving: it accepts themes and widths that a save refuses. Saves from several threads, or one
 * that is killed, must leave one complete record behind.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "i18n/messages.hpp"
#include "kill_during_save.hpp"
#include "records/record.hpp"
#include "settings/preferences.hpp"
#include "settings_fixture.hpp"
#include "support/fs.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using tamrix::settings::testing::put_file;
using tamrix::settings::testing::TempApp;
using tamrix::settings::testing::wide_chars;

namespace {

std::filesystem::path file(const TempApp& t) { return t.roaming() / PREFERENCES_FILE; }

// A missing file is a normal first start: loading succeeds with defaults instead of reporting an
// error.
TEST(Preferences, DefaultsWithoutAFile) {
  TempApp t;
  auto loaded = load_preferences(t.app());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, (AppPreferences{"dark", 500, std::nullopt, std::nullopt}));
  // This reader returns just the stored shortcut, so nothing comes back both when there is no file
  // and when no shortcut is set.
  EXPECT_EQ(read_preferences_file(t.app()), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(t.roaming()));  // the folder is created on the way
}

// The theme is required; the other members may be absent, and an absent width becomes 500. Unknown
// members are ignored and null equals absent. A repeated member, a negative width or text after
// the closing brace makes the whole file unreadable. "Neon" and width 5 load unchanged, because
// ranges are checked on saving.
TEST(Preferences, ReadingRules) {
  struct Case {
    std::string text;
    std::optional<AppPreferences> expected;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {R"({"theme":"light"})", AppPreferences{"light", 500, std::nullopt, std::nullopt}},
      {R"({"theme":"Neon","compact_window_width":5,"quick_pane_shortcut":"Alt+Q","language":null,"x":[1]})",
       AppPreferences{"Neon", 5, "Alt+Q", std::nullopt}},
      {R"({"compact_window_width":500})", std::nullopt},
      {R"({"theme":"dark","theme":"light"})", std::nullopt},
      {R"({"theme":"dark","compact_window_width":-1})", std::nullopt},
      {R"({"theme":"dark"} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no file from the previous one can answer for it.
    TempApp t;
    put_file(file(t), c.text);
    auto loaded = load_preferences(t.app());
    if (c.expected) {
      ASSERT_TRUE(loaded) << c.text << ": " << loaded.error();
      EXPECT_EQ(*loaded, *c.expected);
      EXPECT_EQ(read_preferences_file(t.app()), c.expected->quick_pane_shortcut);
    } else {
      ASSERT_FALSE(loaded) << c.text;
      EXPECT_TRUE(loaded.error().starts_with("Failed to parse preferences: ")) << loaded.error();
      // The shortcut reader has no error to return, so an unreadable file looks like one without a
      // shortcut.
      EXPECT_EQ(read_preferences_file(t.app()), std::nullopt);
    }
  }
}

TEST(Preferences, SaveValidatesFirstAndWritesAllFourMembers) {
  TempApp t;
  // The language is settled before the expected texts are built, because the saves must produce
  // the same texts and the literals further down are English.
  i18n::sync_locale(nullptr);
  const std::string width_text =
      i18n::tr("rust.preferences.error.invalid_compact_window_width", {{"min", "400"}, {"max", "1000"}});
  const auto shortcut_text = [](const std::string& s) {
    return i18n::tr("rust.preferences.error.invalid_quick_pane_shortcut", {{"shortcut", s}});
  };
  struct Case {
    std::string theme;
    std::uint32_t width;
    std::optional<std::string> shortcut;
    std::string error;
  };
  // Widths 399 and 1001 lie just outside the range; 400 and 1000 are saved further down, so both
  // limits are inclusive. The pair "Dark" with 5000 breaks two rules and reports the theme, which
  // shows that the theme is checked before the width.
  const std::vector<Case> cases = {
      {"dark", 399, std::nullopt, width_text},
      {"dark", 1001, std::nullopt, width_text},
      {"Dark", 500, std::nullopt, "Invalid theme: must be 'light', 'dark', or 'system'"},
      {"Dark", 5000, std::nullopt, "Invalid theme: must be 'light', 'dark', or 'system'"},
      // A shortcut that start-up could not register is refused before it is stored.
      {"dark", 500, "not a shortcut", shortcut_text("not a shortcut")},
      {"dark", 500, "", shortcut_text("")},
      {"dark", 500, "Ctrl+Nope", shortcut_text("Ctrl+Nope")},
  };
  for (const auto& c : cases) {
    auto st = save_preferences(t.app(), AppPreferences{c.theme, c.width, c.shortcut, std::nullopt});
    ASSERT_FALSE(st) << c.theme << c.width;
    EXPECT_EQ(st.error(), c.error);
  }
  EXPECT_EQ(shortcut_text("x"), "The quick pane shortcut \"x\" is not a key combination (for example Ctrl+Shift+.)");
  // Refused saves must leave no file behind, so validation has to come before any writing.
  EXPECT_FALSE(std::filesystem::exists(file(t)));
  EXPECT_EQ(width_text, "Compact window width must be between 400 and 1000 pixels");

  ASSERT_TRUE(save_preferences(t.app(), AppPreferences{"system", 400, std::nullopt, "en"}));
  // Compared byte for byte: members keep the record's order, an absent shortcut is written as
  // null, and no newline follows the last brace.
  EXPECT_EQ(*fs::read_file(file(t)),
            "{\n  \"theme\": \"system\",\n  \"compact_window_width\": 400,\n  \"quick_pane_shortcut\": null,\n"
            "  \"language\": \"en\"\n}");
  const AppPreferences full{"light", 1000, "CommandOrControl+Shift+.", "zh"};
  ASSERT_TRUE(save_preferences(t.app(), full));
  EXPECT_EQ(*load_preferences(t.app()), full);
  EXPECT_EQ(read_preferences_file(t.app()), "CommandOrControl+Shift+.");
  // Two saves have gone through by now; a single entry means that neither left a temporary file
  // beside the preferences.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.roaming())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Preferences, FolderFailures) {
  auto unresolved = AppPaths::fixed("", "");
  EXPECT_TRUE(load_preferences(unresolved).error().starts_with("Failed to get app data directory: "));
  TempApp t;
  // A plain file takes the folder's name, so creating the folder fails. This works because nothing
  // has created the folder yet in this test.
  put_file(t.root() / "roaming", "a file where the folder should be");
  // The default record passes validation, so the save gets as far as the folder.
  auto r = save_preferences(t.app(), AppPreferences{});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to create app data directory: ")) << r.error();
}

TEST(Preferences, ConcurrentSavesNeverMix) {
  TempApp t;
  // The two records differ in every member and by thousands of bytes, so a blend or a leftover
  // tail of the longer text would fail to parse or match neither.
  const AppPreferences a{"light", 400, "Alt+Space", std::string(5000, 'a')};
  const AppPreferences b{"dark", 1000, std::nullopt, std::string(9000, 'b')};
  std::vector<std::thread> writers;
  // Writers 1 and 3 store a, writers 0 and 2 store b. The index is captured by value because the
  // loop changes it while the threads run.
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&, i] {
      for (int n = 0; n < 10; ++n) EXPECT_TRUE(save_preferences(t.app(), i % 2 ? a : b));
    });
  for (auto& w : writers) w.join();
  auto loaded = load_preferences(t.app());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(*loaded == a || *loaded == b);
}

TEST(Preferences, KilledSaveLeavesAWholeFile) {
  TempApp t;
  const AppPreferences before{"light", 640, "Alt+Space", "en"};
  // 2 << 20 is 2,097,152 characters, which stretches the save so that the kill has a chance to
  // land inside it.
  const AppPreferences during{"dark", 800, "Ctrl+Shift+.", std::string(2 << 20, 's')};
  ASSERT_TRUE(save_preferences(t.app(), before));
  tamrix::settings::testing::kill_while_saving([&] { (void)save_preferences(t.app(), during); });
  auto loaded = load_preferences(t.app());
  ASSERT_TRUE(loaded) << loaded.error();
  // Either record is right, depending on whether the kill came before or after the new file took
  // effect. A partial file would already have failed to load.
  EXPECT_TRUE(*loaded == before || *loaded == during);
}

// The limits are inclusive: 100 characters pass and 101 fail. The checker puts the caller's label
// at the front of its message.
TEST(Preferences, GreetAndMaxChars) {
  EXPECT_TRUE(greet(wide_chars(100)));
  auto long_name = greet(std::string(101, 'n'));
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error(), "Name too long (max 100 characters)");
  EXPECT_TRUE(greet("Ada")->starts_with("Hello, Ada! "));
  EXPECT_EQ(check_max_chars(std::string(121, 'w'), 120, "Workspace name").error(),
            "Workspace name too long (max 120 characters)");
  EXPECT_TRUE(check_max_chars(wide_chars(120), 120, "Workspace name"));
}

}  // namespace

// The form the save's log line carries, from the record's field table.
TEST(Preferences, DebugFormNamesEveryMemberInOrder) {
  // Two members are set; width 500 and the null language come from the record's defaults. The
  // quotes inside the shortcut show that strings are escaped.
  AppPreferences p;
  p.theme = "light";
  p.quick_pane_shortcut = "Ctrl+\"K\"";
  EXPECT_EQ(
      records::debug_text(p),
      R"(AppPreferences { theme: "light", compact_window_width: 500, quick_pane_shortcut: "Ctrl+\"K\"", language: null })");
}
