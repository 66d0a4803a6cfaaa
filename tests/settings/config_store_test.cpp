/*
 * Exercises the JSON settings store by writing through set_config_value and then comparing both
 * the value read back and the file on disk, which stored_file parses. Each test works in its own
 * TempApp folder, so stores do not mix. The current locale is shared by the whole process, and
 * writing the language key or initialising a store changes it. The later tests damage the file or
 * its folder and check what survives.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "i18n/messages.hpp"
#include "settings/config_store.hpp"
#include "settings_fixture.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"

using namespace tamrix;
using namespace tamrix::settings;
using Json = nlohmann::json;
using tamrix::settings::testing::put_file;
using tamrix::settings::testing::TempApp;

namespace {

// The system language as the environment names it, for one test.
class ScopedLocaleEnv {
 public:
  // POSIX ranks LC_ALL and LC_MESSAGES above LANG, so all three are removed before LANG is set; a
  // leftover LC_ALL would otherwise win. The old value is copied into a string before unsetenv,
  // because the pointer from getenv may not outlive a change to the environment.
  explicit ScopedLocaleEnv(const char* lang) {
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(v);
    }
    ::setenv("LANG", lang, 1);
  }
  // Puts back the saved values and removes the variables that were unset before. Changing the
  // environment is not thread-safe, so create and destroy this object while no other thread reads
  // it.
  ~ScopedLocaleEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // nullopt marks a variable that was unset, which is different from one set to an empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Dereferences both results unchecked, so the file must already exist and hold valid JSON when a
// test calls this.
Json stored_file(const TempApp& t) { return *tamrix::json::parse(*fs::read_file(t.roaming() / CONFIG_STORE_FILE)); }

TEST(ConfigStore, KeyRules) {
  const std::string dot = "Config key contains an invalid dot path";
  const std::string chars = "Config key may only contain letters, numbers, dots, underscores, and dashes";
  const std::string empty = "Config key cannot be empty";
  const std::string too_long = "Config key too long (max 128 characters)";
  struct Case {
    std::string key, error;
  };
  // The order of the checks shows in the errors: ".ä" breaks two rules and reports the dot path,
  // not the character. Blanks are trimmed before checking, so " lead" passes and a key of blanks
  // counts as empty. The length limit is inclusive: 128 passes, 129 fails.
  const std::vector<Case> cases = {
      {"", empty},
      {" \t ", empty},
      {"a..b", dot},
      {".a", dot},
      {"a.", dot},
      {"a b", chars},
      {"\xC3\xA4", chars},
      {".\xC3\xA4", dot},
      {std::string(129, 'k'), too_long},
      {std::string(128, 'k'), ""},
      {"settings.local_transcription", ""},
      {"a-b_c.D9", ""},
      {" lead", ""},
  };
  for (const auto& c : cases) {
    auto st = validate_config_key(c.key);
    // An empty error text in the table marks a valid key. The streamed st.error() is evaluated
    // only when the expectation fails, so it is not called on a success.
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.key << ": " << st.error();
    } else {
      ASSERT_FALSE(st) << c.key;
      EXPECT_EQ(st.error(), c.error) << c.key;
    }
  }
}

TEST(ConfigStore, RoundTripsAndKeysAsPassed) {
  TempApp t;
  EXPECT_EQ(*get_config_value(t.app(), "never.written"), Json(nullptr));
  ASSERT_TRUE(set_config_value(t.app(), "flag", false));
  ASSERT_TRUE(set_config_value(t.app(), "nothing", nullptr));
  ASSERT_TRUE(set_config_value(t.app(), " lead", 1));
  ASSERT_TRUE(set_config_value(t.app(), "settings.indexing", Json{{"autoVideoUnderstanding", false}}));
  EXPECT_EQ(*get_config_value(t.app(), "flag"), Json(false));
  // The first star unwraps the result and the second the optional. A stored null is therefore a
  // present value here, while get_config_value gives null for a missing key too, as
  // "never.written" shows.
  EXPECT_EQ(**read_config_value(t.app(), "nothing"), Json(nullptr));
  // Trimming applies to validation alone. The value was stored under " lead" with its blank, so
  // "lead" finds nothing.
  EXPECT_FALSE(read_config_value(t.app(), "lead")->has_value());
  EXPECT_EQ(*get_config_value(t.app(), " lead"), Json(1));
  // A dotted key is one member, not a nested object.
  const Json file = stored_file(t);
  EXPECT_EQ(file["settings.indexing"]["autoVideoUnderstanding"], Json(false));
  EXPECT_FALSE(file.contains("settings"));
  EXPECT_EQ(file[" lead"], Json(1));
  EXPECT_EQ(set_config_value(t.app(), "a..b", 1).error(), "Config key contains an invalid dot path");
}

TEST(ConfigStore, RecentFilesKeepTheFirstTwenty) {
  TempApp t;
  const auto list = [](int n) {
    Json a = Json::array();
    for (int i = 0; i < n; ++i) a.push_back(Json{{"relativePath", std::to_string(i)}});
    return a;
  };
  // Entries are numbered from 0, so comparing with list(20) proves that 0 to 19 stay in order and
  // 20 to 24 are dropped from the end.
  ASSERT_TRUE(set_config_value(t.app(), "workspace.recentFiles", list(25)));
  EXPECT_EQ(*get_config_value(t.app(), "workspace.recentFiles"), list(20));
  ASSERT_TRUE(set_config_value(t.app(), "workspace.recentFiles", list(5)));
  EXPECT_EQ(*get_config_value(t.app(), "workspace.recentFiles"), list(5));
  // A value under this key that is not an array passes through unchanged.
  ASSERT_TRUE(set_config_value(t.app(), "workspace.recentFiles", Json{{"x", 1}}));
  EXPECT_EQ(*get_config_value(t.app(), "workspace.recentFiles"), (Json{{"x", 1}}));
  // Only that key is cut.
  EXPECT_EQ(normalize_config_value("other", list(25)).size(), 25u);
}

TEST(ConfigStore, SupplierApiKeysNeverReachTheFile) {
  TempApp t;
  const Json suppliers = Json::array({
      Json{{"supplier_id", "norva"}, {"enabled", true}, {"api_url", "https://x"}, {"api_key", "sk-live-secret"}},
      Json{{"supplier_id", "other"}, {"enabled", false}, {"api_url", "https://y"}, {"api_key", ""}},
  });
  ASSERT_TRUE(set_config_value(t.app(), "model_supplier", suppliers));
  const auto text = *fs::read_file(t.roaming() / CONFIG_STORE_FILE);
  // Searches the raw text and not one field, so a copy of the key anywhere in the file would be
  // found.
  EXPECT_EQ(text.find("sk-live-secret"), std::string::npos);
  const Json stored = *get_config_value(t.app(), "model_supplier");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["api_key"], Json(""));
  EXPECT_EQ(stored[0]["api_url"], Json("https://x"));
  // A supplier whose key is already empty comes back identical, so blanking the key leaves the
  // other fields alone.
  EXPECT_EQ(stored[1], suppliers[1]);
}

TEST(ConfigStore, InitCreatesTheFileAndFollowsTheStoredLanguage) {
  ScopedLocaleEnv system_language("zh_CN.UTF-8");
  TempApp t;
  auto path = init_config_store(t.app());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, t.roaming() / CONFIG_STORE_FILE);
  EXPECT_EQ(stored_file(t), Json::object());

  ASSERT_TRUE(set_config_value(t.app(), "ui.language.current", "zh"));
  // Stored and system language are both zh at this point; the switch to en below is what shows
  // that the stored one wins.
  EXPECT_EQ(i18n::current_locale(), "zh");
  ASSERT_TRUE(set_config_value(t.app(), "other", 1));
  EXPECT_EQ(i18n::current_locale(), "zh");
  ASSERT_TRUE(set_config_value(t.app(), "ui.language.current", "en"));
  EXPECT_EQ(i18n::current_locale(), "en");
  // No stored language: the system language decides.
  ASSERT_TRUE(set_config_value(t.app(), "ui.language.current", nullptr));
  // Storing null counts as having no stored language, so the locale falls back to LANG, here
  // zh_CN.
  EXPECT_EQ(i18n::current_locale(), "zh");
  ASSERT_TRUE(set_config_value(t.app(), "ui.language.current", "en"));

  TempApp second;
  put_file(second.roaming() / CONFIG_STORE_FILE, R"({"ui.language.current": "en"})");
  ASSERT_TRUE(init_config_store(second.app()));
  EXPECT_EQ(i18n::current_locale(), "en");
  // A store file deleted while the program was stopped: created again, the system language decides.
  TempApp third;
  ASSERT_TRUE(init_config_store(third.app()));
  // The second store left the locale at en, so zh here shows that initialising a store without a
  // language works the locale out again.
  EXPECT_EQ(i18n::current_locale(), "zh");
  EXPECT_EQ(stored_file(third), Json::object());
  i18n::sync_locale(nullptr);
}

TEST(ConfigStore, UnparsableFileIsKeptAsideBeforeAnythingIsWritten) {
  TempApp t;
  const std::string broken = R"({"settings.speaker": {"speakerCount": 4,)";
  put_file(t.roaming() / CONFIG_STORE_FILE, broken);
  ASSERT_TRUE(init_config_store(t.app()));
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(t.roaming()))
    if (e.path().filename().string().starts_with("config.store.json.corrupt-")) aside.push_back(e.path());
  // Exactly one copy is set aside, byte for byte, and a fresh empty object takes its place. The
  // later write must not touch that copy.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(*fs::read_file(aside[0]), broken);
  EXPECT_EQ(stored_file(t), Json::object());
  ASSERT_TRUE(set_config_value(t.app(), "k", 1));
  EXPECT_EQ(*fs::read_file(aside[0]), broken);

  // A top level that is not an object is just as unusable.
  TempApp array_file;
  put_file(array_file.roaming() / CONFIG_STORE_FILE, "[1, 2]");
  // init_config_store is not called for this store, so the first write has to set the unusable
  // file aside by itself.
  ASSERT_TRUE(set_config_value(array_file.app(), "k", 1));
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(array_file.roaming()))
    kept += e.path().filename().string().starts_with("config.store.json.corrupt-") ? 1 : 0;
  EXPECT_EQ(kept, 1);
}

TEST(ConfigStore, FailuresNameTheirStep) {
  auto unresolved = AppPaths::fixed("", "");
  auto got = get_config_value(unresolved, "k");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("Failed to open config store: ")) << got.error();

  // A store whose folder turns into a file cannot be saved; the value stays in memory.
  TempApp t;
  // This first write must succeed so that the store is loaded before its folder disappears.
  ASSERT_TRUE(set_config_value(t.app(), "k", 1));
  // The folder has to go first, since a file cannot be created under the name of an existing
  // directory.
  std::filesystem::remove_all(t.roaming());
  put_file(t.root() / "roaming", "not a folder");
  auto st = set_config_value(t.app(), "k", 2);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to persist config key k: ")) << st.error();
  // Reads 2 and not 1: a failed save reports its error but does not roll back the value in memory.
  EXPECT_EQ(*get_config_value(t.app(), "k"), Json(2));
}

TEST(ConfigStore, ConcurrentWritersAllLand) {
  TempApp t;
  std::vector<std::thread> writers;
  // The index is captured by value because the loop changes it while earlier threads may still be
  // running. With a key for each writer, a save built from an outdated copy would show up as a
  // missing key in the final file.
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] { EXPECT_TRUE(set_config_value(t.app(), "k" + std::to_string(i), i)); });
  for (auto& w : writers) w.join();
  const Json file = stored_file(t);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(file["k" + std::to_string(i)], Json(i));
}

TEST(ConfigStore, GeneralLaneTaskTypes) {
  for (auto heavy : {"workspace_index", "shot_visual_understanding", "local_transcription", "speaker_recognition"})
    EXPECT_FALSE(is_general_lane_task_type(heavy)) << heavy;
  // Matching is exact and case-sensitive, so "Local_transcription" is not the heavy type, and an
  // empty type counts as general.
  for (auto other : {"remote_transcription", "Local_transcription", ""}) EXPECT_TRUE(is_general_lane_task_type(other));
}

}  // namespace
