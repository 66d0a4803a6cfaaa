/*
 * Resolves the per-user folders. The data, config and cache folders share one helper, which tries
 * the environment variable and then appends a fixed folder to the home folder; the runtime folder
 * stops at the variable. Nothing here creates a folder, so a returned path need not exist.
 */
#include "support/xdg_dirs.hpp"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace tamrix::xdg {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* variable) {
  const char* value = std::getenv(variable);
  // Unset, empty and relative values all count as absent, since an empty path is not absolute: an
  // empty XDG_CACHE_HOME gives ~/.cache.
  if (value == nullptr || !std::filesystem::path(value).is_absolute()) return std::nullopt;
  return std::filesystem::path(value);
}

Result<std::filesystem::path> base_dir(const char* variable, std::string_view fallback_below_home) {
  if (auto value = absolute_variable(variable)) return *value;
  auto home = home_dir();
  if (!home) return failure(home.error());
  return *home / fallback_below_home;
}

}  // namespace

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  // The strings in entry point into this buffer, so pw_dir must be copied into the returned path
  // before the buffer goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (err != 0) return failure(std::strerror(err));
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
    return failure("the home folder of the current user is not known");
  return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> cache_home() { return base_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> runtime_dir() { return absolute_variable("XDG_RUNTIME_DIR"); }

}  // namespace tamrix::xdg
