// Where the application keeps its files. The roaming data folder holds preferences.json,
// config.store.json and the recovery files; the local data folder holds the application database,
// the default model folder and the sensitive value store.
//
// On Linux "roaming" is $XDG_CONFIG_HOME (default ~/.config) and "local" is $XDG_DATA_HOME
// (default ~/.local/share), each joined with the application identifier. Every store takes an
// AppPaths so that tests can point it at temporary folders; the shell builds one from the
// environment at start-up. Immutable after construction, so any thread may use it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view APP_IDENTIFIER = "com.norva.tamrix";

class AppPaths {
 public:
  // Folders resolved from the XDG variables and the home folder at each call, so a broken
  // environment surfaces as the caller's own failure text rather than at start-up.
  static AppPaths from_environment();
  // Fixed folders, for tests and for a shell that knows better. An empty path means "cannot be resolved".
  static AppPaths fixed(std::filesystem::path roaming, std::filesystem::path local, std::filesystem::path home = {},
                        std::filesystem::path resources = {});

  Result<std::filesystem::path> roaming_data_dir() const;
  Result<std::filesystem::path> local_data_dir() const;
  // The user's home folder.
  Result<std::filesystem::path> home_dir() const;
  // The folder of the application's bundled resources: the executable's own folder.
  Result<std::filesystem::path> resource_dir() const;

 private:
  struct Fixed {
    std::filesystem::path roaming, local, home, resources;
  };
  std::optional<Fixed> fixed_;
};

// The running executable's path, when the system can name it.
std::optional<std::filesystem::path> executable_path();

}  // namespace tamrix::settings
