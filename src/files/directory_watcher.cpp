/*
 * Turns file system notifications into workspace tree changes and delayed index tasks. A watcher's
 * callback enters `handle_watcher_event`, which derives the changes, updates the waiting indexes
 * and then emits the events. One timer thread later takes each due timer and enqueues its task if
 * the generation still matches, so outdated timers need no cancelling. Watchers, generations,
 * timers and the enqueue callable have a mutex each, and no code here holds two of them at once.
 */
#include "files/directory_watcher.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "media/classification.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/time.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using fs::path_text;

constexpr std::string_view WATCHER_LOG_TARGET = "tamrix_lib::directory_watcher";

bool is_ignored_folder_name(std::string_view name) { return name == ".git" || name == ".tamrix"; }

double now_millis() {
  const auto ms = time::unix_millis_now();
  return ms < 0 ? 0.0 : static_cast<double>(ms);
}

// Lists a node before its children. The pointers refer into the tree passed in, which must outlive
// `out`.
void append_subtree(const WorkspaceTreeNode& node, std::vector<const WorkspaceTreeNode*>& out) {
  out.push_back(&node);
  for (const auto& child : node.children) append_subtree(child, out);
}

}  // namespace

bool should_schedule_automatic_index(const WorkspaceTreeNode& node, bool created_or_renamed, bool already_waiting) {
  if (node.is_directory || !media::is_video_path(node.name)) return false;
  return created_or_renamed || already_waiting;
}

// Works on the text of the paths alone, so it also answers for entries already gone. With the root
// `/ws`, `/ws/sub/.git/config` splits into `sub`, `.git` and `config` and is ignored; folder names
// above the root do not count.
bool is_ignored_watch_path(const stdfs::path& root, const stdfs::path& path) {
  if (path.filename() == ".DS_Store" || fs::is_partial_file_name(path.filename().native())) return true;
  const auto relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  return std::any_of(relative.begin(), relative.end(),
                     [](const stdfs::path& c) { return is_ignored_folder_name(c.native()); });
}

std::optional<WorkspaceTreeChangedEvent> upsert_tree_change(std::int32_t workspace_id, const stdfs::path& root,
                                                            const stdfs::path& path) {
  if (is_ignored_watch_path(root, path)) return std::nullopt;
  auto node = build_tree_node_for_path(root, path);
  if (!node || !*node) return std::nullopt;
  std::string relative = (*node)->relative_path;
  return WorkspaceTreeChangedEvent{workspace_id, "upsert", std::move(relative), std::move(**node), now_millis()};
}

std::optional<WorkspaceTreeChangedEvent> remove_tree_change(std::int32_t workspace_id, const stdfs::path& root,
                                                            const stdfs::path& path) {
  if (is_ignored_watch_path(root, path)) return std::nullopt;
  const auto relative = path.lexically_relative(root);
  if (relative == ".") return WorkspaceTreeChangedEvent{workspace_id, "remove", "", std::nullopt, now_millis()};
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::string text;
  // `drop_waiting_automatic_indexes` compares this text with node paths and relies on `/` between
  // the components.
  for (const auto& c : relative) text += (text.empty() ? "" : "/") + path_text(c);
  return WorkspaceTreeChangedEvent{workspace_id, "remove", std::move(text), std::nullopt, now_millis()};
}

std::vector<WorkspaceTreeChangedEvent> tree_changes_for_event(std::int32_t workspace_id, const stdfs::path& root,
                                                              const fswatch::Notification& notification) {
  using fswatch::ChangeKind;
  using fswatch::RenameForm;
  std::vector<WorkspaceTreeChangedEvent> changes;
  auto upsert = [&](const stdfs::path& p) {
    if (auto c = upsert_tree_change(workspace_id, root, p)) changes.push_back(std::move(*c));
  };
  auto remove = [&](const stdfs::path& p) {
    if (auto c = remove_tree_change(workspace_id, root, p)) changes.push_back(std::move(*c));
  };
  const auto& paths = notification.paths;
  switch (notification.kind) {
    case ChangeKind::Created:
    case ChangeKind::Modified:
    case ChangeKind::Metadata:
      for (const auto& p : paths) upsert(p);
      break;
    case ChangeKind::Renamed:
      // A rename may tell only one side: the new name is an upsert, the old one a remove. With
      // both, the old path goes first, so `a.mp4` to `b.mp4` removes `a.mp4` and then upserts
      // `b.mp4`.
      if (notification.rename == RenameForm::To) {
        if (!paths.empty()) upsert(paths.front());
      } else if (notification.rename == RenameForm::From) {
        if (!paths.empty()) remove(paths.front());
      } else if (paths.size() >= 2) {
        remove(paths[0]);
        upsert(paths[1]);
      } else {
        for (const auto& p : paths) upsert(p);
      }
      break;
    case ChangeKind::Removed:
      for (const auto& p : paths) remove(p);
      break;
    case ChangeKind::Access: break;
  }
  return changes;
}

