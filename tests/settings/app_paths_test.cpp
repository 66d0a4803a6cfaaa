#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_paths.hpp"

using namespace tamrix::settings;

namespace {

class ScopedVars {
 public:
  explicit ScopedVars(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  ~ScopedVars() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AppPaths, XdgFoldersWithTheirDefaults) {
  struct Case {
    std::optional<std::string> config, data;
    std::string roaming, local;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "/home/ed/.config/com.norva.tamrix", "/home/ed/.local/share/com.norva.tamrix"},
      {"/cfg", "/data", "/cfg/com.norva.tamrix", "/data/com.norva.tamrix"},
      // Relative and empty values are not valid XDG folders: the defaults apply.
      {"relative", "", "/home/ed/.config/com.norva.tamrix", "/home/ed/.local/share/com.norva.tamrix"},
  };
  for (const auto& c : cases) {
    ScopedVars vars({{"HOME", "/home/ed"}, {"XDG_CONFIG_HOME", c.config}, {"XDG_DATA_HOME", c.data}});
    const auto app = AppPaths::from_environment();
    EXPECT_EQ(*app.roaming_data_dir(), c.roaming);
    EXPECT_EQ(*app.local_data_dir(), c.local);
    EXPECT_EQ(*app.home_dir(), "/home/ed");
  }
  EXPECT_TRUE(AppPaths::from_environment().resource_dir());
  EXPECT_FALSE(AppPaths::fixed("", "").roaming_data_dir());
}

}  // namespace
