#include "platform/shell/scope.hpp"

#include <algorithm>

#include "platform/shell/acl.hpp"

namespace tamrix::shell {
namespace {

std::string resolve_pattern(const PathResolver& paths, const std::string& pattern) {
  if (!pattern.starts_with("$")) return pattern;
  std::size_t end = pattern.find('/');
  std::string name = pattern.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  auto base = paths.base_dir(name);
  if (!base) return pattern;  // kept literal: relative, it admits nothing
  return base->string() + (end == std::string::npos ? "" : pattern.substr(end));
}

std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return {};
  auto canon = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return canon;
}

}  // namespace

PathScope::PathScope(const PathResolver& paths, const std::vector<std::string>& patterns) {
  for (const auto& p : patterns) patterns_.push_back(resolve_pattern(paths, p));
}

Status PathScope::allow_directory(const std::filesystem::path& dir, bool recursive) {
  if (!dir.is_absolute()) return failure("path must be absolute: " + dir.string());
  auto r = resolved(dir);
  if (r.empty()) return failure("cannot resolve " + dir.string());
  Entry entry{r.string(), recursive ? Entry::Tree : Entry::Children};
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (std::find(runtime_.begin(), runtime_.end(), entry) != runtime_.end()) return {};
    runtime_.push_back(std::move(entry));
    notify = on_change_;
  }
  if (notify) notify();
  return {};
}

Status PathScope::allow_file(const std::filesystem::path& file) {
  if (!file.is_absolute()) return failure("path must be absolute: " + file.string());
  auto r = resolved(file);
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    runtime_.push_back(Entry{r.string(), Entry::File});
    notify = on_change_;
  }
  if (notify) notify();
  return {};
}

void PathScope::forbid_directory(const std::filesystem::path& dir) {
  auto r = resolved(dir);
  if (r.empty()) return;
  std::lock_guard lock(mutex_);
  forbidden_.push_back(r.string());
}

void PathScope::exempt_directory(const std::filesystem::path& dir) {
  auto r = resolved(dir);
  if (r.empty()) return;
  std::lock_guard lock(mutex_);
  exempt_.push_back(r.string());
}

bool PathScope::is_allowed(const std::filesystem::path& path) const {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  auto r = resolved(path);
  if (r.empty()) return false;
  return allows(r.string());
}

bool PathScope::is_allowed_entry(const std::filesystem::path& path) const {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  const auto normal = path.lexically_normal();
  if (normal != path || !normal.has_filename()) return false;
  return allows(normal.string());
}

bool PathScope::allows(const std::string& text) const {
  std::lock_guard lock(mutex_);
  const auto within = [&](const std::string& dir) {
    return text == dir || text.starts_with(dir == "/" ? dir : dir + "/");
  };
  if (std::none_of(exempt_.begin(), exempt_.end(), within) && std::any_of(forbidden_.begin(), forbidden_.end(), within))
    return false;
  for (const auto& p : patterns_) {
    if (glob_match(p, text)) return true;
    // "dir/**" admits the folder itself too.
    if (p.ends_with("/**") && text == p.substr(0, p.size() - 3)) return true;
  }
  // Folders allowed at run time are literal paths (a folder name may hold '*'), compared by prefix.
  for (const auto& e : runtime_) {
    if (text == e.path) return true;
    std::string prefix = e.path == "/" ? "/" : e.path + "/";
    if (!text.starts_with(prefix)) continue;
    if (e.kind == Entry::Tree) return true;
    if (e.kind == Entry::Children && text.find('/', prefix.size()) == std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> PathScope::allowed_patterns() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : runtime_)
    out.push_back(e.kind == Entry::Tree ? e.path + "/**" : e.kind == Entry::Children ? e.path + "/*" : e.path);
  return out;
}

void PathScope::set_on_change(std::function<void()> on_change) {
  std::lock_guard lock(mutex_);
  on_change_ = std::move(on_change);
}

}  // namespace tamrix::shell