DirectoryWatcherState::DirectoryWatcherState(std::shared_ptr<records::EventSink> events, EnqueueTaskExecution enqueue,
                                             std::chrono::milliseconds quiet_time)
    : events_(std::move(events)), quiet_time_(quiet_time), enqueue_(std::move(enqueue)) {
  timer_thread_ = std::thread([this] { run_timers(); });
}

DirectoryWatcherState::~DirectoryWatcherState() {
  // Watchers go first, so that they stop feeding timers. The flag is then set under the mutex the
  // timer thread waits with; otherwise that thread could test it just before the change, miss the
  // wake-up and leave `join` waiting.
  stop_all();
  {
    std::lock_guard lock(timers_mutex_);
    stopping_ = true;
  }
  timers_changed_.notify_all();
  timer_thread_.join();
}

void DirectoryWatcherState::set_enqueue(EnqueueTaskExecution enqueue) {
  std::lock_guard lock(enqueue_mutex_);
  enqueue_ = std::move(enqueue);
}

Status DirectoryWatcherState::start_workspace_watcher(std::int32_t workspace_id, const stdfs::path& folder) {
  std::error_code ec;
  // Resolves links and relative parts, so two spellings of one folder compare equal below; a
  // folder that does not exist fails here.
  const auto root = stdfs::canonical(folder, ec);
  if (ec) {
    return failure("Failed to resolve workspace directory " + path_text(folder) + " for watcher: " + ec.message());
  }
  // Declared before the lock, so both are destroyed after it is released. `handle_watcher_event`
  // takes the same mutex, and a watcher that waits for its callback while being destroyed would
  // block for ever under the lock.
  std::unique_ptr<fswatch::RecursiveWatcher> replaced;
  std::unique_ptr<fswatch::RecursiveWatcher> evicted;
  std::lock_guard lock(watchers_mutex_);
  if (auto it = watchers_.find(workspace_id); it != watchers_.end() && it->second.root == root && !it->second.root_left)
    return {};

  // The callback holds `this`, so no watcher may outlive the state. The map is untouched until
  // `watch` succeeds, so a failure leaves the workspace's previous watcher in place.
  auto watcher = fswatch::RecursiveWatcher::create(
      [this, workspace_id, root](const fswatch::WatchEvent& event) { handle_watcher_event(workspace_id, root, event); },
      [](std::string_view name) { return is_ignored_folder_name(name); });
  if (!watcher) return failure("Failed to create directory watcher for " + path_text(root) + ": " + watcher.error());
  if (auto st = (*watcher)->watch(root); !st) {
    return failure("Failed to start directory watcher for " + path_text(root) + ": " + st.error());
  }
  auto& entry = watchers_[workspace_id];
  // Null for a workspace new to the map. Taking the old watcher out keeps the assignment below
  // from destroying it under the lock.
  replaced = std::move(entry.watcher);
  entry = Entry{root, ++next_start_, std::move(*watcher)};
  // The watcher just started has the highest start number, so it is not the one picked. With a
  // limit of 8, the ninth drops the entry with the lowest number.
  if (watchers_.size() > MAX_WATCHED_WORKSPACES) {
    auto oldest = std::min_element(watchers_.begin(), watchers_.end(),
                                   [&](const auto& a, const auto& b) { return a.second.started < b.second.started; });
    log::warn(WATCHER_LOG_TARGET, "Too many watched workspaces; stopping the watcher of workspace " +
                                      std::to_string(oldest->first) + " (" + path_text(oldest->second.root) + ")");
    evicted = std::move(oldest->second.watcher);
    watchers_.erase(oldest);
  }
  return {};
}

