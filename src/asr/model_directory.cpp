#include "asr/model_directory.hpp"

#include <filesystem>
#include <string>

#include "asr/model_files.hpp"
#include "files/workspace_selection.hpp"

namespace tamrix::asr {

namespace stdfs = std::filesystem;

Status allow_model_directory(shell::App& app, const std::string& path_text) {
  if (path_text.empty()) return failure("Model directory cannot be empty");
  const std::string shown(path_text);
  const stdfs::path path{shown};
  std::error_code ec;
  if (stdfs::exists(path, ec) && !stdfs::is_directory(path, ec))
    return failure("Model directory path must point to a directory");
  stdfs::create_directories(path, ec);
  if (ec) return failure("Failed to create local model directory " + shown + ": " + ec.message());
  // The default model folder lies inside the application's own local data folder, which pages may
  // not reach; that one folder is let through, so that the interface can list the models in it.
  if (auto standard = app_local_model_dir(settings::AppPaths::from_environment());
      standard && stdfs::equivalent(path, *standard, ec)) {
    app.fs_scope().exempt_directory(*standard);
  }
  if (auto st = app.fs_scope().allow_directory(path, true); !st) {
    return failure("Failed to allow local model directory " + shown + " in fs scope: " + st.error());
  }
  return {};
}

Status open_model_directory(shell::App& app, const std::string& path_text) {
  if (auto st = allow_model_directory(app, path_text); !st) return st;
  const std::string shown(path_text);
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(stdfs::path{shown}, ec);
  if (ec) return failure("Failed to resolve local model directory " + shown + ": " + ec.message());
  if (auto st = files::open_folder(canonical); !st) {
    return failure("Failed to open local model directory " + shown + ": " + st.error());
  }
  return {};
}

}  // namespace tamrix::asr
