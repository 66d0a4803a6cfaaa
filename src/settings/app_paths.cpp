/*
 * Resolves the application's folders from one of two sources: paths fixed at construction, or the
 * XDG folders and the running executable. Each folder getter looks at fixed_ first and, once that
 * is set, does not fall back to the environment, so an empty fixed path is a failure.
 */
#include "settings/app_paths.hpp"

#include <string>

#include "support/xdg_dirs.hpp"

namespace tamrix::settings {
namespace {

// A failed lookup passes through unchanged, which keeps its own error text for the caller.
Result<std::filesystem::path> app_dir(Result<std::filesystem::path> base) {
  if (!base) return base;
  return *base / APP_IDENTIFIER;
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
  return app_dir(xdg::config_home());
}

Result<std::filesystem::path> AppPaths::local_data_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->local, "the local data folder");
  return app_dir(xdg::data_home());
}

Result<std::filesystem::path> AppPaths::home_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->home, "the home folder");
  // Returned bare, without the application identifier that the two data folders get.
  return xdg::home_dir();
}

Result<std::filesystem::path> AppPaths::resource_dir() const {
  if (fixed_) return fixed_or_failure(fixed_->resources, "the resource folder");
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return failure("the executable's folder is not known");
  return exe->parent_path();
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  // The kernel's link names the running binary whatever the working directory or argv[0]. With the
  // error_code overload an unreadable link gives nullopt instead of an exception.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace tamrix::settings