void DirectoryWatcherState::stop_workspace_watcher(std::int32_t workspace_id) {
  std::unique_ptr<fswatch::RecursiveWatcher> stopped;
  std::lock_guard lock(watchers_mutex_);
  if (auto it = watchers_.find(workspace_id); it != watchers_.end()) {
    stopped = std::move(it->second.watcher);
    watchers_.erase(it);
  }
}

void DirectoryWatcherState::stop_all() {
  {
    // Declared before the lock for the same reason as in `start_workspace_watcher`.
    std::map<std::int32_t, Entry> stopped;
    std::lock_guard lock(watchers_mutex_);
    stopped.swap(watchers_);
  }
  {
    std::lock_guard lock(generations_mutex_);
    // A timer already taken off the list but not yet checked finds no generation after this and
    // enqueues nothing.
    automatic_index_generations_.clear();
  }
  std::lock_guard lock(timers_mutex_);
  timers_.clear();
}

std::vector<std::int32_t> DirectoryWatcherState::watched_workspaces() const {
  std::vector<std::int32_t> ids;
  std::lock_guard lock(watchers_mutex_);
  for (const auto& [id, entry] : watchers_) ids.push_back(id);
  return ids;
}

void DirectoryWatcherState::handle_watcher_event(std::int32_t workspace_id, const stdfs::path& root,
                                                 const fswatch::WatchEvent& event) {
  if (const auto* error = std::get_if<fswatch::WatchError>(&event)) {
    log::warn(WATCHER_LOG_TARGET, "Directory watcher error for workspace " + std::to_string(workspace_id) + " (" +
                                      path_text(root) + "): " + error->text);
    return;
  }
  const auto& notification = std::get<fswatch::Notification>(event);
  if (notification.kind == fswatch::ChangeKind::Removed && notification.paths.size() == 1 &&
      notification.paths.front() == root) {
    log::warn(WATCHER_LOG_TARGET, "The folder of workspace " + std::to_string(workspace_id) + " (" + path_text(root) +
                                      ") was removed, renamed or moved away");
    // The root is compared because the workspace may by now be watched at another folder, whose
    // entry must not be marked. The mark makes the next start create a new watcher instead of
    // keeping this one.
    std::lock_guard lock(watchers_mutex_);
    if (auto it = watchers_.find(workspace_id); it != watchers_.end() && it->second.root == root)
      it->second.root_left = true;
  }
  auto changes = tree_changes_for_event(workspace_id, root, notification);
  const bool created_or_renamed =
      notification.kind == fswatch::ChangeKind::Created || notification.kind == fswatch::ChangeKind::Renamed;
  // Keeps the order of the changes, so a rename drops the old path's waiting index before the new
  // path gets its own. Events follow in a second loop, so a failed emit does not affect indexing.
  for (const auto& change : changes) {
    if (change.node) schedule_automatic_indexing(change, created_or_renamed);
    else drop_waiting_automatic_indexes(change);
  }
  for (const auto& change : changes) {
    if (auto st = events_->emit_json_text(events::workspace_tree_changed.name, records::write_text(change)); !st) {
      log::warn(WATCHER_LOG_TARGET, "Failed to emit workspace tree change event for workspace " +
                                        std::to_string(workspace_id) + ": " + st.error());
    }
  }
}

