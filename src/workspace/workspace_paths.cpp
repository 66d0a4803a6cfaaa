/*
 * Resolves workspace folders and the relative paths below them to canonical paths, or fails with a
 * text naming the step that went wrong. A relative path passes through three stages: validation as
 * text, joining name by name, and canonicalising with a containment test. The text stage runs
 * before the file system is asked about the entry, and the last stage catches what text cannot
 * show, such as links. The database path functions need only the canonical root and append a fixed
 * location to it.
 */
#include "workspace/workspace_paths.hpp"

#include <system_error>

#include "db/database_files.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::workspace {
namespace {

namespace stdfs = std::filesystem;

// Both characters split names on every platform, so "a\b.mov" means the file b.mov in the folder
// a, never a single name with a backslash in it.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive prefix such as "C:" at the very start; on its own, "C:a.mov" would name a file relative
// to that drive's current folder, so the interface never sends one.
bool starts_with_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Only "/" is removed: "/clips/a.mov/" becomes "clips/a.mov", while a leading "\" stays and is
// refused by the validation.
std::string_view trim_forward_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

template <class F>
void for_each_component(std::string_view text, F&& visit) {
  std::size_t start = 0;
  // The index runs one past the last character so that the final name is visited too. Empty
  // stretches are skipped: "a//b" visits "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i])) continue;
    if (i > start) visit(text.substr(start, i - start));
    start = i + 1;
  }
}

// Canonicalises `joined` and checks it stays inside `root`; the two texts are each caller's own.
Result<stdfs::path> canonical_inside(const stdfs::path& root, const stdfs::path& joined, std::string_view resolve_text,
                                     std::string_view escape_text) {
  std::error_code ec;
  // The whole path must exist for this to succeed, so a missing file fails here with the resolve
  // text, before containment is tested.
  auto canonical = stdfs::canonical(joined, ec);
  if (ec) return failure(std::string(resolve_text) + fs::path_text(joined) + ": " + ec.message());
  if (!is_inside_root(root, canonical)) return failure(std::string(escape_text) + fs::path_text(canonical));
  return canonical;
}

}  // namespace

Result<stdfs::path> resolve_workspace_dir(const stdfs::path& workspace_path) {
  std::error_code ec;
  auto canonical = stdfs::canonical(workspace_path, ec);
  if (ec)
    return failure("Failed to resolve workspace directory " + fs::path_text(workspace_path) + ": " + ec.message());
  const auto status = stdfs::status(canonical, ec);
  if (ec) return failure("Failed to inspect workspace directory " + fs::path_text(canonical) + ": " + ec.message());
  if (!stdfs::is_directory(status))
    return failure("Workspace path must point to a directory: " + fs::path_text(canonical));
  return canonical;
}

Result<stdfs::path> resolve_workspace_database_path(const stdfs::path& workspace_path) {
  auto root = resolve_workspace_dir(workspace_path);
  if (!root) return root;
  return db::workspace_database_path(*root);
}

Result<stdfs::path> resolve_workspace_vector_database_path(const stdfs::path& workspace_path) {
  auto root = resolve_workspace_dir(workspace_path);
  if (!root) return root;
  return db::vector_database_path(*root);
}

// The result is a view into the caller's text, so that text must outlive it.
Result<std::string_view> validate_workspace_relative_path(std::string_view relative_path) {
  const std::string_view trimmed = trim_forward_slashes(text::trim(relative_path));
  if (trimmed.empty()) return failure("Workspace relative path cannot be empty");
  bool valid = !is_separator(trimmed.front()) && !starts_with_drive(trimmed);
  bool first = true;
  for_each_component(trimmed, [&](std::string_view name) {
    // Names are compared whole: "..a/b" passes, "a/../b" does not. A "." is refused only in first
    // place, so "./a" fails while "a/./b" is valid and loses its "." in relative_path_components.
    if (name == ".." || (first && name == ".")) valid = false;
    first = false;
  });
  if (!valid) return failure("Workspace relative path contains invalid segments");
  return trimmed;
}

std::vector<std::string> relative_path_components(std::string_view validated) {
  std::vector<std::string> names;
  for_each_component(validated, [&](std::string_view name) {
    if (name != ".") names.emplace_back(name);
  });
  return names;
}

stdfs::path join_relative_path(const stdfs::path& root, std::string_view validated) {
  stdfs::path joined = root;
  // Appending an absolute path with /= would replace the root. The names hold no separators, so
  // each step can only go one level down.
  for (const auto& name : relative_path_components(validated)) joined /= name;
  return joined;
}

bool is_inside_root(const stdfs::path& root, const stdfs::path& path) { return fs::is_within(root, path); }

Result<stdfs::path> resolve_workspace_media_file(const stdfs::path& root, std::string_view relative_path) {
  auto validated = validate_workspace_relative_path(relative_path);
  if (!validated) return failure(std::move(validated.error()));
  auto canonical =
      canonical_inside(root, join_relative_path(root, *validated), "Failed to resolve workspace media file ",
                       "Workspace media file escapes the workspace root: ");
  if (!canonical) return canonical;
  std::error_code ec;
  const auto status = stdfs::status(*canonical, ec);
  if (ec) return failure("Failed to inspect workspace media file " + fs::path_text(*canonical) + ": " + ec.message());
  // Only directories are refused here; the status follows links, but the path is canonical
  // already.
  if (stdfs::is_directory(status)) {
    return failure("Workspace media path must point to a file: " + fs::path_text(*canonical));
  }
  return canonical;
}

Result<ResolvedWorkspaceEntry> resolve_workspace_entry(const stdfs::path& workspace_path,
                                                       std::optional<std::string_view> relative_path) {
  auto root = resolve_workspace_dir(workspace_path);
  if (!root) return failure(std::move(root.error()));
  // An absent path means the root, but a path that is present and empty goes on to the validation
  // and fails there.
  if (!relative_path) return ResolvedWorkspaceEntry{ResolvedWorkspaceEntry::Kind::Directory, std::move(*root)};
  auto validated = validate_workspace_relative_path(*relative_path);
  if (!validated) return failure(std::move(validated.error()));
  auto canonical = canonical_inside(*root, join_relative_path(*root, *validated), "Failed to resolve workspace entry ",
                                    "Workspace path escapes the workspace root: ");
  if (!canonical) return failure(std::move(canonical.error()));
  std::error_code ec;
  const auto status = stdfs::status(*canonical, ec);
  if (ec) return failure("Failed to inspect workspace entry " + fs::path_text(*canonical) + ": " + ec.message());
  const auto kind =
      stdfs::is_directory(status) ? ResolvedWorkspaceEntry::Kind::Directory : ResolvedWorkspaceEntry::Kind::Item;
  return ResolvedWorkspaceEntry{kind, std::move(*canonical)};
}

}  // namespace tamrix::workspace
