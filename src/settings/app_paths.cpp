#include "settings/app_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace tamrix::settings {
namespace {

Result<std::filesystem::path> home_from_environment() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (err != 0) return failure(std::strerror(err));
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0')
    return failure("the home folder of the current user is not known");
  return std::filesystem::path(found->pw_dir);
}

// An XDG variable counts only when it holds an absolute path; relative values are invalid by the
// XDG rules and would make the folder depend on the current directory.
Result<std::filesystem::path> xdg_dir(const char* variable, std::string_view fallback_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
    return std::filesystem::path(value) / APP_IDENTIFIER;
  auto home = home_from_environment();
  if (!home) return failure(home.error());
  return *home / fallback_below_home / APP_IDENTIFIER;
}

Result<std::filesystem::path> fixed_or_failure(const std::filesystem::path& p, std::string_view what) {
  if (p.empty()) return failure(std::string(what) + " is not configured");
  return p;
}

}  // namespace

AppPaths AppPaths::from_environment() { return AppPaths{}; }

AppPaths AppPaths::fixed(std::filesystem::path roaming, std::filesystem::path local, std::filesystem::path home,
                         std::filesystem::path resources) {
  AppPaths paths;
  paths.fixed_ = Fixed{std::move(roaming), std::move(local), std::move(home), std::move(resources)};
  return paths;
}

Result<std::filesystem::path> AppPaths::roaming_data_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->roaming, "the roaming data folder");
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> AppPaths::local_data_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->local, "the local data folder");
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> AppPaths::home_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->home, "the home folder");
  return home_from_environment();
}

Result<std::filesystem::path> AppPaths::resource_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->resources, "the resource folder");
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return failure("the executable's folder is not known");
  return exe->parent_path();
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace tamrix::settings
