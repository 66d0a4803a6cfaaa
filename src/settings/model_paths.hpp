// Model and resource lookup: turns a model file name or a resource name into an existing path by
// trying a fixed list of places in a fixed order, and tells the developer (standard error) what
// was tried.
//
// Order of the model folders: the folders named by the environment (TAMRIX_MODEL_DIR, then
// ZENTIK_MODEL_DIR) come first, exactly as given, because a user who sets one expects it to win;
// the folders found beside the executable and in the current directory follow in path order
// without duplicates.
//
// Thread-safety: the local model folder override sits behind a reader-writer lock; everything
// else is computed afresh by each call, so lookups may run on any thread at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::string_view MODEL_DIR_ENV = "TAMRIX_MODEL_DIR";
inline constexpr std::string_view FAMILY_MODEL_DIR_ENV = "ZENTIK_MODEL_DIR";
// Development only: the source tree of the application, whose resources folder is searched.
inline constexpr std::string_view DEV_SOURCE_DIR_ENV = "TAMRIX_DEV_SOURCE_DIR";
// The folder of the development tree that holds the application's own resources.
inline constexpr std::string_view DEV_SHELL_PROJECT_DIR = "app";

struct ModelLookupRequest {
  std::string subdirectory;                       // appended to every base folder; may be empty
  std::string file_name;                          // the file sought
  std::string log_tag;                            // starts every standard-error line, e.g. "[wav2vec2-superb-er]"
  std::string not_found_message;                  // the error returned when nothing is found
  std::vector<std::string> env_vars;              // variables holding complete paths, tried first
  std::vector<std::filesystem::path> extra_dirs;  // further base folders, tried next
  bool is_directory = false;                      // seek a folder instead of a file
};

// The model folder candidates: environment folders first, then the others in path order.
// Checks no existence.
std::vector<std::filesystem::path> model_dir_candidates();

void set_local_model_dir_override(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> get_local_model_dir_override();

std::filesystem::path model_candidate_path(const std::filesystem::path& base, std::string_view subdirectory,
                                           std::string_view file_name, bool is_directory);

// Every candidate in the order it is tried (duplicates across the steps included).
std::vector<std::filesystem::path> model_lookup_candidates(const ModelLookupRequest& request);
Result<std::filesystem::path> find_model_file(const ModelLookupRequest& request);

std::optional<std::filesystem::path> resolve_bundled_resource(const AppPaths& app, std::string_view name);

// Path order, component by component: root before "." before ".." before names, names as bytes;
// a path that is a leading part of another sorts first. Interior "." components do not count.
bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_components_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tamrix::settings
