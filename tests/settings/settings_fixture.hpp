// A temporary application: roaming, local, home and resource folders inside one private folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/app_paths.hpp"
#include "support/fs.hpp"

namespace tamrix::settings::testing {

class TempApp {
 public:
  TempApp() : dir_(*fs::PrivateTempDir::create("tamrix-settings-test-")) {
    app_ = AppPaths::fixed(root() / "roaming", root() / "local", root() / "home", root() / "resources");
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  const AppPaths& app() const { return app_; }
  std::filesystem::path roaming() const { return root() / "roaming"; }
  std::filesystem::path local() const { return root() / "local"; }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path resources() const { return root() / "resources"; }

 private:
  fs::PrivateTempDir dir_;
  AppPaths app_;
};

// Writes `text` at `path`, creating the parent folders.
inline void put_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(fs::atomic_write(path, text));
}

// `n` copies of a character that takes several bytes in UTF-8.
inline std::string wide_chars(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\xE5\xAD\x97";  // 字
  return out;
}

}  // namespace tamrix::settings::testing