void DirectoryWatcherState::schedule_automatic_indexing(const WorkspaceTreeChangedEvent& change,
                                                        bool created_or_renamed) {
  if (!change.node) return;
  std::vector<const WorkspaceTreeNode*> nodes;
  append_subtree(*change.node, nodes);
  for (const WorkspaceTreeNode* node : nodes) {
    Key key{change.workspace_id, node->relative_path};
    std::uint64_t generation = 0;
    {
      // The test and the store share one lock, so the timer thread cannot remove the waiting entry
      // between them.
      std::lock_guard lock(generations_mutex_);
      const bool waiting = automatic_index_generations_.contains(key);
      if (!should_schedule_automatic_index(*node, created_or_renamed, waiting)) continue;
      std::uint64_t current = next_generation_.load();
      // A failed exchange reloads `current` and tries again. At the largest value the number stays
      // there instead of wrapping to 0.
      do {
        generation = current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
      } while (!next_generation_.compare_exchange_weak(current, generation));
      automatic_index_generations_[key] = generation;
    }
    {
      std::lock_guard lock(timers_mutex_);
      // Armed after the generation is stored, or a very short quiet time could let it fire first
      // and find nothing. Older timers stay listed: with a creation at 0 ms (generation 1) and a
      // modification at 400 ms (generation 2), the timer at 1000 ms sees a mismatch and the one at
      // 1400 ms enqueues.
      timers_.push_back(Timer{std::chrono::steady_clock::now() + quiet_time_, std::move(key), generation});
    }
    timers_changed_.notify_all();
  }
}

void DirectoryWatcherState::drop_waiting_automatic_indexes(const WorkspaceTreeChangedEvent& change) {
  // The entry and everything below it: a folder moved away takes its waiting videos with it, and
  // the root's own remove (the empty path) every waiting video of the workspace.
  const std::string& gone = change.relative_path;
  // For `clips`, the slash test accepts `clips/a.mp4` and refuses `clips2/a.mp4`. A path that
  // starts with `gone` without being equal is longer, so the index stays in range.
  const auto below = [&](const std::string& path) {
    return gone.empty() || path == gone || (path.starts_with(gone) && path[gone.size()] == '/');
  };
  std::lock_guard lock(generations_mutex_);
  std::erase_if(automatic_index_generations_, [&](const auto& entry) {
    return entry.first.first == change.workspace_id && below(entry.first.second);
  });
}

void DirectoryWatcherState::run_timers() {
  std::unique_lock lock(timers_mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      timers_changed_.wait(lock);
      continue;
    }
    auto earliest =
        std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) { return a.due < b.due; });
    // A copy: the list may grow (and move) while this thread waits.
    const auto due_at = earliest->due;
    if (std::chrono::steady_clock::now() < due_at) {
      // A new timer or the stop flag can end the wait early; the loop then tests both afresh.
      timers_changed_.wait_until(lock, due_at);
      continue;
    }
    Timer due = std::move(*earliest);
    timers_.erase(earliest);
    // The task takes other mutexes and calls out, so notifications must be able to add timers
    // meanwhile.
    lock.unlock();
    run_automatic_index_task(due.key, due.generation);
    lock.lock();
  }
}

void DirectoryWatcherState::run_automatic_index_task(const Key& key, std::uint64_t generation) {
  {
    std::lock_guard lock(generations_mutex_);
    auto it = automatic_index_generations_.find(key);
    // A later notification of the same file took over, or the entry is already gone.
    if (it == automatic_index_generations_.end() || it->second != generation) return;
    // Removed before enqueuing, so a modification from here on finds no waiting key; only a new
    // creation or rename schedules the file again.
    automatic_index_generations_.erase(it);
  }
  EnqueueTaskExecution enqueue;
  {
    std::lock_guard lock(enqueue_mutex_);
    // Copied so that the call runs without the lock and `set_enqueue` does not have to wait for
    // it.
    enqueue = enqueue_;
  }
  const auto& [workspace_id, relative_path] = key;
  const std::string parameters = records::write_text(AutomaticIndexParameters{workspace_id, relative_path, true});
  // An empty callable counts as a failure. The waiting entry is already gone, so a failed enqueue
  // is logged and not tried again.
  Status st = enqueue ? enqueue(workspace_id, AUTOMATIC_INDEX_TASK_TYPE, AUTOMATIC_INDEX_ENGINE_NAME, parameters)
                      : Status(failure("the task queue is not running"));
  if (!st) {
    log::warn(WATCHER_LOG_TARGET, "Failed to enqueue automatic index for workspace " + std::to_string(workspace_id) +
                                      " path " + relative_path + ": " + st.error());
  }
}

}  // namespace tamrix::files
