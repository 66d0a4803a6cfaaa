// PathResolver: the folders of the application on Linux. Local application data is
// $XDG_DATA_HOME (default ~/.local/share), roaming data and configuration are $XDG_CONFIG_HOME
// (default ~/.config), cache is $XDG_CACHE_HOME (default ~/.cache), each joined with the
// application identifier (support/xdg_dirs, where a relative value is ignored); temp is $TMPDIR or
// /tmp. The user's folders (Desktop, Downloads, ...) come from user-dirs.dirs when it names them.
// Every call reads the environment afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tamrix::shell {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  Result<std::filesystem::path> home_dir() const;
  Result<std::filesystem::path> app_local_data_dir() const;
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_config_dir() const;
  Result<std::filesystem::path> app_cache_dir() const;
  Result<std::filesystem::path> app_log_dir() const;
  Result<std::filesystem::path> resource_dir() const;
  // The user's private runtime folder ($XDG_RUNTIME_DIR), else a 0700 folder under temp.
  Result<std::filesystem::path> runtime_dir() const;
  std::filesystem::path temp_dir() const;
  // "desktop", "download", "documents", "videos", "pictures", "music".
  Result<std::filesystem::path> user_dir(std::string_view which) const;
  // Base folders by the names the interface uses (AppLocalData, AppData, AppConfig, ...).
  Result<std::filesystem::path> base_dir(std::string_view name) const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace tamrix::shell
