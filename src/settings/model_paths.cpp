/*
 * Builds ordered lists of places where a model or resource may lie and returns the first that
 * exists. find_model_file takes its list from model_lookup_candidates, which joins environment
 * variables, the caller's folders, the override, the general model folders and development
 * locations; order is priority. Paths are compared by components, without touching the disk, to
 * leave out repeated folders. The override is the only shared state, guarded by a lock and copied
 * out on reading. Environment and working directory are read afresh on each lookup.
 */
#include "settings/model_paths.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "settings/logging.hpp"
#include "support/text.hpp"

namespace tamrix::settings {
namespace {

struct OverrideSlot {
  std::shared_mutex lock;
  std::optional<std::filesystem::path> folder;
};

OverrideSlot& override_slot() {
  static OverrideSlot slot;
  return slot;
}

// Copies the value at once, since getenv's pointer may not survive a later change to the
// environment. A variable that is set but empty gives an empty string, not nullopt.
std::optional<std::string> env_value(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> unicode_env_value(std::string_view name) {
  auto v = env_value(name);
  if (!v || !text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::optional<std::filesystem::path> current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> executable_dir() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

// The declaration order is the sort order: path_order_less compares these values first, so ".."
// sorts before any named folder.
enum class Kind { Root, CurDir, ParentDir, Name };
using Component = std::pair<Kind, std::string>;

// Splits a path for comparison purely by text: "./a/./b/" gives CurDir, "a", "b", the same as
// "./a/b". Parent steps are kept, not resolved, because removing them could change the meaning of
// a path with symbolic links.
std::vector<Component> components(const std::filesystem::path& p) {
  std::vector<Component> out;
  bool first = true;
  for (const auto& element : p) {
    const std::string& s = element.native();
    if (s == "/") {
      out.emplace_back(Kind::Root, std::string());
    } else if (s.empty()) {
      // A trailing separator adds nothing.
    } else if (s == ".") {
      if (first) out.emplace_back(Kind::CurDir, std::string());
    } else if (s == "..") {
      out.emplace_back(Kind::ParentDir, std::string());
    } else {
      out.emplace_back(Kind::Name, s);
    }
    first = false;
  }
  return out;
}

std::vector<std::filesystem::path> other_model_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (auto e = executable_dir()) {
    dirs.push_back(*e / "resources");
    dirs.push_back(*e / ".." / "resources");
    dirs.push_back(*e / ".." / "Resources" / "resources");
    dirs.push_back(*e / "models");
    dirs.push_back(*e / ".." / "models");
  }
  if (auto c = current_dir()) {
    dirs.push_back(*c / "models");
    dirs.push_back(*c / "resources");
  }
  return dirs;
}

std::vector<std::filesystem::path> env_model_dirs() {
  std::vector<std::filesystem::path> dirs;
  for (auto name : {MODEL_DIR_ENV, FAMILY_MODEL_DIR_ENV})
    if (auto v = unicode_env_value(name)) dirs.emplace_back(*v);
  return dirs;
}

// Follows symbolic links, so a link to a file counts as a file. Any status error means the
// candidate is not accepted.
bool accepted(const std::filesystem::path& candidate, bool is_directory) {
  std::error_code ec;
  auto st = std::filesystem::status(candidate, ec);
  if (ec) return false;
  return is_directory ? std::filesystem::is_directory(st) : std::filesystem::is_regular_file(st);
}

}  // namespace

bool path_order_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) < components(b);
}

bool path_components_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

// Environment folders come first in their own order; the rest are sorted, so the push order in
// other_model_dirs carries no priority. For an executable in /opt/bin, "/opt/bin/../models" comes
// before "/opt/bin/models".
std::vector<std::filesystem::path> model_dir_candidates() {
  auto env = env_model_dirs();
  auto rest = other_model_dirs();
  std::stable_sort(rest.begin(), rest.end(), path_order_less);
  // unique only removes neighbours, so it needs the sort above, and both must use the same
  // component comparison.
  rest.erase(std::unique(rest.begin(), rest.end(), path_components_equal), rest.end());
  std::vector<std::filesystem::path> out;
  for (auto& dir : env)
    if (std::none_of(out.begin(), out.end(), [&](const auto& d) { return path_components_equal(d, dir); }))
      out.push_back(std::move(dir));
  for (auto& dir : rest)
    if (std::none_of(out.begin(), out.end(), [&](const auto& d) { return path_components_equal(d, dir); }))
      out.push_back(std::move(dir));
  return out;
}

// Passing nullopt clears the override. Lookups that have already copied the old folder finish with
// it.
void set_local_model_dir_override(std::optional<std::filesystem::path> folder) {
  auto& slot = override_slot();
  std::unique_lock lock(slot.lock);
  slot.folder = std::move(folder);
}

std::optional<std::filesystem::path> get_local_model_dir_override() {
  auto& slot = override_slot();
  std::shared_lock lock(slot.lock);
  return slot.folder;
}

// For a directory request the file name is ignored: base "/m", subdirectory "a" and file "b.bin"
// give "/m/a", otherwise "/m/a/b.bin". Both parts should be relative, because appending an
// absolute path discards the base.
std::filesystem::path model_candidate_path(const std::filesystem::path& base, std::string_view subdirectory,
                                           std::string_view file_name, bool is_directory) {
  std::filesystem::path p = base;
  if (!subdirectory.empty()) p /= subdirectory;
  if (!is_directory && !file_name.empty()) p /= file_name;
  return p;
}

std::vector<std::filesystem::path> model_lookup_candidates(const ModelLookupRequest& request) {
  std::vector<std::filesystem::path> out;
  const auto add = [&](const std::filesystem::path& base) {
    out.push_back(model_candidate_path(base, request.subdirectory, request.file_name, request.is_directory));
  };
  // These variables name the complete path of the model, so neither subdirectory nor file name is
  // appended.
  for (const auto& name : request.env_vars)
    if (auto v = env_value(name)) out.emplace_back(*v);
  // An environment folder is the user's explicit choice: it goes before the caller's folders and
  // before the folder chosen in the settings.
  const auto env_dirs = env_model_dirs();
  for (const auto& dir : env_dirs) add(dir);
  for (const auto& dir : request.extra_dirs) add(dir);
  if (auto o = get_local_model_dir_override()) add(*o);
  // model_dir_candidates also begins with the environment folders; they were added above and are
  // left out here.
  for (const auto& dir : model_dir_candidates())
    if (std::none_of(env_dirs.begin(), env_dirs.end(), [&](const auto& e) { return path_components_equal(e, dir); }))
      add(dir);
  if (auto m = unicode_env_value(DEV_SOURCE_DIR_ENV)) add(std::filesystem::path(*m) / "resources");
  if (auto c = current_dir()) {
    add(*c / DEV_SHELL_PROJECT_DIR / "resources");
    add(*c / "resources");
  }
  if (auto e = executable_dir()) {
    add(*e / "../Resources/resources");
    add(*e / "resources");
    add(*e / "../resources");
    std::filesystem::path p = *e;
    for (int step = 0; step < 3; ++step) {
      // Climbs at most three levels and stops at the root. From /usr/bin it tries below /usr and
      // then below /, where no relative part is left.
      if (!p.has_relative_path()) break;
      p = p.parent_path();
      add(p / DEV_SHELL_PROJECT_DIR / "resources");
    }
  }
  return out;
}

Result<std::filesystem::path> find_model_file(const ModelLookupRequest& request) {
  const auto candidates = model_lookup_candidates(request);
  const std::string label = request.is_directory ? "模型目录 " + request.subdirectory : request.file_name;
  for (const auto& candidate : candidates) {
    if (accepted(candidate, request.is_directory)) {
      std::fprintf(stderr, "%s 找到 %s: %s\n", request.log_tag.c_str(), label.c_str(), candidate.c_str());
      return candidate;
    }
  }
  // The listing is built whole and written with one call, after all candidates have failed; the
  // caller receives only its own not_found_message.
  std::string listing = request.log_tag + " 尝试的路径:\n";
  for (const auto& candidate : candidates) listing += "  - " + candidate.string() + "\n";
  std::fputs(listing.c_str(), stderr);
  return failure(request.not_found_message);
}

std::optional<std::filesystem::path> resolve_bundled_resource(const AppPaths& app, std::string_view name) {
  auto root = app.resource_dir();
  if (!root) return std::nullopt;
  // The resource root itself takes precedence over its "resources" subfolder. The test is for
  // existence only, so name may denote a file or a folder.
  for (const auto& candidate : {*root / name, *root / "resources" / name}) {
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) {
      log::debug("tamrix_lib::get_resource_path", "Resolved bundled resource: " + candidate.string());
      return candidate;
    }
  }
  log::warn("tamrix_lib::get_resource_path",
            "Bundled resource was not found under " + root->string() + ": " + std::string(name));
  return std::nullopt;
}

}  // namespace tamrix::settings
