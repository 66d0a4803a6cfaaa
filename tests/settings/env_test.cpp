/*
 * Checks the environment text built into the program, the parser that reads it and the rules by
 * which process variables change it. merge_env takes its overrides as an argument, so its tests do
 * not depend on the machine. env_lookup, get_public_env and program_data_dir read the live process
 * environment, so their tests pin the variables they need with ScopedEnv, which holds for the
 * enclosing scope.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settings/env.hpp"
#include "testing/scoped_env.hpp"

using namespace tamrix::settings;

using tamrix::testing::ScopedEnv;

namespace {

const std::string empty_text = "Environment variable key cannot be empty";
const std::string character_text =
    "Environment variable keys may only contain uppercase letters, numbers, and underscores";
const std::string digit_text = "Environment variable keys cannot start with a number";
const std::string prefix_text = "Frontend env keys must start with PUBLIC_";

}  // namespace

TEST(CompiledEnv, TextIsCrLfWithTheKeysInOrder) {
  std::string_view text = embedded_env_text();
  ASSERT_TRUE(text.ends_with("\r\n"));
  std::vector<std::string_view> lines;
  // Splits at each CR LF and steps over both characters. A lone line feed would stay inside a
  // line, where the check on find_first_of further down catches it.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string_view::npos);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Three header lines, the last of them blank, plus nine keys. A new key changes this count, the
  // key list and the map size below.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_TRUE(lines[0].starts_with("#"));
  EXPECT_EQ(lines[1], "# Frontend-readable keys must use the PUBLIC_ prefix.");
  EXPECT_EQ(lines[2], "");
  const char* keys[] = {"PUBLIC_API_BASE_URL",
                        "PUBLIC_DOWNLOAD_URL",
                        "PUBLIC_ZH_SITE_URL",
                        "PUBLIC_EN_SITE_URL",
                        "PUBLIC_APP_ENV",
                        "SENTRY_DSN",
                        "APP_NAME",
                        "SOCKET_PORT",
                        "DAVINCI_PLUGIN_RELEASE_URL"};
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_TRUE(lines[3 + i].starts_with(std::string(keys[i]) + "="));
  // Plain char may be signed, and then a byte such as 0xC3 is negative and would pass the
  // comparison; the cast prevents that.
  for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80);
  for (std::string_view l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string_view::npos) << l;

  auto map = merge_env(text, {});
  ASSERT_TRUE(map) << map.error();
  EXPECT_EQ(map->size(), 9u);
  EXPECT_EQ(map->at("SOCKET_PORT"), "9797");
  // A key with nothing after the equals sign is present with an empty value, not left out.
  EXPECT_EQ(map->at("SENTRY_DSN"), "");
  EXPECT_EQ(map->at("PUBLIC_APP_ENV"), "production");
  EXPECT_EQ(map->at("APP_NAME"), "tamrix");
  EXPECT_TRUE(map->at("PUBLIC_API_BASE_URL").starts_with("https://"));
  EXPECT_FALSE(map->at("PUBLIC_API_BASE_URL").ends_with("/"));
  EXPECT_TRUE(map->at("PUBLIC_ZH_SITE_URL").ends_with("/tamrix"));
  EXPECT_TRUE(map->at("DAVINCI_PLUGIN_RELEASE_URL").ends_with("/tamrix/davinci/latest.json"));
}

TEST(CompiledEnv, ProcessVariablesOverrideAnyKeyAndAddOnlyPublicOnes) {
  // A name that is already in the text is replaced whatever its prefix, as SOCKET_PORT is. A new
  // name gets in only if it starts with PUBLIC_, underscore and capitals included: "PUBLIC_" is
  // added, "PUBLIC" and "public_x" are not.
  std::vector<EnvVar> overrides = {{"SOCKET_PORT", "1234"}, {"FOO_BAR", "1"},
                                   {"PUBLIC_FOO", "1"},     {"PUBLIC_", "bare"},
                                   {"PUBLIC", "short"},     {"socket_port", "9"},
                                   {"public_x", "lower"},   {"SENTRY_DSN", "https://k@errors.tamrix.app/1"}};
  auto map = merge_env(embedded_env_text(), overrides);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("SOCKET_PORT"), "1234");
  EXPECT_EQ(map->at("SENTRY_DSN"), "https://k@errors.tamrix.app/1");
  EXPECT_EQ(map->at("PUBLIC_FOO"), "1");
  EXPECT_EQ(map->at("PUBLIC_"), "bare");
  for (const char* absent : {"FOO_BAR", "PUBLIC", "socket_port", "public_x"})
    EXPECT_FALSE(map->contains(absent)) << absent;
}

TEST(CompiledEnv, ReaderFailureFailsTheWholeParse) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"A=1\r\nNOEQUALS\r\n", "Failed to parse env entry: line 2: expected KEY=value"},
      {"1A=x\n", "Failed to parse env entry: line 1: key must start with a letter or '_'"},
      {"A-B=x\n", "Failed to parse env entry: line 1: invalid character in key"},
      {"A=\"open\n", "Failed to parse env entry: line 1: unterminated quoted value"},
      {"A='x' y\n", "Failed to parse env entry: line 1: unexpected text after quoted value"},
      {"=x\n", "Failed to parse env entry: line 1: missing key before '='"},
  };
  // Line numbers in the errors start at 1. In the first case the valid A=1 does not survive,
  // because one bad line fails the whole merge.
  for (const auto& c : cases) {
    auto map = merge_env(c.text, {});
    ASSERT_FALSE(map) << c.text;
    EXPECT_EQ(map.error(), c.error);
  }
}

TEST(CompiledEnv, ReaderValueForms) {
  // A # starts a comment after a blank but belongs to the value in a#b. Single quotes keep
  // backslash and n as two characters, while double quotes turn them into a line feed. The reader
  // keeps both E entries; merge_env then lets the last one win.
  auto entries = read_env_entries(
      "# comment\n\n  \nexport A=1\nB = spaced value  # note\nC='lit #$\\n'\nD=\"q\\\"\\n\" # c\nE=a#b\nE=last\n");
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::pair<std::string, std::string>> want = {{"A", "1"},     {"B", "spaced value"}, {"C", "lit #$\\n"},
                                                           {"D", "q\"\n"}, {"E", "a#b"},          {"E", "last"}};
  EXPECT_EQ(*entries, want);
  EXPECT_EQ(merge_env("E=a\nE=b\n", {})->at("E"), "b");
}

TEST(CompiledEnv, KeyValidation) {
  struct Case {
    std::string key, error;
  } cases[] = {
      {"SOCKET_PORT", ""},
      {" SOCKET_PORT", ""},
      {"_X9", ""},
      {"   ", empty_text},
      {"", empty_text},
      {"socket_port", character_text},
      {"1A", digit_text},
      {"1a", character_text},
      {"A-B", character_text},
      {"PUBLIC_\xC3\x89", character_text},
  };
  // The character check comes before the digit check: "1a" reports its lowercase letter, and "1A",
  // with legal characters throughout, reports the leading digit.
  for (const auto& c : cases) {
    auto result = validate_env_key(c.key);
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << "[" << c.key << "]";
  }
}

TEST(CompiledEnv, LookupsThroughTheProcessEnvironment) {
  // nullopt removes SOCKET_PORT for this test, so a value set on the machine cannot hide the
  // built-in 9797.
  ScopedEnv port("SOCKET_PORT", std::nullopt), foo("FOO_BAR", "1"), pub("PUBLIC_FOO", "1"),
      app_env("PUBLIC_APP_ENV", "staging");

  EXPECT_EQ(env_lookup("SOCKET_PORT").value(), "9797");
  EXPECT_EQ(env_lookup("SENTRY_DSN").value(), std::optional<std::string>(""));
  // FOO_BAR is set in the process but is neither built in nor public, so it reads as absent and
  // not as an error.
  EXPECT_EQ(env_lookup("FOO_BAR").value(), std::nullopt);
  EXPECT_EQ(env_lookup("PUBLIC_FOO").value(), "1");
  // Validation trims, the lookup does not.
  EXPECT_EQ(env_lookup(" SOCKET_PORT").value(), std::nullopt);
  EXPECT_EQ(env_lookup("socket_port").error(), character_text);
  EXPECT_EQ(env_lookup("1A").error(), digit_text);
  EXPECT_EQ(env_lookup("   ").error(), empty_text);
  {
    // Shows that lookups follow the environment as it changes: the override applies inside this
    // block and 9797 returns after it.
    ScopedEnv changed("SOCKET_PORT", "1234");
    EXPECT_EQ(env_lookup("SOCKET_PORT").value(), "1234");
  }
  EXPECT_EQ(env_lookup("SOCKET_PORT").value(), "9797");
}

TEST(CompiledEnv, PublicSnapshotAndFrontendLookup) {
  ScopedEnv app_env("PUBLIC_APP_ENV", "staging");
  // environ ends with a null pointer. A stray PUBLIC_ variable would be merged into the snapshot
  // and break the exact key list below, so the test stops here and names it.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    ASSERT_FALSE(std::string_view(*entry).starts_with("PUBLIC_") &&
                 !std::string_view(*entry).starts_with("PUBLIC_APP_ENV="))
        << "the test environment must hold no other PUBLIC_ variables: " << *entry;
  }
  auto snapshot = get_public_env();
  ASSERT_TRUE(snapshot);
  // The profile stays production although PUBLIC_APP_ENV is overridden with staging.
  EXPECT_EQ(snapshot->profile, "production");
  std::vector<std::string> keys;
  for (const auto& [key, value] : snapshot->values) keys.push_back(key);
  // Keys come in alphabetical order, not in the order of the built-in text.
  EXPECT_EQ(keys, (std::vector<std::string>{"PUBLIC_API_BASE_URL", "PUBLIC_APP_ENV", "PUBLIC_DOWNLOAD_URL",
                                            "PUBLIC_EN_SITE_URL", "PUBLIC_ZH_SITE_URL"}));
  EXPECT_EQ(snapshot->values.at("PUBLIC_APP_ENV"), "staging");

  EXPECT_EQ(get_public_env_value("PUBLIC_APP_ENV").value(), "staging");
  EXPECT_EQ(get_public_env_value("PUBLIC_NOT_THERE").value(), std::nullopt);
  EXPECT_EQ(get_public_env_value("SOCKET_PORT").error(), prefix_text);
  // Trimming lets this key pass validation, but the prefix is tested on the key as passed, where a
  // blank comes first. A lowercase key fails earlier, on its characters.
  EXPECT_EQ(get_public_env_value(" PUBLIC_APP_ENV").error(), prefix_text);
  EXPECT_EQ(get_public_env_value("public_app_env").error(), character_text);
  {
    ScopedEnv added("PUBLIC_FOO", "1");
    EXPECT_EQ(get_public_env()->values.at("PUBLIC_FOO"), "1");
  }
}

TEST(CompiledEnv, ProgramDataAndVersion) {
  {
    ScopedEnv unset("PROGRAMDATA", std::nullopt);
    ScopedEnv data_home("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(program_data_dir(), "/srv/data");
  }
  {
    // An empty PROGRAMDATA counts as unset and a relative XDG_DATA_HOME is ignored, which leaves
    // the default below HOME.
    ScopedEnv empty("PROGRAMDATA", "");
    ScopedEnv relative("XDG_DATA_HOME", "data");
    ScopedEnv home("HOME", "/home/editor");
    EXPECT_EQ(program_data_dir(), "/home/editor/.local/share");
  }
  {
    ScopedEnv set("PROGRAMDATA", "/srv/programdata");
    EXPECT_EQ(program_data_dir(), "/srv/programdata");
  }
  // The version is pinned as a literal, so raising it means editing this line too.
  EXPECT_EQ(get_app_version(), "2.7.2");
}
