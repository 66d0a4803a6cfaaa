/*
 * Checks how the XDG base folders and the home folder are worked out from environment variables.
 * Each case sets or unsets a variable through a `ScopedEnv` that lives for one round of its loop,
 * calls the resolver and compares the path. The resolvers must read the environment on every call,
 * because one process asks them again and again with different values.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "support/xdg_dirs.hpp"
#include "testing/scoped_env.hpp"

using namespace tamrix;
using tamrix::testing::ScopedEnv;

namespace {

// One variable, its default relative to the home folder, and the function that resolves the two.
struct Base {
  const char* variable;
  const char* below_home;
  std::function<Result<std::filesystem::path>()> resolve;
};

TEST(XdgDirs, AnAbsoluteVariableNamesTheFolderAndAnythingElseFallsBackBelowHome) {
  // Pins the home folder, so the expected fallbacks do not depend on who runs the test.
  const ScopedEnv home("HOME", "/home/editor");
  const Base bases[] = {
      {"XDG_DATA_HOME", ".local/share", xdg::data_home},
      {"XDG_CONFIG_HOME", ".config", xdg::config_home},
      {"XDG_CACHE_HOME", ".cache", xdg::cache_home},
  };
  for (const auto& base : bases) {
    const std::filesystem::path fallback = std::filesystem::path("/home/editor") / base.below_home;
    // A relative value is invalid by the XDG rules: it would make the folder depend on the current
    // directory, so it counts as unset.
    for (const auto& [value, expected] : {
             // The first entry spells out the pair type, which the bare braces after it take over.
             std::pair<std::optional<std::string>, std::filesystem::path>{"/srv/xdg", "/srv/xdg"},
             {"relative/xdg", fallback},
             {"./xdg", fallback},
             {"", fallback},
             {std::nullopt, fallback},
         }) {
      const ScopedEnv variable(base.variable, value);
      auto resolved = base.resolve();
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, expected) << base.variable << "=" << value.value_or("(unset)");
    }
  }
}

// The answer is an optional without an error text: empty, unset and relative values all give
// nullopt, even with a home folder available.
TEST(XdgDirs, RuntimeFolderHasNoFallbackAndRefusesRelativeValues) {
  for (const auto& [value, expected] : {
           std::pair<std::optional<std::string>, std::optional<std::filesystem::path>>{"/run/user/1000",
                                                                                       "/run/user/1000"},
           {"run/user/1000", std::nullopt},
           {"", std::nullopt},
           {std::nullopt, std::nullopt},
       }) {
    const ScopedEnv variable("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(xdg::runtime_dir(), expected) << value.value_or("(unset)");
  }
}

TEST(XdgDirs, WithoutHomeTheUserDatabaseGivesTheHomeFolder) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // An empty HOME counts as missing, just like an unset one.
  for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    const ScopedEnv home("HOME", value);
    // Unset as well, or a value from the surrounding environment would answer `data_home` without
    // the home folder being consulted.
    const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(xdg::home_dir(), Result<std::filesystem::path>(entry->pw_dir));
    EXPECT_EQ(xdg::data_home(), Result<std::filesystem::path>(std::filesystem::path(entry->pw_dir) / ".local/share"));
  }
}

}  // namespace
