// Recursive folder watcher: reports what changes in a folder and every folder below it, on Linux
// over inotify.
//
// inotify watches one folder at a time, so the watcher adds a watch for the root and for every
// folder below it (links are never followed), adds watches for folders that appear later and
// drops those of folders that go away. A rename inside the tree arrives as two inotify events
// sharing a cookie; they are paired into one notification with both paths. A name moved out of
// the tree (no partner) is reported as a rename with only the old path, one moved in as a rename
// with only the new path. Folder names for which `skip_folder` answers true are not descended into.
// The root itself leaving its place (removed, renamed or moved away) is reported once, as Removed
// with the root's path; what the watcher sees after that is of a folder that is no longer the root.
//
// The callback runs on the watcher's own thread, one notification at a time, in the order the
// kernel reported them. Destroying the watcher stops that thread and waits for a running callback
// to return, so the callback must not destroy its own watcher.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace tamrix::fswatch {

enum class ChangeKind {
  Created,
  Modified,  // contents written
  Metadata,  // permissions, owner, times
  Renamed,   // see RenameForm
  Removed,
  Access,  // opened, read or closed
};

enum class RenameForm { Both, From, To };

struct Notification {
  ChangeKind kind = ChangeKind::Modified;
  RenameForm rename = RenameForm::Both;      // meaningful for Renamed only
  std::vector<std::filesystem::path> paths;  // absolute, below the watched root
};

// A failure of the watcher itself (the kernel's queue overflowed, a folder could not be watched);
// events may have been lost.
struct WatchError {
  std::string text;
};

using WatchEvent = std::variant<Notification, WatchError>;
using WatchCallback = std::function<void(const WatchEvent&)>;
using SkipFolder = std::function<bool(std::string_view name)>;

class RecursiveWatcher {
 public:
  // Failure: "<error>" of creating the inotify instance.
  static Result<std::unique_ptr<RecursiveWatcher>> create(WatchCallback callback, SkipFolder skip_folder = {});
  virtual ~RecursiveWatcher() = default;
  // Watches `root` (an existing folder) and everything below it, and starts the watcher thread.
  // Failure: the text of the first watch that could not be added for the root itself.
  virtual Status watch(const std::filesystem::path& root) = 0;
};

}  // namespace tamrix::fswatch
