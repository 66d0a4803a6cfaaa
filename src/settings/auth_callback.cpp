#include "settings/auth_callback.hpp"

#include <system_error>
#include <utility>

#include "support/text.hpp"

namespace tamrix::settings {

// Locking a std::mutex reports failure only by throwing; exceptions stop at this module's edge.
Status PendingAuthCallbackState::store(std::string url) {
  try {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
  } catch (const std::system_error&) {
    return failure("Failed to persist pending auth callback URL");
  }
  return {};
}

Result<std::optional<std::string>> PendingAuthCallbackState::take() {
  try {
    std::lock_guard lock(mutex_);
    return std::exchange(url_, std::nullopt);
  } catch (const std::system_error&) {
    return failure("Failed to access pending auth callback state");
  }
}

Result<std::optional<std::string>> take_pending_auth_callback_url(PendingAuthCallbackState& state) {
  return state.take();
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Length of the root of a path: "C:\", "\\?\C:\", "\\server\share\", "/" and the like stay whole
// when a parent is taken, as a root has no parent of its own.
std::size_t root_length(std::string_view p) {
  std::string_view rest = p;
  std::size_t prefix = 0;
  if (rest.starts_with("\\\\?\\UNC\\")) {
    prefix = 8;
  } else if (rest.starts_with("\\\\?\\")) {
    prefix = 4;
  } else if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    prefix = 2;
  }
  rest.remove_prefix(prefix);
  if (prefix == 8 || prefix == 2) {
    // Network root: server and share names, then the separator after them.
    std::size_t server_end = 0;
    while (server_end < rest.size() && !is_separator(rest[server_end])) ++server_end;
    std::size_t share_end = server_end < rest.size() ? server_end + 1 : server_end;
    while (share_end < rest.size() && !is_separator(rest[share_end])) ++share_end;
    if (share_end < rest.size()) ++share_end;
    return prefix + share_end;
  }
  std::size_t len = 0;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    len = 2;
  }
  if (len < rest.size() && is_separator(rest[len])) ++len;
  return prefix + len;
}

// The folder holding the last component, or nothing when the path is only a root (or empty).
std::optional<std::string_view> parent_folder(std::string_view path) {
  const std::size_t root = root_length(path);
  std::size_t end = path.size();
  while (end > root && is_separator(path[end - 1])) --end;
  if (end <= root) return std::nullopt;
  std::size_t cut = end;
  while (cut > root && !is_separator(path[cut - 1])) --cut;
  // The separators between the parent and the last component belong to neither, except that a
  // root keeps its own.
  std::size_t parent_end = cut;
  while (parent_end > root && is_separator(path[parent_end - 1])) --parent_end;
  if (parent_end == 0 && root == 0) {
    // A bare relative name ("app.exe"): its parent is the empty path, which holds nothing to
    // install into.
    return std::nullopt;
  }
  return path.substr(0, parent_end);
}

}  // namespace

Result<std::string> updater_install_dir(std::string_view executable_path) {
  auto parent = parent_folder(executable_path);
  if (!parent) return failure("running executable must have a parent directory");
  if (!text::is_valid_utf8(*parent)) return failure("Windows installation directory must be valid Unicode");
  std::string_view folder = *parent;
  if (folder.starts_with("\\\\?\\")) folder.remove_prefix(4);
  std::string result = "/D=";
  if (folder.starts_with("UNC\\")) {
    result += "\\\\";
    folder.remove_prefix(4);
  }
  result += folder;
  return result;
}

}  // namespace tamrix::settings
