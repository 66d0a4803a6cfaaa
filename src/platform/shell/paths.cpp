/*
 * Works out where the application's own folders and the user's media folders are, from the XDG
 * base folders, the environment and user-dirs.dirs. base_dir turns a folder name from a caller
 * into a call of the matching method, and the application folders are a base folder joined with
 * identifier_. Failures travel back as results. The code here only computes paths and creates no
 * folder.
 */
#include "platform/shell/paths.hpp"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <map>

#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/xdg_dirs.hpp"

namespace tamrix::shell {
namespace {

// A variable that is set but empty counts as unset.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Takes the base as a Result so that callers can pass a lookup straight in; a failed one comes
// back with the "unknown path: " prefix.
Result<std::filesystem::path> app_dir(Result<std::filesystem::path> base, const std::string& identifier) {
  if (!base) return failure("unknown path: " + base.error());
  return *base / identifier;
}

}  // namespace

Result<std::filesystem::path> PathResolver::home_dir() const {
  auto home = xdg::home_dir();
  if (!home) return failure("unknown path: " + home.error());
  return home;
}

Result<std::filesystem::path> PathResolver::app_local_data_dir() const {
  return app_dir(xdg::data_home(), identifier_);
}
// Lies under the configuration base, not the data base that app_local_data_dir() uses, so
// app_config_dir() returns this same folder.
Result<std::filesystem::path> PathResolver::app_data_dir() const { return app_dir(xdg::config_home(), identifier_); }
Result<std::filesystem::path> PathResolver::app_config_dir() const { return app_data_dir(); }
Result<std::filesystem::path> PathResolver::app_cache_dir() const { return app_dir(xdg::cache_home(), identifier_); }
Result<std::filesystem::path> PathResolver::app_log_dir() const {
  auto base = app_local_data_dir();
  if (!base) return base;
  return *base / "logs";
}
Result<std::filesystem::path> PathResolver::resource_dir() const {
  // The environment variable wins over the executable's folder and is used as given, without a
  // check that it exists.
  if (auto v = env("TAMRIX_RESOURCE_DIR")) return std::filesystem::path(*v);
  auto exe = process::current_executable();
  if (exe.empty() || !exe.has_parent_path()) return failure("unknown path: the executable's folder");
  return exe.parent_path();
}
std::filesystem::path PathResolver::temp_dir() const { return fs::temp_root(); }

Result<std::filesystem::path> PathResolver::runtime_dir() const {
  if (auto runtime = xdg::runtime_dir()) return *runtime / identifier_;
  // Without a runtime folder the user id joins the name, which keeps users apart in the temporary
  // folder: identifier "app" and user 1000 give "app-1000".
  auto dir = fs::temp_root() / (identifier_ + "-" + std::to_string(::getuid()));
  return dir;
}

Result<std::filesystem::path> PathResolver::user_dir(std::string_view which) const {
  // Maps each name to its key in user-dirs.dirs and to the folder under home used when the file
  // gives no usable value. The keys are not read from the environment.
  static const std::map<std::string_view, std::pair<const char*, const char*>> names = {
      {"desktop", {"XDG_DESKTOP_DIR", "Desktop"}},       {"download", {"XDG_DOWNLOAD_DIR", "Downloads"}},
      {"documents", {"XDG_DOCUMENTS_DIR", "Documents"}}, {"videos", {"XDG_VIDEOS_DIR", "Videos"}},
      {"pictures", {"XDG_PICTURES_DIR", "Pictures"}},    {"music", {"XDG_MUSIC_DIR", "Music"}},
  };
  auto it = names.find(which);
  if (it == names.end()) return failure("unknown path: " + std::string(which));
  auto home = home_dir();
  if (!home) return home;
  auto config = xdg::config_home();
  if (config) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    // The "=" makes the whole key match, and comment lines never start with it.
    std::string key = std::string(it->second.first) + "=";
    while (std::getline(in, line)) {
      if (!line.starts_with(key)) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      // With home /home/ana, "$HOME/Films" loses its first five characters and becomes
      // /home/ana/Films.
      if (value.starts_with("$HOME")) value = home->string() + value.substr(5);
      // The first absolute value wins; a relative one is skipped and the search goes on.
      if (std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
    }
  }
  return *home / it->second.second;
}

Result<std::filesystem::path> PathResolver::base_dir(std::string_view name) const {
  // Each folder answers to two exact spellings, such as "AppData" and "APPDATA"; "appdata" fails.
  if (name == "AppLocalData" || name == "APPLOCALDATA") return app_local_data_dir();
  if (name == "AppData" || name == "APPDATA") return app_data_dir();
  if (name == "AppConfig" || name == "APPCONFIG") return app_config_dir();
  if (name == "AppCache" || name == "APPCACHE") return app_cache_dir();
  if (name == "AppLog" || name == "APPLOG") return app_log_dir();
  if (name == "Resource" || name == "RESOURCE") return resource_dir();
  if (name == "Temp" || name == "TEMP") return temp_dir();
  if (name == "Home" || name == "HOME") return home_dir();
  if (name == "Desktop" || name == "DESKTOP") return user_dir("desktop");
  if (name == "Download" || name == "DOWNLOAD") return user_dir("download");
  if (name == "Document" || name == "DOCUMENT") return user_dir("documents");
  if (name == "Video" || name == "VIDEO") return user_dir("videos");
  if (name == "Picture" || name == "PICTURE") return user_dir("pictures");
  if (name == "Audio" || name == "AUDIO") return user_dir("music");
  return failure("unknown base folder " + std::string(name));
}

}  // namespace tamrix::shell
